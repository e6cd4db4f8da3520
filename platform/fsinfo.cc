#include "platform/fsinfo.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/root.h"

namespace platform {
namespace {

// The system's own name of a path that may already be mapped under the root.
std::string SystemName(std::string_view path) {
  const std::string& root = Root();
  if (!root.empty() && path.size() > root.size() && path.substr(0, root.size()) == root &&
      path[root.size()] == '/')
    return std::string(path.substr(root.size()));
  return std::string(path);
}

// Finds the override line for `name` in .board/<file>; the fields after the name go to `rest`.
bool FindOverride(const char* file, const std::string& name, std::istringstream& rest) {
  if (!InSandbox()) return false;
  std::ifstream in(Root() + "/.board/" + file);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string key;
    if (!(fields >> key) || key != name) continue;
    std::string tail;
    std::getline(fields, tail);
    rest.str(tail);
    return true;
  }
  return false;
}

}  // namespace

int StatFs(std::string_view path, struct statfs* out) {
  std::string mapped = SysPath(path);
  if (statfs(mapped.c_str(), out) != 0) return -1;
  std::istringstream rest;
  if (FindOverride("statfs", SystemName(path), rest)) {
    unsigned long long bsize = 0, blocks = 0, avail = 0, magic = 0;
    if (rest >> bsize >> blocks >> avail >> std::hex >> magic) {
      out->f_bsize = static_cast<decltype(out->f_bsize)>(bsize);
      out->f_blocks = static_cast<fsblkcnt_t>(blocks);
      out->f_bavail = static_cast<fsblkcnt_t>(avail);
      out->f_bfree = static_cast<fsblkcnt_t>(avail);
      out->f_type = static_cast<decltype(out->f_type)>(magic);
    }
  }
  return 0;
}

int BlockDeviceSize(std::string_view device, uint64_t* bytes) {
  std::string mapped = SysPath(device);
  int fd = open(mapped.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  int rc = 0;
  struct stat st {};
  std::istringstream rest;
  unsigned long long size = 0;
  if (fstat(fd, &st) == 0 && !S_ISBLK(st.st_mode) && FindOverride("blockdev", SystemName(device), rest) &&
      rest >> size) {
    *bytes = size;
  } else if (ioctl(fd, BLKGETSIZE64, bytes) != 0) {
    rc = -2;
  }
  int saved = errno;
  close(fd);
  errno = saved;
  return rc;
}

}  // namespace platform
