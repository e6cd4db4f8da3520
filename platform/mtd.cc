/*
 * Routes the MTD calls either to the kernel or to an installed simulated board. MtdOpen decides
 * for each descriptor: a character device is used directly, and a regular file is handed to the
 * simulator's Attach. Read, Write and Ioctl then ask Attached on every call. A descriptor must
 * therefore come from MtdOpen and be closed with MtdClose, which detaches it before closing.
 */
#include "platform/mtd.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/root.h"
#include "platform/simulated_board.h"

namespace platform {

const char* MtdRequestName(uint32_t request) {
  switch (request) {
    case kMemGetInfo: return "MEMGETINFO";
    case kMemErase: return "MEMERASE";
    case kMemLock: return "MEMLOCK";
    case kMemUnlock: return "MEMUNLOCK";
    case kMemSetPartSize: return "MEMSETPARTSIZE";
    case kMemSetFisEntry: return "MEMSETFISENTRY";
    // An unknown request gives an empty string, never null.
    default: return "";
  }
}

int MtdOpen(const char* device, int flags) {
  if (!device) {
    errno = EFAULT;
    return -1;
  }
  std::string path = SysPath(device);
  int fd = open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    int saved = errno;
    close(fd);
    errno = saved;
    return -1;
  }
  if (S_ISCHR(st.st_mode)) return fd;  // the board's own driver
  SimulatedBoard* sim = InstalledSimulatedBoard();
  if (!sim) {
    // Not a device, and no simulated board to stand for one.
    close(fd);
    errno = ENODEV;
    return -1;
  }
  // Attach fails with ENODEV when the path belongs to no board. errno is saved across close so the
  // caller sees the simulator's reason.
  if (!sim->Attach(fd, path, flags)) {
    int saved = errno;
    close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

ssize_t MtdRead(int fd, void* buffer, size_t count) {
  if (SimulatedBoard* sim = InstalledSimulatedBoard(); sim && sim->Attached(fd))
    return sim->Read(fd, buffer, count);
  return read(fd, buffer, count);
}

ssize_t MtdWrite(int fd, const void* buffer, size_t count) {
  if (SimulatedBoard* sim = InstalledSimulatedBoard(); sim && sim->Attached(fd))
    return sim->Write(fd, buffer, count);
  return write(fd, buffer, count);
}

int MtdIoctl(int fd, uint32_t request, void* argument) {
  if (SimulatedBoard* sim = InstalledSimulatedBoard(); sim && sim->Attached(fd))
    return sim->Ioctl(fd, request, argument);
  return ioctl(fd, static_cast<unsigned long>(request), argument);
}

int MtdClose(int fd) {
  // Detach is called for every descriptor, attached or not, whenever a simulator is installed.
  if (SimulatedBoard* sim = InstalledSimulatedBoard()) sim->Detach(fd);
  return close(fd);
}

int MtdBufferRequest(int reserve) {
  // The simulator answers only under a sandbox root. With the real root, the kernel path below is
  // taken even when a simulator is installed.
  if (SimulatedBoard* sim = InstalledSimulatedBoard(); sim && InSandbox())
    return sim->BufferRequest(Root(), reserve);
#if defined(__powerpc__) && !defined(__powerpc64__)
  return static_cast<int>(syscall(kMtdBufferSyscall, reserve));
#else
  // Only the board's kernel has the call; elsewhere the number may mean something else.
  errno = ENOSYS;
  return -1;
#endif
}

}  // namespace platform
