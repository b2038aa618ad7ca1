// Opening the line source of the file paths (LineSource.h).

#include "LineSource.h"

#include <htslib/hts_log.h>

#include <cerrno>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

#include "ErrnoText.h"

namespace vantrel {

LineSource* openSource(const std::string& path, const std::string& name, int threads) {
  // Failures come back as errors; htslib's own notes on stderr would only
  // repeat them.
  hts_set_log_level(HTS_LOG_OFF);
  std::unique_ptr<LineSource> src(new LineSource());
  src->name = name;
  errno = 0;
  if (path == "-") {
    const int fd = ::dup(0);
    src->in = fd >= 0 ? bgzf_dopen(fd, "r") : nullptr;
    if (!src->in && fd >= 0) ::close(fd);
  } else {
    src->in = bgzf_open(path.c_str(), "r");
    struct stat st;
    if (src->in && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      src->size = static_cast<double>(st.st_size);
    }
  }
  if (!src->in) throw std::runtime_error("cannot read " + name + ": " + errnoText(errno));
  // A regular BGZF file shows at once whether it ends in its end-of-file
  // block; a pipe's is known when it is read to the end (nextLine()).
  const bool bgzf = src->in->is_compressed && bgzfHeaderAhead(src->in->fp);
  if (src->size >= 0 && bgzf && bgzf_check_EOF(src->in) == 0)
    throw std::runtime_error(cutShort(src->name, kNoEndBlock));
  // A plain gzip stream is inflated on this thread alone.
  if (threads > 1 && bgzf) bgzf_mt(src->in, threads, 256);
  return src.release();
}

}  // namespace vantrel
