/* Partition geometry and the system partition's device.
 *
 * These read the running system (the partitioning tool's output, the model's defaults) and
 * change nothing. conf_support_raid keeps its answer for the life of the process. */
#ifndef STORAGE_PARTITION_H
#define STORAGE_PARTITION_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Geometry of partition `partNo` (>= 1) of disk `szDisk` ("hda" or "/dev/hda"), as the first
 * output line of "/sbin/sfdisk -l -uS -N<n> /dev/<disk>" gives it. Returns the size in 512-byte
 * sectors and stores the start sector and the partition type; -1 (nothing stored) when the
 * tool cannot be run or its line lacks a field. */
int64_t RCPartitionConfigs(int partNo, const char* szDisk, uint64_t* pStart, uint32_t* pType);

/* Writes the system partition's device into szDevPath: "/dev/md0" on models that support RAID,
 * else "/dev/sda1". 0, or -1 for a NULL buffer or size 0. */
int DiskSysDevicePathGet(char* szDevPath, int size);

/* 1 when "supportraid" of the model's defaults is "yes" (asked once per process through
 * "/bin/get_key_value"), else 0. */
int conf_support_raid(void);

#ifdef __cplusplus
}
#endif

#endif /* STORAGE_PARTITION_H */
