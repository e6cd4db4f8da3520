// The seam between the platform layer and a simulated board.
//
// The board product has no simulator: every MTD request, system call 405, statfs and block
// device size goes to the kernel. The test configuration links the file-backed board of
// boardsim/ into its programs, which installs itself here before main; the platform layer then
// hands it what the kernel cannot answer in a sandbox appliance (an MTD node that is a regular
// file, system call 405 under a sandbox root, the figures the sandbox overrides).
#pragma once

#include <sys/types.h>
#include <sys/vfs.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

class SimulatedBoard {
 public:
  virtual ~SimulatedBoard() = default;

  // Takes `fd` (an open regular file at `path`) as a device of the board that `path` belongs
  // to. false with errno ENODEV when it is not one.
  virtual bool Attach(int fd, const std::string& path, int flags) = 0;
  virtual bool Attached(int fd) = 0;
  virtual void Detach(int fd) = 0;
  // The device calls of platform/mtd.h on an attached descriptor.
  virtual ssize_t Read(int fd, void* buffer, size_t count) = 0;
  virtual ssize_t Write(int fd, const void* buffer, size_t count) = 0;
  virtual int Ioctl(int fd, uint32_t request, void* argument) = 0;

  // System call 405 answered by the board under the sandbox root `root`.
  virtual int BufferRequest(const std::string& root, int reserve) = 0;

  // The sandbox's own figures for the mount point or device that the system calls `name`
  // (true: `out` / `bytes` changed), else false and the kernel's figures stand.
  virtual bool OverrideStatFs(const std::string& root, std::string_view name,
                              struct statfs* out) = 0;
  virtual bool OverrideBlockDeviceSize(const std::string& root, std::string_view name,
                                       uint64_t* bytes) = 0;
};

// The installed simulator, or nullptr (the product).
SimulatedBoard* InstalledSimulatedBoard();

// Installs `board` (which outlives every call), or removes it with nullptr.
void InstallSimulatedBoard(SimulatedBoard* board);

}  // namespace platform
