/*
 * Carries out the MTD operations declared for the flash library and decodes the big-endian fields
 * of FIS entries. Each operation opens its own flash::MtdFd on the named device and issues one or
 * two requests through platform::MtdIoctl or platform::MtdRead. It then returns, so no state is
 * shared between calls and they can be made in any order. The erase and lock operations first ask
 * MEMGETINFO for the partition's current size and then act on the range from 0 over that size.
 * That size is whatever an earlier MEMSETPARTSIZE left.
 */
#include "flash/mtd.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "mtd_device.h"
#include "platform/log.h"

using flash::MtdFd;

// Reading a record with sizeof(FIS_ENTRY) only steps through the directory correctly if the struct
// is exactly one 256-byte record, so any padding or field change stops the build here.
static_assert(sizeof(FIS_ENTRY) == FIS_ENTRY_SIZE);

extern "C" uint32_t FISEntryValue(const unsigned char field[4]) {
  // Each byte is widened to uint32_t before shifting, because a promoted int shifted left by 24
  // from a byte of 0x80 or more would overflow. For example, bytes 00 02 00 00 give 0x00020000,
  // which is 131072.
  return (uint32_t{field[0]} << 24) | (uint32_t{field[1]} << 16) | (uint32_t{field[2]} << 8) | uint32_t{field[3]};
}

extern "C" void FISEntryName(const FIS_ENTRY* entry, char out[17]) {
  // strnlen stops at 16, so a name that fills all 16 bytes without a NUL still ends with out[16]
  // set to NUL.
  size_t n = strnlen(entry->name, sizeof entry->name);
  memcpy(out, entry->name, n);
  out[n] = '\0';
}

extern "C" int KIVOMTDErasePartition(const char* szDevice) {
  if (!szDevice) {
    FUNCLOG(LOG_ERR, "parameter error");
    return -1;
  }
  MtdFd fd(szDevice, O_RDWR);
  if (!fd.ok()) {
    FUNCLOG(LOG_ERR, "fail to open mtd device %s, errno = %d", szDevice, errno);
    return -1;
  }
  mtd_info_user info{};
  if (platform::MtdIoctl(fd.get(), platform::kMemGetInfo, &info) != 0) {
    FUNCLOG(LOG_ERR, "Could not get MTD device info for %s, errno = %d", szDevice, errno);
    return -1;
  }
  // The range starts at 0 and spans info.size, so the erase covers the whole partition as the
  // device currently sees it, including a size set by KIVOMTDModifyPartitionSize.
  erase_info_user range{0, info.size};
  if (platform::MtdIoctl(fd.get(), platform::kMemErase, &range) != 0) {
    platform::Log(LOG_ERR, "Could not erase MTD device: %s, errno = %d\n", szDevice, errno);
    return -1;
  }
  return 0;
}

extern "C" int KIVOMTDGetDeviceInfo(const char* szDevice, struct mtd_info_user* info, int size) {
  if (!szDevice || !info || size < static_cast<int>(sizeof(mtd_info_user))) {
    FUNCLOG(LOG_ERR, "parameter error");
    return -1;
  }
  // All `size` bytes of the caller's buffer are cleared, not just sizeof(mtd_info_user), so a
  // larger buffer holds zeros beyond the struct.
  memset(info, 0, static_cast<size_t>(size));
  MtdFd fd(szDevice, O_RDONLY);
  if (!fd.ok()) {
    FUNCLOG(LOG_ERR, "fail to open mtd device, errno = %d", errno);
    return -1;
  }
  if (platform::MtdIoctl(fd.get(), platform::kMemGetInfo, info) != 0) {
    FUNCLOG(LOG_ERR, "fail to get mtd size, errno = %d", errno);
    return -1;
  }
  return 0;
}

extern "C" int KIVOMTDGetPartitionInfo(const char* szDevice, FIS_ENTRY* buffer, int size, int* used) {
  if (!szDevice || !used || (buffer && size <= 0)) {
    FUNCLOG(LOG_ERR, "parameter error");
    return -1;
  }
  MtdFd fd(szDevice, O_RDONLY);
  if (!fd.ok()) {
    FUNCLOG(LOG_ERR, "fail to open mtd device, errno = %d", errno);
    return -1;
  }
  // Records are read one after another from offset 0. A read shorter than 256 bytes fails the
  // whole call, so a device with no 0xFF record before its end yields -1. With a buffer, `size` is
  // checked before each copy: with size 1024, four entries fit and the fifth makes total 1280,
  // which returns -1.
  int count = 0;
  int total = 0;
  for (;;) {
    FIS_ENTRY record;
    memset(&record, 0, sizeof record);
    ssize_t n = platform::MtdRead(fd.get(), &record, sizeof record);
    if (n != static_cast<ssize_t>(sizeof record)) {
      FUNCLOG(LOG_ERR, "failed to read from %s(errno = %d)", szDevice, n < 0 ? errno : 0);
      return -1;
    }
    if (static_cast<unsigned char>(record.name[0]) == 0xFF) break;
    total += FIS_ENTRY_SIZE;
    ++count;
    // In count-only mode (NULL buffer) `size` is never consulted and the walk just counts records
    // and bytes.
    if (!buffer) continue;
    if (total > size) {
      FUNCLOG(LOG_ERR, "not enough memory");
      return -1;
    }
    buffer[count - 1] = record;
  }
  *used = total;
  return count;
}

extern "C" int KIVOMTDModifyFISEntry(const char* szDevice, struct MtdFisEntry* entry) {
  if (!szDevice || !entry) {
    FUNCLOG(LOG_ERR, "parameter error");
    return -1;
  }
  MtdFd fd(szDevice, O_RDWR);
  if (!fd.ok()) {
    FUNCLOG(LOG_ERR, "fail to open mtd device %s, errno = %d", szDevice, errno);
    return -1;
  }
  if (platform::MtdIoctl(fd.get(), platform::kMemSetFisEntry, entry) != 0) {
    platform::Log(LOG_ERR, "%s: Failed to set the mtd info of %s by ioctl, errno = %d\n", __func__, szDevice, errno);
    return -1;
  }
  return 0;
}

extern "C" int KIVOMTDModifyPartitionSize(const char* szDevice, uint32_t offset, uint32_t size) {
  if (!szDevice) {
    FUNCLOG(LOG_ERR, "parameter error");
    return -1;
  }
  MtdFd fd(szDevice, O_RDWR);
  if (!fd.ok()) {
    FUNCLOG(LOG_ERR, "fail to open mtd device %s, errno = %d", szDevice, errno);
    return -1;
  }
  // The geometry carries the flash offset first and the size second, in the order the caller
  // passed them.
  MtdPartGeometry geometry{offset, size};
  if (platform::MtdIoctl(fd.get(), platform::kMemSetPartSize, &geometry) != 0) {
    platform::Log(LOG_ERR, "Failed to set the mtd info of %s by ioctl, errno = %d\n", szDevice, errno);
    return -1;
  }
  return 0;
}

extern "C" int KIVOMTDILock(const char* szDevice, int lock) {
  if (!szDevice) {
    FUNCLOG(LOG_ERR, "parameter error");
    return -1;
  }
  MtdFd fd(szDevice, O_RDWR);
  if (!fd.ok()) {
    FUNCLOG(LOG_ERR, "fail to open mtd device %s, errno = %d", szDevice, errno);
    return -1;
  }
  mtd_info_user info{};
  if (platform::MtdIoctl(fd.get(), platform::kMemGetInfo, &info) != 0) {
    FUNCLOG(LOG_ERR, "Could not get MTD device info for %s, errno = %d", szDevice, errno);
    return -1;
  }
  erase_info_user range{0, info.size};
  // Only a `lock` of exactly 1 locks; 0, 2 or a negative value all unlock.
  if (platform::MtdIoctl(fd.get(), lock == 1 ? platform::kMemLock : platform::kMemUnlock, &range) != 0) {
    platform::Log(LOG_ERR, "Could not lock/unlock MTD device: %s, errno = %d\n", szDevice, errno);
    return -1;
  }
  return 0;
}

extern "C" int KIVOMTDUnlock(const char* szDevice) { return KIVOMTDILock(szDevice, 0); }
