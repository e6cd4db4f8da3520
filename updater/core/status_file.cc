// The progress file: a short value written over the start of the file under an exclusive flock,
// so the web installer polling it never reads a half-written value.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/paths.h"
#include "platform/root.h"
#include "updater/status.h"

namespace {

constexpr int kLockRetries = 20;
constexpr useconds_t kLockRetrySleepUs = 337;

// A failed write of the file is reported as a write failure, a partial one too.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool TryLock(int fd) { return flock(fd, LOCK_EX | LOCK_NB) == 0; }

}  // namespace

extern "C" int UPDTStatusFileWrite(const char* path, const char* text, int wait) {
  if (!path || !text) return -1;
  std::string file = platform::SysPath(path);
  // Opened without truncation: the new value overwrites the first bytes only.
  int fd = open(file.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) fd = open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return -1;

  bool locked = TryLock(fd);
  for (int retry = 0; !locked && wait && retry < kLockRetries; ++retry) {
    usleep(kLockRetrySleepUs);
    locked = TryLock(fd);
  }
  if (!locked) {
    close(fd);
    return -2;
  }
  int result = WriteAll(fd, text, strlen(text)) ? 0 : -3;
  flock(fd, LOCK_UN);
  if (close(fd) != 0 && result == 0) result = -3;
  return result;
}

extern "C" void UPDTProgressSet(char letter, int value) {
  char text[32];
  snprintf(text, sizeof text, "%c:%d:      ", letter, value);
  (void)UPDTStatusFileWrite(paths::kUpdateProgress, text, 1);
}
