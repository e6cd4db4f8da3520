// What the kernel reports about file systems and block devices.
//
// On the board these are plain statfs and BLKGETSIZE64. In a sandbox appliance the host's own
// figures would describe the machine running the tests, so the simulated board of the test
// configuration (boardsim/, see platform/simulated_board.h) may override them in two files under
// "$UPDATER_ROOT/.board/":
//   statfs    one line per mount point: "<mount point> <block size> <blocks> <available> <magic>"
//             (mount point as the system names it, magic in hexadecimal)
//   blockdev  one line per device: "<device> <size in bytes>"
// A path that does not exist still fails, override or not.
#pragma once

#include <sys/vfs.h>

#include <cstdint>
#include <string_view>

namespace platform {

// statfs(2) of a system path (mapped through SysPath). 0, or -1 with errno set.
int StatFs(std::string_view path, struct statfs* out);

// Size in bytes of the block device at a system path (BLKGETSIZE64 on an open descriptor).
// 0; -1 with errno set when the device cannot be opened; -2 with errno set when the size
// request fails. The device is opened read-only and closed before returning.
int BlockDeviceSize(std::string_view device, uint64_t* bytes);

}  // namespace platform
