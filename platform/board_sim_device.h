// The simulator's side of the MTD device calls (platform/mtd.h dispatches here for descriptors
// that are not character devices). Private to the platform library.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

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

}  // namespace platform::boardsim
