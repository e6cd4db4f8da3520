/* Share records, the share database and the share operations.
 *
 * Shares are configured as sections of "/usr/kivo/etc/smb.conf"; programs look them up in the
 * share database "/tmp/.db.kivoshare.3827", a record database (nlibc_bdb.h) built from that
 * file, keyed by the upper-cased share name (so look-ups are case-insensitive). The database is
 * rebuilt whenever the file changed since the last build, when it is missing or smaller than
 * 8192 bytes, or when it is marked deprecated. The share operations (KIVOShare*) take the share
 * lock ("/tmp/lock/lock_smb", shared) around their work and open and close the database. */
#ifndef RECORDS_KIVO_SHARE_H
#define RECORDS_KIVO_SHARE_H

#include <stdint.h>

#include "corelib/nlibc_list.h"
#include "records/nlibc_bdb.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One share: this header and, in the same allocated block, the texts it points to (a missing
 * text points at an empty string inside the block). Free with KIVOShareFree. */
typedef struct _tag_KIVOSHARE_ {
  char* name; /* as written in the configuration */
  char* comment;
  char* path;         /* absolute, begins with "/" */
  char* invalidUsers; /* users denied access */
  char* writeList;
  char* readList;
  int32_t guestAccess; /* KIVO_SHARE_GUEST_* bits */
  int32_t browseable;  /* 0 or 1 */
  int32_t ftpFlags;    /* KIVO_SHARE_FTP_* bits */
  int32_t status;      /* KIVO_SHARE_STATUS_* bits */
  int32_t allocSize;   /* size of the allocated block */
  int32_t dataSize;    /* size of the used part of the block */
  int32_t encKeyLen;   /* 16 or 32 */
} KIVOSHARE, *PKIVOSHARE;

#define KIVO_SHARE_GUEST_READ 0x1 /* guest ok=yes, writeable=no */
#define KIVO_SHARE_GUEST_RW 0x2   /* guest ok=yes, writeable=yes */
#define KIVO_SHARE_GUEST_NONE 0x4 /* guest ok=no */

#define KIVO_SHARE_FTP_DISABLE_LIST 0x1
#define KIVO_SHARE_FTP_DISABLE_MODIFY 0x2
#define KIVO_SHARE_FTP_DISABLE_DOWNLOAD 0x4

#define KIVO_SHARE_STATUS_ENC_SHOWN 0x001 /* with 0x002: "encryption" is show or no */
#define KIVO_SHARE_STATUS_ENCRYPTED 0x002
#define KIVO_SHARE_STATUS_AUTODECRYPT 0x004
#define KIVO_SHARE_STATUS_WRITING 0x008
#define KIVO_SHARE_STATUS_NO_ENCRYPT 0x010
#define KIVO_SHARE_STATUS_MEDIAINDEX 0x020
#define KIVO_SHARE_STATUS_FILEINDEX 0x040
#define KIVO_SHARE_STATUS_EDIT_ACL 0x080
#define KIVO_SHARE_STATUS_RECYCLE_BIN 0x100
#define KIVO_SHARE_STATUS_RECYCLE_ADMIN_ONLY 0x200
#define KIVO_SHARE_STATUS_HIDE_UNREADABLE 0x400

/* Share kinds for KIVOShareEnum (775 selects every share). */
#define KIVO_SHARE_TYPE_NORMAL 0x001    /* neither USB nor eSATA, not encrypted */
#define KIVO_SHARE_TYPE_USB 0x002       /* "/volumeUSB..." volume mount point */
#define KIVO_SHARE_TYPE_SATA 0x004      /* "/volumeSATA..." volume mount point */
#define KIVO_SHARE_TYPE_ENC_SHOWN 0x100 /* encrypted, status 0x003 */
#define KIVO_SHARE_TYPE_ENC 0x200       /* encrypted, status 0x002 only */
#define KIVO_SHARE_TYPE_ALL 775

/* Error codes of the share layer. */
enum {
  KIVO_SHARE_ERR_EXISTS = 0x1300,
  KIVO_SHARE_ERR_NOT_FOUND = 0x1400,
  KIVO_SHARE_ERR_REMOVE = 0x3900,
  KIVO_SHARE_ERR_GUEST = 0xB600
};

/* ---- records */

/* Builds a record from a share's configuration entries; `get` answers a key's value or null.
 * Null with 0x0D00 / 0x0200 on failure. */
typedef const char* (*KIVO_SHARE_CONF_GET)(void* ctx, const char* key);
PKIVOSHARE ShareAllocFromConf(const char* name, KIVO_SHARE_CONF_GET get, void* ctx);
void KIVOShareFree(PKIVOSHARE share);

/* Packed form (the database value): a 32-bit 0, then the record with 32-bit words, text
 * pointers turned into offsets from the start of the record and allocSize turned into the
 * packed length. Newly allocated (free with free()); *pcbPacked gets the length. */
void* KIVOShareDBPack(const KIVOSHARE* share, int* pcbPacked);
/* Unpacks cbPacked bytes into *ppShare (allocated or enlarged). 0, or -1 with 0x0D00 when the
 * bytes are not a sound record, 0x0200 on allocation failure. */
int KIVOShareDBUnPack(const void* packed, int cbPacked, PKIVOSHARE* ppShare);

/* ---- the share database */

/* Opens the database at path into *ppBdb (closing what it held). 1 when it built it, 0 when it
 * opened an existing file, -1 on failure. */
int KIVOShareDBOpen(PNLIBC_BDB* ppBdb, const char* szPath);
/* The default database, after the staleness check and any rebuild; null on failure. */
PNLIBC_BDB KIVOShareDBOpenDefault(void);
/* 1 rebuilt or reopened, 0 current, -1 failure (or another non-zero deprecated value). */
int KIVOShareDBCheckAndRebuild(PNLIBC_BDB* ppBdb);
int KIVOShareDBRebuild(void);
void KIVOShareDBClose(PNLIBC_BDB pBdb);
/* Not found: -1 with 0x1400. */
int KIVOShareDBGet(PNLIBC_BDB pBdb, const char* szName, PKIVOSHARE* ppShare);
/* Stores a share; with szOldName the old name's record is removed first, otherwise a record of
 * the same name must not exist (0x1300). */
int KIVOShareDBSet(PNLIBC_BDB pBdb, const char* szOldName, const KIVOSHARE* share);
int KIVOShareDBDelete(PNLIBC_BDB pBdb, const char* szName);
/* The share at the handle's cursor (markers skipped); -1 with 0xB500 at the end. */
int KIVOShareDBCursorGet(PNLIBC_BDB pBdb, PKIVOSHARE* ppShare);

/* Regenerates "/usr/kivo/etc/smb.conf" from the database (reserved sections as stored, then
 * one section per share) and records the file's modification time in the database. */
int KIVOShareDBDump(PNLIBC_BDB* ppBdb);

/* ---- share operations (share lock held inside) */

int KIVOShareGet(const char* szName, PKIVOSHARE* ppShare);
/* Appends the names of the shares of the kinds in `mask` (1-775); their number, or -1. */
int KIVOShareEnum(NLIBC_SZLIST** ppList, int mask);
int KIVOSharePathGet(const char* szName, char* szPath, int cbPath);
/* "home" (any case) switches "enable_homeshare_recyclebin"; any other name the share's
 * recycle bin (status 0x100). */
int KIVOShareRecycleStatusSet(const char* szName, int on);
/* Status 0x200 of a share, written only when it changes; nothing for "home". */
int KIVOShareRecycleAdminOnlySet(const char* szName, int on);
/* Writes a changed share under szName (renamed when share->name differs): the database record
 * and the configuration file, whose modification time becomes the database's sync time. */
int KIVOShareSet(const char* szName, const KIVOSHARE* share, int flags);

#ifdef __cplusplus
}
#endif

#endif /* RECORDS_KIVO_SHARE_H */
