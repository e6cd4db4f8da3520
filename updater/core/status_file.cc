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
#include "platform/safe_file.h"
#include "updater/status.h"

namespace {

constexpr int kLockRetries = 20;
constexpr useconds_t kLockRetrySleepUs = 337;

bool TryLock(int fd) { return flock(fd, LOCK_EX | LOCK_NB) == 0; }

}  // namespace

extern "C" int UPDTStatusFileWrite(const char* path, const char* text, int wait) {
  if (!path || !text) return -1;
  std::string file = platform::SysPath(path);
  // Opened without truncation: the new value overwrites the first bytes only. The file lives in
  // /tmp: a link, FIFO or device planted at its name is never written through (see safe_file.h).
  int fd = platform::OpenInPlace(file, O_RDWR, 0666);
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
  // A failed write of the file is reported as a write failure, a partial one too.
  int result = platform::WriteAll(fd, text) ? 0 : -3;
  flock(fd, LOCK_UN);
  if (close(fd) != 0 && result == 0) result = -3;
  return result;
}

extern "C" void UPDTProgressSet(char letter, int value) {
  char text[32];
  snprintf(text, sizeof text, "%c:%d:      ", letter, value);
  (void)UPDTStatusFileWrite(paths::kUpdateProgress, text, 1);
}
