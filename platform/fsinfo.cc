/*
 * Answers statfs and block-device size queries for system paths, which are mapped through SysPath
 * first. The real kernel answer always comes first. A simulated board installed in a sandbox may
 * then replace it, and it is given the path in its unmapped system form.
 */
#include "platform/fsinfo.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/root.h"
#include "platform/simulated_board.h"

namespace platform {
namespace {

// The system's own name of a path that may already be mapped under the root.
std::string SystemName(std::string_view path) {
  const std::string& root = Root();
  // Strips the root only when a '/' follows it. With root "/sb", "/sb/etc" becomes "/etc", but
  // "/sbx/etc" and "/sb" itself are kept whole.
  if (!root.empty() && path.size() > root.size() && path.substr(0, root.size()) == root &&
      path[root.size()] == '/')
    return std::string(path.substr(root.size()));
  return std::string(path);
}

}  // namespace

int StatFs(std::string_view path, struct statfs* out) {
  std::string mapped = SysPath(path);
  // A failed real statfs returns before any override, so a path that does not exist still fails.
  if (statfs(mapped.c_str(), out) != 0) return -1;
  if (SimulatedBoard* sim = InstalledSimulatedBoard(); sim && InSandbox())
    sim->OverrideStatFs(Root(), SystemName(path), out);
  return 0;
}

int BlockDeviceSize(std::string_view device, uint64_t* bytes) {
  std::string mapped = SysPath(device);
  int fd = open(mapped.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  int rc = 0;
  struct stat st {};
  SimulatedBoard* sim = InstalledSimulatedBoard();
  // The override is tried only on a file that fstat proves is not a block device. If fstat fails,
  // or the board declines, the real BLKGETSIZE64 request is made.
  bool overridden = fstat(fd, &st) == 0 && !S_ISBLK(st.st_mode) && sim && InSandbox() &&
                    sim->OverrideBlockDeviceSize(Root(), SystemName(device), bytes);
  if (!overridden && ioctl(fd, BLKGETSIZE64, bytes) != 0) rc = -2;
  // close may overwrite errno, so the error of the failed ioctl is saved and restored around it.
  int saved = errno;
  close(fd);
  errno = saved;
  return rc;
}

}  // namespace platform
