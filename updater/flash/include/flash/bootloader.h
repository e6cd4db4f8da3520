/* The package's bootloader script step. The bootloader image "RedBoot.msys" itself is written
 * by the ordinary flash plan when its checksum differs from /dev/mtd0 (flash/patch_info.h). */
#ifndef FLASH_BOOTLOADER_H
#define FLASH_BOOTLOADER_H

#ifdef __cplusplus
extern "C" {
#endif

/* Runs "uboot_do_upd.sh" of the current directory with /bin/sh when it exists. 0 when there is no
 * script and whatever the script's exit status; -1 when the shell could not be started (seen
 * through posix_spawn, updater/execute.h) or the script is not a regular file (a link, a FIFO the
 * shell would wait on for ever). */
int KIVORedBootUpdCheckAndApply(void);

#ifdef __cplusplus
}
#endif

#endif /* FLASH_BOOTLOADER_H */
