/*
 * Reads a file into a string in 16 KiB chunks and retries interrupted reads. On a read error it
 * discards the partial content and restores read's errno after close.
 */
#include "platform/read_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

int ReadWholeFile(const std::string& path, std::string* out) {
  out->clear();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char chunk[16384];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = errno;
      close(fd);
      if (n == 0) return 0;
      out->clear();
      errno = err;
      return -1;
    }
    out->append(chunk, static_cast<size_t>(n));
  }
}

}  // namespace platform
