/* Records of mounted file systems. */
#ifndef STORAGE_FS_INFO_H
#define STORAGE_FS_INFO_H

#include <stdint.h>

#include "corelib/nlibc_list.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Mount modes of FS_INFO.mountMode. */
enum { FS_INFO_MODE_RW = 1, FS_INFO_MODE_RO = 2 };

typedef struct _tag_FS_INFO_ {
  char szMountPath[256];  /* mount point */
  char szDevice[256];     /* first field of the mount-table line */
  uint64_t ullAvailSize;  /* bytes available to ordinary users */
  uint64_t ullTotalSize;  /* bytes in all */
  int mountMode;          /* FS_INFO_MODE_* */
  int fsType;             /* file-system code: 0 .. 8 */
} FS_INFO;

/* One record per mount point of pList that is mounted: *prgpFSInfo receives an array with one
 * slot per list item, in list order (NULL where the item is not a mount point). Returns the
 * number of records, or -1 (and *prgpFSInfo = NULL). Free each record with FsInfoFree and the
 * array with free(). */
int FSInfoGetAll(const NLIBC_SZLIST* pList, FS_INFO*** prgpFSInfo);

/* The record of one mount point into *ppFSInfo (NULL when it is not a mount point). Returns
 * what FSInfoGetAll returns; on failure *ppFSInfo is left as it was. */
int FsInfoGet(const char* szPath, FS_INFO** ppFSInfo);

void FsInfoFree(FS_INFO* pFSInfo);

#ifdef __cplusplus
}
#endif

#endif /* STORAGE_FS_INFO_H */
