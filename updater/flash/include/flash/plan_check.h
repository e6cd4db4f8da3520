/* Checks that keep the flash update from erasing what it must not: the bootloader, the vendor
 * and configuration areas, the FIS directory itself or a neighbour. A FIS directory can be wrong
 * (an interrupted update of an older kind registered a grown partition before its neighbour had
 * moved; a power cut inside a directory rewrite leaves it cut short), and the plan is made from
 * it, so both are checked before the first erase.
 *
 * The flash reaches from the first byte of "RedBoot" (the board starts there) to the last byte of
 * "FIS Directory" (the bootloader keeps its directory at the end). Both return 0, or -1 after one
 * log line that names the entry and the rule it breaks. */
#ifndef FLASH_PLAN_CHECK_H
#define FLASH_PLAN_CHECK_H

#include "flash/fis.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The directory as read: an entry for every partition of gPartitionDevices, each inside the
 * flash and on erase-block boundaries (the block size of gszDevMtdPartition), no two of them
 * overlapping. A directory that fails is one the update cannot trust as it stands. */
int UPDTCheckFisDirectory(const FIS_ENTRY* entries, int count);

/* The plan in gPatchInfo (built from `entries`, gEraseBlockSize set): every row's partition
 * inside the flash on erase-block boundaries, and no partition to be erased overlapping any other
 * entry of the directory or another row. When a row does not fit its partition, the layout the
 * resize step will make is checked the same way. */
int UPDTCheckFlashPlan(const FIS_ENTRY* entries, int count);

/* Puts the FIS directory back from "b@ckup/mtd_FIS Directory" of the patch folder: the copy an
 * earlier run made before it wrote anything, for a rerun after that run was cut off while it
 * rewrote the directory. Only a whole, sound copy is written: the backup folder and the file
 * belong to this user and nobody else may write them, the file is as long as the directory's
 * partition and holds a terminated directory that passes UPDTCheckFisDirectory. 0 once it is
 * written and read back; -1 after a log line when there is no such copy (the flash untouched)
 * or the write failed. */
int UPDTRestoreFisDirectory(void);

#ifdef __cplusplus
}
#endif

#endif /* FLASH_PLAN_CHECK_H */
