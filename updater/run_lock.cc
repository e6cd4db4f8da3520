// The run lock: an exclusive flock held for the life of the process.
#include "updater/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "platform/log.h"
#include "platform/paths.h"
#include "platform/root.h"
#include "platform/safe_file.h"

namespace {

int gRunLockFd = -1;  // kept open until the process ends: the lock goes with it

// Opens (creating when missing) the lock file as files written in place are opened: no link
// followed, no wait on a FIFO, anything planted at the name replaced. -1 after a log line when it
// cannot be opened or is not this user's own.
int OpenLockFile() {
  const std::string path = platform::SysPath(paths::kUpdaterLock);
  int fd = platform::OpenInPlace(path, O_RDWR, 0600);
  if (fd < 0 && errno == ENOENT) {
    // The lock folder is root's; on a fresh system it may not exist yet.
    mkdir(path.substr(0, path.rfind('/')).c_str(), 0755);
    fd = platform::OpenInPlace(path, O_RDWR, 0600);
  }
  if (fd < 0) {
    int e = errno;
    SYSLOG(LOG_ERR, "fail to open %s, errno = %d, %s", paths::kUpdaterLock, e, std::strerror(e));
    return -1;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || st.st_uid != geteuid()) {
    SYSLOG(LOG_ERR, "%s is not a lock file of this user", paths::kUpdaterLock);
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

extern "C" int UPDTRunLockTake(int waitSeconds) {
  if (gRunLockFd >= 0) return 0;
  int fd = OpenLockFile();
  if (fd < 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      gRunLockFd = fd;
      return 0;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      int e = errno;
      SYSLOG(LOG_ERR, "fail to lock %s, errno = %d, %s", paths::kUpdaterLock, e, std::strerror(e));
      close(fd);
      return -1;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  close(fd);
  return 1;
}
