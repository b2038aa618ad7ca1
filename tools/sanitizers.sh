#!/usr/bin/env bash
# Memory-error check: builds Vantrel with AddressSanitizer and
# UndefinedBehaviorSanitizer through a private Makevars file (nothing is
# written to src/), installs it into a temporary library, runs the
# engine-heavy test files with the ASan runtime preloaded into R, and fails
# when any sanitizer report names the package's own code (its shared
# library or one of its source files). Reports from other code are counted
# and ignored. Without gcc's libasan it falls back to valgrind's memcheck.
#
# Usage: tools/sanitizers.sh [--valgrind] [test-file-filter-regex]
# Quiet on success; prints one summary line. Exit status 0 when clean.
# Set VANTREL_SAN_KEEP=1 to keep the work directory (build log, reports).
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
mode=asan
if [ "${1:-}" = "--valgrind" ]; then mode=valgrind; shift; fi
filter=${1:-'^(windows|kernels|reduction|location|alignment|errors|options|trace|index|annotate|annotate-alignment|alignment-records|differential|hostile-files|bad-input|lazy-cells|reference-reuse|nearest|truncated|probe-rules|best|alignment-checks|alignment-regions)$'}

work=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-san.XXXXXX")
if [ "${VANTREL_SAN_KEEP:-0}" = 1 ]; then
  echo "sanitizers: work directory $work" >&2
else
  trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work/lib" "$work/logs" "$work/build"

libasan=$(gcc -print-file-name=libasan.so 2>/dev/null || true)
if [ "$mode" = asan ] && { [ -z "$libasan" ] || [ ! -e "$libasan" ]; }; then
  if command -v valgrind >/dev/null 2>&1; then
    mode=valgrind
  else
    echo "sanitizers: FAILED (neither gcc's libasan nor valgrind is available)"
    exit 1
  fi
fi

san="-fsanitize=address,undefined -fno-omit-frame-pointer -fsanitize-recover=address"
if [ "$mode" = asan ]; then
  flags="-g -O1 $san"
  ldflags="-fsanitize=address,undefined"
else
  flags="-g -O1 -fno-omit-frame-pointer"
  ldflags=""
fi
cat >"$work/Makevars" <<EOF
CFLAGS = $flags
CXXFLAGS = $flags
CXX11FLAGS = $flags
CXX14FLAGS = $flags
CXX17FLAGS = $flags
CXX20FLAGS = $flags
LDFLAGS = $ldflags
EOF

if ! (cd "$work/build" && R CMD build --no-build-vignettes --no-manual "$root" >"$work/build.log" 2>&1); then
  echo "sanitizers: FAILED (R CMD build)"; tail -n 20 "$work/build.log"; exit 1
fi
if ! R_MAKEVARS_USER="$work/Makevars" R CMD INSTALL --no-test-load --preclean -l "$work/lib" \
     "$work"/build/Vantrel_*.tar.gz >"$work/install.log" 2>&1; then
  echo "sanitizers: FAILED (instrumented build)"; tail -n 30 "$work/install.log"; exit 1
fi

# The test run itself: failures of tests are the normal test run's business;
# here only the sanitizers' reports and an abnormal end of R count.
cat >"$work/run.R" <<'EOF'
args <- commandArgs(TRUE)
suppressPackageStartupMessages({library(testthat); library(Vantrel)})
res <- testthat::test_dir(args[1], filter = args[2], package = "Vantrel",
                          load_package = "installed", stop_on_failure = FALSE,
                          reporter = testthat::SilentReporter$new())
df <- as.data.frame(res)
cat(sprintf("files=%d tests=%d failed=%d\n", length(unique(df$file)), nrow(df),
            sum(df$failed > 0 | df$error)), file = args[3])
EOF

export R_LIBS="$work/lib${R_LIBS:+:$R_LIBS}"
export VANTREL_SAN_LOGDIR="$work/logs"
export VANTREL_DIFF_CASES=${VANTREL_DIFF_CASES:-300}
cd "$root/tests"
if [ "$mode" = asan ]; then
  LD_PRELOAD="$libasan" \
  ASAN_OPTIONS="detect_leaks=0:halt_on_error=0:alloc_dealloc_mismatch=0:detect_odr_violation=0:log_path=$work/logs/asan" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=0" \
    Rscript --vanilla "$work/run.R" testthat "$filter" "$work/summary" >"$work/test.log" 2>&1
  status=$?
else
  R_LIBS="$R_LIBS" R -d "valgrind --tool=memcheck --error-exitcode=0 --trace-children=yes --num-callers=30 --log-file=$work/logs/valgrind.%p" \
    --vanilla --no-echo -f "$work/run.R" --args testthat "$filter" "$work/summary" >"$work/test.log" 2>&1
  status=$?
fi
cd "$root"

# Cut every sanitizer report out of the logs (ASan's log files, the
# children's standard error, R's own output): an ASan report runs to its
# SUMMARY line, a UBSan "runtime error" to the end of its stack trace.
# A report names the package when it mentions its shared library or one of
# its source files.
own=$(cd "$root/src" && find . -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.c' -o -name '*.cc' -o -name '*.cpp' \) -exec basename {} \; | sed 's/\./\\./g' | paste -sd'|' -)
own="Vantrel\\.so${own:+|$own}"
if [ "$mode" = valgrind ]; then
  start_re='^==[0-9]+== (Invalid|Conditional|Use of uninit|Syscall param|Mismatched|Source and destination)'
else
  start_re='(ERROR: AddressSanitizer|runtime error:)'
fi
awk -v start_re="$start_re" '
  function flush() { if (blk != "") { print blk; print "@@@" } blk = ""; mode = "" }
  $0 ~ start_re { flush(); mode = ($0 ~ /AddressSanitizer/) ? "asan" : "frames"; blk = $0; next }
  mode == "asan" { blk = blk "\n" $0; if ($0 ~ /^SUMMARY: AddressSanitizer/) flush(); next }
  mode == "frames" && $0 ~ /^(==[0-9]+==)? +(#[0-9]+|at 0x|by 0x)/ { blk = blk "\n" $0; next }
  mode == "frames" { flush() }
  END { flush() }
' "$work"/logs/* "$work/test.log" 2>/dev/null >"$work/reports.txt"
total=$(grep -c '^@@@$' "$work/reports.txt" || true)
mine=$(awk -v own="$own" 'BEGIN { RS = "@@@\n" } $0 ~ own { n++ } END { print n + 0 }' "$work/reports.txt")
if [ "$mine" -gt 0 ]; then
  awk -v own="$own" 'BEGIN { RS = "@@@\n" } $0 ~ own && shown < 3 { print "----"; print; shown++ }' "$work/reports.txt" | head -n 150
fi

ran=$(cat "$work/summary" 2>/dev/null || echo "files=0 tests=0 failed=?")
if [ "$status" -ne 0 ] || [ ! -s "$work/summary" ]; then
  echo "---- end of the test log"; tail -n 40 "$work/test.log"
  echo "sanitizers ($mode): FAILED, R ended abnormally (status $status); $ran; $mine report(s) from Vantrel, $((total - mine)) from other code"
  exit 1
fi
if [ "$mine" -gt 0 ]; then
  echo "sanitizers ($mode): FAILED, $mine report(s) from Vantrel's code ($((total - mine)) from other code ignored); $ran"
  exit 1
fi
echo "sanitizers ($mode): clean; $ran; 0 reports from Vantrel, $((total - mine)) from other code ignored"
exit 0
