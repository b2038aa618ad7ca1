#!/bin/sh
# The R-free core: every C++ file under src/ (src/*.cpp and src/core/**)
# whose includes, followed transitively, reach no R header. Prints the
# source files, one a line, relative to the package root; with --headers,
# the R-free headers instead.
#
# An R header is an angle-bracket include whose name begins with "R"
# (Rcpp.h, Rinternals.h, R_ext/..., R.h). A quoted include is looked for
# beside the including file, then in src/, then as a path ending under src/
# (for files that moved into folders); one that is found nowhere counts as
# an R header, so that an unknown file never slips into the core.
#
#   sh tools/core/sources.sh [--headers]     (from anywhere)
set -e
cd "$(dirname "$0")/../.."
want=sources
[ "${1:-}" = "--headers" ] && want=headers
find src -type f \( -name '*.cpp' -o -name '*.h' \) \( -path 'src/core/*' -o ! -path 'src/*/*' \) |
  LC_ALL=C sort |
  xargs awk -v want="$want" '
    function dir(p) { return p ~ /\// ? substr(p, 1, match(p, /\/[^\/]*$/) - 1) : "." }
    function tidy(p,   n, parts, out, i, k, stack) {
      n = split(p, parts, "/"); k = 0
      for (i = 1; i <= n; i++) {
        if (parts[i] == "." || parts[i] == "") continue
        if (parts[i] == ".." && k > 0) { k--; continue }
        stack[++k] = parts[i]
      }
      out = ""
      for (i = 1; i <= k; i++) out = out (i > 1 ? "/" : "") stack[i]
      return out
    }
    # The file a quoted include names, or "" when it names none of ours.
    function resolve(from, name,   p, f, hit, count) {
      p = tidy(dir(from) "/" name); if (p in known) return p
      p = tidy("src/" name); if (p in known) return p
      count = 0
      for (f in known)
        if (length(f) > length(name) && substr(f, length(f) - length(name)) == "/" name) { hit = f; count++ }
      return count == 1 ? hit : ""
    }
    # 1 when the file reaches an R header; memoized, cycles count as R-free
    # (a header guard stops them).
    function reaches(f,   i, n, inc, to) {
      if (f in state) return state[f] == 2
      state[f] = 1
      n = nInc[f]
      for (i = 1; i <= n; i++) {
        inc = incs[f, i]
        if (substr(inc, 1, 1) == "<") {
          if (inc ~ /^<R/) { state[f] = 2; return 1 }
          continue
        }
        to = resolve(f, substr(inc, 2))
        if (to == "" || reaches(to)) { state[f] = 2; return 1 }
      }
      state[f] = 3
      return 0
    }
    FNR == 1 { known[FILENAME] = 1; order[++nFiles] = FILENAME; nInc[FILENAME] = 0 }
    /^[ \t]*#[ \t]*include[ \t]*[<"]/ {
      line = $0
      sub(/^[ \t]*#[ \t]*include[ \t]*/, "", line)
      if (substr(line, 1, 1) == "<") { sub(/>.*/, "", line) } else { line = substr(line, 2); sub(/".*/, "", line); line = "\"" line }
      incs[FILENAME, ++nInc[FILENAME]] = line
    }
    END {
      for (i = 1; i <= nFiles; i++) {
        f = order[i]
        if (reaches(f)) continue
        if ((want == "sources" && f ~ /\.cpp$/) || (want == "headers" && f ~ /\.h$/)) print f
      }
    }'
