// Files of a package folder, opened without following links.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "trust/package_check.h"
#include "trust/sha256.h"

namespace trust {

int OpenBeneath(int dirfd, const std::string& relative) {
  if (!SafeRelativePath(relative)) {
    errno = EINVAL;
    return -1;
  }
  int at = dirfd;
  size_t start = 0;
  for (;;) {
    size_t slash = relative.find('/', start);
    const std::string part = relative.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    const bool last = slash == std::string::npos;
    int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (last ? O_NONBLOCK : O_DIRECTORY);
    int fd = openat(at, part.c_str(), flags);
    int e = errno;
    if (at != dirfd) close(at);
    if (fd < 0) {
      errno = e;
      return -1;
    }
    if (last) {
      struct stat st {};
      if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = EINVAL;
        return -1;
      }
      return fd;
    }
    at = fd;
    start = slash + 1;
  }
}

bool HashFd(int fd, Sha256Digest& digest, uint64_t& size) {
  Sha256 hash;
  size = 0;
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    hash.Update(buffer, static_cast<size_t>(n));
    size += static_cast<uint64_t>(n);
  }
  digest = hash.Final();
  return true;
}

}  // namespace trust
