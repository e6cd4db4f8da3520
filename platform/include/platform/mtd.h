// The board's MTD driver: the standard Linux MTD user interface on /dev/mtd0../dev/mtd5, the two
// vendor requests (set partition geometry, set FIS entry), and the vendor system call 405 that
// reserves and releases the driver's write buffer.
//
// The argument layouts and request numbers are the board's (32-bit big-endian PowerPC): the
// numbers are encoded with the PowerPC _IOC layout below on every build, so that a build for the
// board and a build on this machine send the same numbers.
//
// A device path that names a character device gets the real requests. Any other path (a sandbox
// appliance, where /dev/mtdN is a regular file) is served by the file-backed simulator of
// platform/board_sim.h with the same contract. Paths are system paths: they go through SysPath.
#pragma once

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

// ---- request numbers, encoded as the board's kernel does (PowerPC _IOC: 3 direction bits at
// 29 with read = 2 and write = 4, 13 size bits at 16, type at 8, number at 0).
namespace ppc_ioc {
inline constexpr uint32_t kRead = 2;
inline constexpr uint32_t kWrite = 4;
constexpr uint32_t Encode(uint32_t dir, char type, uint32_t nr, uint32_t size) {
  return (dir << 29) | (size << 16) | (static_cast<uint32_t>(type) << 8) | nr;
}
constexpr uint32_t Ior(char type, uint32_t nr, uint32_t size) { return Encode(kRead, type, nr, size); }
constexpr uint32_t Iow(char type, uint32_t nr, uint32_t size) { return Encode(kWrite, type, nr, size); }
}  // namespace ppc_ioc

inline constexpr uint32_t kMemGetInfo = ppc_ioc::Ior('M', 1, sizeof(mtd_info_user));
inline constexpr uint32_t kMemErase = ppc_ioc::Iow('M', 2, sizeof(erase_info_user));
inline constexpr uint32_t kMemLock = ppc_ioc::Iow('M', 5, sizeof(erase_info_user));
inline constexpr uint32_t kMemUnlock = ppc_ioc::Iow('M', 6, sizeof(erase_info_user));
inline constexpr uint32_t kMemSetPartSize = ppc_ioc::Iow('M', 22, sizeof(MtdPartGeometry));
inline constexpr uint32_t kMemSetFisEntry = ppc_ioc::Iow('M', 23, sizeof(MtdFisEntry));

static_assert(kMemGetInfo == 0x40204D01);
static_assert(kMemErase == 0x80084D02);
static_assert(kMemLock == 0x80084D05);
static_assert(kMemUnlock == 0x80084D06);
static_assert(kMemSetPartSize == 0x80084D16);
static_assert(kMemSetFisEntry == 0x801C4D17);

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
