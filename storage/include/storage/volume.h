/* Mounted volumes: enumeration, volume path names and free space. */
#ifndef STORAGE_VOLUME_H
#define STORAGE_VOLUME_H

#include <stdint.h>

#include "corelib/nlibc_list.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Volume kinds: same values as the disk kinds. */
enum {
  VOLUME_KIND_INTERNAL = 0x01, /* "/volume<n>" */
  VOLUME_KIND_X = 0x02,        /* "/volumeX<n>" */
  VOLUME_KIND_USB = 0x04,      /* "/volumeUSB<n>" */
  VOLUME_KIND_SATA = 0x08      /* "/volumeSATA<n>" */
};

/* Mount modes of the enumeration filter. */
enum { FS_MOUNT_ANY = 0x0, FS_MOUNT_RW = 0x1, FS_MOUNT_RO = 0x2 };

typedef struct _tag_FS_ENUM_FILTER_ {
  const char* szPrefix; /* only mount points beginning with it; NULL: any */
  int mode;             /* FS_MOUNT_* bits; 0: any */
} FS_ENUM_FILTER;

typedef struct _tag_VOLUME_PATH_ {
  char szRootPath[128];
  int volKind;
} VOLUME_PATH;

typedef struct _tag_VOLUME_NUM_ {
  int volNumber;
  int volKind;
} VOLUME_NUM;

/* Appends to *ppList the mount point of every mount-table line that passes the filter (NULL
 * filter: every line); "aufs" lines are never listed. 0 or -1. */
int fs_path_enum(const FS_ENUM_FILTER* pFilter, NLIBC_SZLIST** ppList);

/* 1 with *pNum filled when the path is a volume path, 0 when it is not, -1 for NULL (0x0D00). */
int VolumePathParse(const char* szPath, VOLUME_NUM* pNum);

/* The volume root of a path under a volume. 0, or -1 (NULL: 0x0D00; no volume path). */
int VolumeRootPathGet(const char* szPath, VOLUME_PATH* pVolPath);

/* Writes the volume root of a shared folder's path into szVolPath. 0, or -1 (0x0D00 for bad
 * arguments, 0xBE00 when the path lies on no volume). */
int share_vol_path_get(const char* szSharePath, char* szVolPath, int sizeVolPath);

/* Bytes available to ordinary users on the file system of szPath; 0 on any failure. */
uint64_t fs_get_fs_avail_size(const char* szPath);

#ifdef __cplusplus
}
#endif

#endif /* STORAGE_VOLUME_H */
