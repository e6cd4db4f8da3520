// Replacing a file whole: readers see the old or the new content, never a half-written file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "corelib/nlibc_err.h"
#include "platform/safe_file.h"
#include "store_internal.h"

int SchedReplaceFile(const std::string& src, const std::string& dest) {
  int in = open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    NLIBC_ERR_SET(NLIBC_ERR_OPEN);
    return -1;
  }
  // The new file takes the owner, group and mode of the one it replaces (0644 for a new one).
  struct stat old {};
  bool existed = stat(dest.c_str(), &old) == 0;
  std::string tmp = dest + ".XXXXXX";
  int out = mkstemp(tmp.data());
  if (out < 0) {
    close(in);
    NLIBC_ERR_SET(NLIBC_ERR_OPEN);
    return -1;
  }
  bool ok = true;
  char buf[65536];
  ssize_t n;
  while (ok && (n = read(in, buf, sizeof buf)) != 0) {
    if (n < 0) {
      ok = errno == EINTR;
      continue;
    }
    ok = platform::WriteAll(out, std::string_view(buf, static_cast<size_t>(n)));
  }
  close(in);
  ok = ok && fsync(out) == 0;
  ok = ok && fchmod(out, existed ? (old.st_mode & 07777) : 0644) == 0;
  if (ok && existed && (old.st_uid != geteuid() || old.st_gid != getegid()))
    ok = fchown(out, old.st_uid, old.st_gid) == 0;
  ok = close(out) == 0 && ok;
  if (!ok) {
    unlink(tmp.c_str());
    NLIBC_ERR_SET(NLIBC_ERR_WRITE);
    return -1;
  }
  if (rename(tmp.c_str(), dest.c_str()) != 0) {
    unlink(tmp.c_str());
    NLIBC_ERR_SET(NLIBC_ERR_RENAME);
    return -1;
  }
  return 0;
}
