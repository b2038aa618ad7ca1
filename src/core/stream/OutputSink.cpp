// Opening, ending and committing the output sink of the file paths
// (OutputSink.h).

#include "OutputSink.h"

#include <htslib/hts_log.h>

#include <cstdio>
#include <memory>

namespace vantrel {

OutputSink* openSink(const std::string& p, const std::string& name, bool gz, int nt, int lvl) {
  if (lvl < 0 || lvl > 9) throw std::runtime_error("level: must be from 0 to 9");
  hts_set_log_level(HTS_LOG_OFF);
  std::unique_ptr<OutputSink> s(new OutputSink());
  s->path = p;
  s->target = p;
  s->name = name;
  s->compressed = gz;
  struct stat st;
  bool inPlace = false;
  if (p == "-") {
    s->fd = ::dup(1);
    if (s->fd < 0) s->fail("write to", errno);
  } else if (::lstat(p.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    if (S_ISLNK(st.st_mode)) {
      // A symlink's file is replaced as a file at the path is; a device or
      // FIFO it leads to is written into.
      s->target = linkTarget(p);
      struct stat ts;
      if (::stat(s->target.c_str(), &ts) == 0 && !S_ISREG(ts.st_mode)) {
        if (S_ISDIR(ts.st_mode)) {
          s->done = true;
          throw std::runtime_error("`output` must be a file; " + s->name + " is a folder");
        }
        inPlace = true;
      }
    } else if (S_ISDIR(st.st_mode)) {
      s->done = true;
      throw std::runtime_error("`output` must be a file; " + s->name + " is a folder");
    } else {
      inPlace = true;
    }
    if (inPlace) {
      s->target = p;
      s->fd = ::open(p.c_str(), O_WRONLY | O_CLOEXEC);
      if (s->fd < 0) s->fail("open", errno);
    }
  }
  if (p != "-" && !inPlace) {
    s->fd = openPartBeside(s->target, &s->temp);
    if (s->fd < 0) s->fail("write beside", errno);
    s->part = holdPart(s->temp);
  }
  s->pipe = ignorePipeSignal(s->fd);
  if (gz) {
    const char mode[3] = {'w', static_cast<char>('0' + lvl), '\0'};
    s->gz = bgzf_dopen(s->fd, mode);
    if (!s->gz) s->fail("write to", errno);
    if (nt > 1) bgzf_mt(s->gz, nt, 256);
  }
  return s.release();
}

}  // namespace vantrel

namespace {

// Removes a stale index at `path`: a file or a link, nothing else.
void removeStaleIndex(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) {
    ::unlink(path.c_str());
  }
}

}  // namespace

namespace vantrel {

void OutputSink::commit() {
  flush();
  int rc = 0, err = 0;
  if (gz) {
    // Every block written and the stream's buffer flushed while its state
    // is whole, so that a failure still names its reason.
    errno = 0;
    if (bgzf_flush(gz) != 0 || hflush(gz->fp) != 0) fail("write to", gzErrno(errno));
    const int peer = pipe ? ::dup(fd) : -1;  // to ask about the reader once closed
    errno = 0;
    rc = bgzf_close(gz);
    err = errno;
    if (rc != 0 && err != EPIPE && readerGone(peer)) err = EPIPE;
    if (peer >= 0) ::close(peer);
    gz = nullptr;
    fd = -1;
  } else if (fd >= 0) {
    if (!temp.empty() && ::fsync(fd) != 0 && errno != EINVAL) {
      rc = -1;
      err = errno;
    }
    if (::close(fd) != 0 && rc == 0) {
      rc = -1;
      err = errno;
    }
    fd = -1;
  }
  releasePipe();
  if (rc != 0) fail("write to", err);
  if (temp.empty()) {
    done = true;
    return;
  }
  // The index is made from the finished data before either is in place,
  // and put beside it right after it; a file replaced without one loses
  // the index of its previous content.
  const std::string indexPath = target + ".tbi";
  std::string indexTemp;
  int indexPart = -1;
  if (indexed) {
    const int ifd = openPartBeside(indexPath, &indexTemp);
    if (ifd < 0) {
      err = errno;
      const std::string msg = "`index`: cannot write beside " + indexPath + ": " + errnoText(err);
      discard();
      throw std::runtime_error(msg);
    }
    ::close(ifd);
    indexPart = holdPart(indexTemp);
    errno = 0;
    const int irc = writeTabix(temp, indexTemp, index);
    if (irc != 0) {
      err = errno;
      ::unlink(indexTemp.c_str());
      releasePart(indexPart);
      const std::string msg = "`index`: cannot index " + name +
                              (irc == -2 ? ": it is not BGZF" : ": " + errnoText(err));
      discard();
      throw std::runtime_error(msg);
    }
  }
  done = true;
  if (std::rename(temp.c_str(), target.c_str()) != 0) {
    err = errno;
    ::unlink(temp.c_str());
    releasePart(part);
    if (indexed) {
      ::unlink(indexTemp.c_str());
      releasePart(indexPart);
    }
    throw std::runtime_error("`output`: cannot put the finished file at " + name + ": " + errnoText(err));
  }
  releasePart(part);
  part = -1;
  if (compressed) {
    removeStaleIndex(target + ".csi");
    if (target != path) {
      removeStaleIndex(path + ".tbi");
      removeStaleIndex(path + ".csi");
    }
  }
  if (indexed) {
    if (std::rename(indexTemp.c_str(), indexPath.c_str()) != 0) {
      err = errno;
      ::unlink(indexTemp.c_str());
      releasePart(indexPart);
      removeStaleIndex(indexPath);
      throw std::runtime_error("`index`: cannot put the index at " + indexPath + ": " + errnoText(err));
    }
    releasePart(indexPart);
  } else if (compressed) {
    removeStaleIndex(indexPath);
  }
}

}  // namespace vantrel
