// The tabix index of a finished BGZF result, written beside it.
#include "TabixIndex.h"

#include <htslib/hts_log.h>
#include <htslib/tbx.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <unistd.h>

namespace vantrel {

namespace {
std::string errnoText(int err) {
  return err ? std::string(std::strerror(err)) : std::string("input/output error");
}
}  // namespace

int buildTabix(const std::string& data, const std::string& out, const TabixLayout& how) {
  hts_set_log_level(HTS_LOG_OFF);
  tbx_conf_t conf;
  conf.preset = TBX_GENERIC | (how.zeroBased ? TBX_UCSC : 0);
  conf.sc = how.columns[0];
  conf.bc = how.columns[1];
  conf.ec = how.columns[2];
  conf.meta_char = '#';
  conf.line_skip = how.skip;
  return tbx_index_build3(data.c_str(), out.c_str(), 0, how.threads, &conf);
}

std::string indexBeside(const std::string& path, const TabixLayout& how) {
  const std::string final = path + ".tbi";
  const std::string temp = path + ".tbi.part-" + std::to_string(static_cast<long>(::getpid()));
  errno = 0;
  const int rc = buildTabix(path, temp, how);
  if (rc != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    throw std::runtime_error("`index`: cannot index " + path +
                             (rc == -2 ? ": it is not BGZF" : ": " + errnoText(err)));
  }
  if (std::rename(temp.c_str(), final.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    throw std::runtime_error("`index`: cannot put the index at " + final + ": " + errnoText(err));
  }
  return final;
}

}  // namespace vantrel
