// The board's MTD driver: the standard Linux MTD user interface on /dev/mtd0../dev/mtd5, the two
// vendor requests (set partition geometry, set FIS entry), and the vendor system call 405 that
// reserves and releases the driver's write buffer.
//
// The argument layouts are the board's (32-bit big-endian PowerPC). The request numbers are
// encoded by the platform's own _IOC macros, as its kernel expects them: a build for the board
// sends the board's numbers (0x40204D01 for MEMGETINFO ...), a build for this machine its own.
//
// A device path that names a character device gets the real requests. Any other path (a sandbox
// appliance, where /dev/mtdN is a regular file) is served by the simulated board when the test
// configuration installed one (platform/simulated_board.h; the file-backed board of
// boardsim/board_sim.h, with the same contract), and refused with ENODEV otherwise. Paths are
// system paths: they go through SysPath.
#pragma once

#include <sys/ioctl.h>
#include <sys/types.h>

#include <cstdint>

// ---- argument layouts (shared with the board's kernel; plain C structures)

extern "C" {

// Standard MTD ABI, 32 bytes. The updater reads `size` and `erasesize` only.
struct mtd_info_user {
  uint8_t type;
  uint32_t flags;
  uint32_t size;       // bytes of the partition
  uint32_t erasesize;  // bytes of one erase block
  uint32_t writesize;
  uint32_t oobsize;
  uint64_t padding;
};

// Standard MTD ABI, 8 bytes: a byte range of the partition.
struct erase_info_user {
  uint32_t start;
  uint32_t length;
};

// Vendor request MEMSETPARTSIZE: new absolute flash address and size of the partition.
struct MtdPartGeometry {
  uint32_t offset;
  uint32_t size;
};

// Vendor request MEMSETFISENTRY: the FIS entry called `name` gets the three values.
struct MtdFisEntry {
  char name[16];  // NUL-padded, at most 15 characters
  uint32_t flash_base;
  uint32_t size;
  uint32_t data_length;
};

}  // extern "C"

static_assert(sizeof(mtd_info_user) == 32);
static_assert(sizeof(erase_info_user) == 8);
static_assert(sizeof(MtdPartGeometry) == 8);
static_assert(sizeof(MtdFisEntry) == 28);

namespace platform {

// ---- request numbers, by the platform's _IOC macros. On PowerPC the layout has 3 direction
// bits at 29 (read = 2, write = 4) and 13 size bits, elsewhere mostly 2 direction bits at 30
// (write = 1, read = 2) and 14 size bits: the same request has different numbers.
inline constexpr uint32_t kMemGetInfo = _IOR('M', 1, mtd_info_user);
inline constexpr uint32_t kMemErase = _IOW('M', 2, erase_info_user);
inline constexpr uint32_t kMemLock = _IOW('M', 5, erase_info_user);
inline constexpr uint32_t kMemUnlock = _IOW('M', 6, erase_info_user);
inline constexpr uint32_t kMemSetPartSize = _IOW('M', 22, MtdPartGeometry);
inline constexpr uint32_t kMemSetFisEntry = _IOW('M', 23, MtdFisEntry);

#ifdef __powerpc__
// The board's kernel numbers.
static_assert(kMemGetInfo == 0x40204D01);
static_assert(kMemErase == 0x80084D02);
static_assert(kMemLock == 0x80084D05);
static_assert(kMemUnlock == 0x80084D06);
static_assert(kMemSetPartSize == 0x80084D16);
static_assert(kMemSetFisEntry == 0x801C4D17);
#endif

// Name of a request number ("MEMERASE", ...), or "" for another number.
const char* MtdRequestName(uint32_t request);

// ---- device access. Each call behaves as its system call: -1 with errno on failure.

// Opens the MTD device at system path `device` (O_RDONLY, O_WRONLY or O_RDWR). The result is a
// file descriptor, to be used with the calls below only and closed with MtdClose.
int MtdOpen(const char* device, int flags);
ssize_t MtdRead(int fd, void* buffer, size_t count);
ssize_t MtdWrite(int fd, const void* buffer, size_t count);
// `request` is one of the numbers above; `argument` points at its argument layout.
int MtdIoctl(int fd, uint32_t request, void* argument);
int MtdClose(int fd);

// The vendor system call 405: 1 reserves the MTD driver's write buffer, 0 releases it. 0, or -1
// with errno; ENOSYS means the kernel has no such call (a kernel other than the board's).
inline constexpr long kMtdBufferSyscall = 405;
int MtdBufferRequest(int reserve);

}  // namespace platform
