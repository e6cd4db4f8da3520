/* The system partition: whether the new system fits on it, mounting it at "/tmpRoot", and the
 * copy of the new images kept in its boot folder "/.kivo/patch" for system migration. */
#ifndef UPDATER_SYSTEM_PARTITION_H
#define UPDATER_SYSTEM_PARTITION_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when the first partition (`size1` sectors) has one of the two old sizes (273042, 530082)
 * and the third partition starts beyond sector 1333331, so it can grow to 722862 sectors. */
int UPDTSystemPartitionResizeable(int64_t size1);

/* 1 when `extractSize` KB plus a 10240 KB margin fit on the system partition: /dev/md0 on RAID
 * models, else the first partition of /dev/hda (at its enlarged size when resizeable). */
int UPDTSystemPartitionSufficient(int64_t extractSize);

/* Creates `mountPoint` and mounts `device` there unless that device is mounted there already.
 * 0, or the non-zero exit status of the failed command. */
int UPDTRootPartitionMount(const char* device, const char* mountPoint);

/* "/bin/umount -f <mountPoint>"; its exit status. */
int UPDTUmount(const char* mountPoint);

enum { UPDT_PATCH_FILE_SLOT = 64, UPDT_PATCH_FILE_COUNT = 4 };

/* The image files the backup keeps ("zImage", "rd.bin", "updater", "VERSION"), as four 64-byte
 * name slots copied into `buffer` (at most 256 bytes, or `size` when smaller); *count = 4.
 * 0, or -1 for null arguments or size 0. */
int SystemPatchFileGet(char* buffer, int size, int* count);

/* The system migration image backup: copies the image files of the current directory (the
 * updater directory) into the boot folder of the mounted system partition, replacing it. Logs
 * its failures; never changes the update's result. */
void UPDTSystemImageBackup(void);

#ifdef __cplusplus
}
#endif

#endif /* UPDATER_SYSTEM_PARTITION_H */
