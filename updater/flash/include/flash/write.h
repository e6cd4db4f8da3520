/* Carrying out the flash plan (flash/patch_info.h): the backup of every partition into "b@ckup"
 * of the patch folder, the write with read-back verify (three attempts per partition), the
 * registration of each written partition in the FIS directory, and the roll-back that puts back
 * the old contents, geometry and FIS entry of every partition marked for writing.
 *
 * Progress goes to stage 'P': 30 + 5 per partition backed up, then 60 + 40 x gFlashBytesDone /
 * gFlashBytesTotal after every chunk copied or compared. */
#ifndef FLASH_WRITE_H
#define FLASH_WRITE_H

#include <stdint.h>

#include "flash/fis.h"

#ifdef __cplusplus
extern "C" {
#endif

extern int64_t gFlashBytesTotal;  /* 2 x the data of the rows to write (written once, read once) */
extern int64_t gFlashBytesDone;

/* Dumps every partition of the FIS directory into "<patch folder>/b@ckup/mtd_<name>". 0 or -1. */
int UPDTBackupOldPartition(const FIS_ENTRY* entries, int count);

/* Runs the resize step when a row does not fit, then writes and verifies every row marked for
 * writing and registers it in the FIS directory. 0 or -1 (rows after a failed one untouched). */
int UPDTDoPatch(const FIS_ENTRY* entries, int count);

/* Copies `source` onto the MTD device `device` in chunks of `chunk` bytes. 0 or -1; a source that
 * does not hold exactly `expected` bytes fails. */
int UPDTCopyFile(const char* source, const char* device, int64_t expected, int64_t chunk);

/* Compares `image` with the first bytes of `device`, `chunk` bytes per read. 0 or -1; an image
 * that does not hold exactly `expected` bytes fails. */
int UPDTVerifyFile(const char* image, const char* device, int64_t expected, int64_t chunk);

/* Restores every row marked for writing from the backup and the FIS directory read before the
 * update (`entries`). One attempt per partition; stops at the first failure. 0 or -1. */
int UPDTRollBack(const FIS_ENTRY* entries, int count);

/* Where progress values go: UPDTProgressSet unless a test replaces it (NULL restores it). */
typedef void (*UPDTFlashProgressSink)(char letter, int value);
void UPDTFlashSetProgressSink(UPDTFlashProgressSink sink);

#ifdef __cplusplus
}
#endif

#endif /* FLASH_WRITE_H */
