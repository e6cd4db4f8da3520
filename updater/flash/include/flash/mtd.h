/* The MTD library: each operation opens the device its caller names, issues one or two driver
 * requests, closes the device and returns. Nothing is kept between calls, nothing is retried.
 *
 * Every operation returns 0 (or a count) on success and -1 on failure after one syslog line at
 * LOG_ERR ("<operation>(<line>): ..." or the driver message); the error record is not set.
 * Device arguments are system paths such as "/dev/mtd1". */
#ifndef FLASH_MTD_H
#define FLASH_MTD_H

#include <stdint.h>

#include "flash/fis.h"
#include "platform/mtd.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Erases the whole partition: MEMGETINFO, then MEMERASE from 0 over its size. */
int KIVOMTDErasePartition(const char* szDevice);

/* Zeroes `info` (`size` bytes, at least 32) and fills it by MEMGETINFO. */
int KIVOMTDGetDeviceInfo(const char* szDevice, struct mtd_info_user* info, int size);

/* Reads the FIS directory held by the device, up to the first record that begins with 0xFF.
 * With a NULL buffer and size 0 it only counts; otherwise it copies each 256-byte entry into
 * `buffer` (`size` bytes). Returns the number of entries, or -1; on success *used holds the bytes
 * the entries take (count x 256). */
int KIVOMTDGetPartitionInfo(const char* szDevice, FIS_ENTRY* buffer, int size, int* used);

/* MEMSETFISENTRY on the device that holds the FIS directory. */
int KIVOMTDModifyFISEntry(const char* szDevice, struct MtdFisEntry* entry);

/* MEMSETPARTSIZE on the partition's own device: from then on the device covers `size` bytes from
 * flash address `offset`. */
int KIVOMTDModifyPartitionSize(const char* szDevice, uint32_t offset, uint32_t size);

/* MEMGETINFO, then MEMLOCK over the whole partition when `lock` is exactly 1, else MEMUNLOCK. */
int KIVOMTDILock(const char* szDevice, int lock);

/* KIVOMTDILock(szDevice, 0). */
int KIVOMTDUnlock(const char* szDevice);

#ifdef __cplusplus
}
#endif

#endif /* FLASH_MTD_H */
