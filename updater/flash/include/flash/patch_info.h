/* The flash plan: which image of the patch folder goes into which flash partition, where the
 * partition lies and how many erase blocks it has to spare. Built from the FIS directory and the
 * files present in the patch folder (the process's current directory) into gPatchInfo, which the
 * write, verify and roll-back steps (flash/write.h) then read and update.
 *
 * Name comparisons ignore letter case, except the bootloader rule's (file name "RedBoot.msys" and
 * checksum strings), which are exact. */
#ifndef FLASH_PATCH_INFO_H
#define FLASH_PATCH_INFO_H

#include <stdint.h>

#include "flash/fis.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One row of the plan. */
typedef struct PatchInfo {
  const char* part;      /* FIS partition name */
  const char* file;      /* image file, relative to the patch folder */
  uint32_t start;        /* flash address where the partition begins */
  uint32_t datalen;      /* bytes of image data: the new file's size when written, else the FIS data_length */
  uint32_t size;         /* partition size in bytes */
  int32_t balance;       /* erase blocks of the partition minus blocks the data needs */
  int32_t delta;         /* erase blocks added (+) or taken (-) by the resize step */
  int32_t fneedupdate;   /* 1: erase and write the partition */
} PatchInfo;

/* One slot of the partition-name to device table; a NULL name ends the table. */
typedef struct PartitionDevice {
  const char* name;
  const char* device;
} PartitionDevice;

enum { PATCH_INFO_SLOTS = 16, PARTITION_DEVICE_SLOTS = 9 };

extern char gszDevMtdPartition[16];                              /* device of the FIS directory */
extern PartitionDevice gPartitionDevices[PARTITION_DEVICE_SLOTS];
extern PatchInfo gPatchInfo[PATCH_INFO_SLOTS];
extern int gPatchInfoCount;
extern uint32_t gEraseBlockSize;                                 /* 0 until the plan is built */

/* Loads the board's flash layout into the globals above: "/dev/mtd5" for the directory, the six
 * partition devices, the six plan rows (all numbers 0, slots beyond them zero), a count of 6 and
 * gEraseBlockSize 0. The update driver calls it at the start of a system update. */
void UPDTSelectFlashLayout(void);

/* Device path of the first gPartitionDevices slot named `name`, or NULL after a message. */
const char* SzUPDTGetDeviceByName(const char* name);

/* Index of the first of `count` entries named `name`, or -1 after a message. */
int GetIdxByName(const char* name, const FIS_ENTRY* entries, int count);

/* 1 for "kivocfg", "vendor", "RedBoot Config" and "FIS Directory" (never moved, resized or donors). */
int UPDTIsFixedPartition(const char* name);

/* 1 when any of the `count` rows has a balance below 0. */
int UPDTHasNegativeBalance(const PatchInfo* rows, int count);

/* Runs "/usr/bin/cksum <path>" and takes the first two words of its output (at most 15 characters
 * each) as CRC and byte count, into 16-byte buffers (empty strings when it prints nothing).
 * 0, or -1 when the command cannot be started. */
int UPDTGetChecksum(const char* path, char* crc, char* size);

/* Fills `row` from `entry` for a partition that stays as it is (fneedupdate 0). */
void UPDTKeepPartition(PatchInfo* row, const FIS_ENTRY* entry);

/* Builds the plan in gPatchInfo from the FIS directory (`count` entries) and the files of the
 * current directory. 0, or -1 after a message. */
int UPDTInitPatchInfo(const FIS_ENTRY* entries, int count);

/* The resize step: moves erase blocks from rows with blocks to spare to rows with a negative
 * balance and shifts the partitions after them. 0, or -1 after "negative balance".
 * REQUIRES: `rows` ends with a slot whose part is NULL or holds PATCH_INFO_SLOTS rows (the
 * re-layout walks to the first empty slot, as gPatchInfo has). */
int ErrUPDTAdjustPartitionSize(PatchInfo* rows, int count);

#ifdef __cplusplus
}
#endif

#endif /* FLASH_PATCH_INFO_H */
