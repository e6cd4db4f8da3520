// The simulator's side of the platform seam (platform/simulated_board.h): the MTD device calls
// for descriptors that are not character devices, system call 405, and the sandbox's statfs and
// block device figures. Private to the boardsim library; install.cc puts them in place.
#pragma once

#include <sys/types.h>
#include <sys/vfs.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::boardsim {

// Takes `fd` (an open regular file at `path`) as a device of the board that `path` belongs to
// ("<root>/dev/mtdN" with "<root>/.board/chip"). false with errno ENODEV when it is not one.
bool Attach(int fd, const std::string& path, int flags);
bool Attached(int fd);
void Detach(int fd);

ssize_t Read(int fd, void* buffer, size_t count);
ssize_t Write(int fd, const void* buffer, size_t count);
int Ioctl(int fd, uint32_t request, void* argument);

// System call 405 answered by the board under `root`: 0, or -1 with errno (ENOSYS when `root`
// has no chip).
int BufferRequest(const std::string& root, int reserve);

// The figures of "<root>/.board/statfs" and "<root>/.board/blockdev" (platform/fsinfo.h) for the
// mount point or device the system calls `name`; false (nothing changed) when it has none.
bool OverrideStatFs(const std::string& root, std::string_view name, struct statfs* out);
bool OverrideBlockDeviceSize(const std::string& root, std::string_view name, uint64_t* bytes);

}  // namespace platform::boardsim
