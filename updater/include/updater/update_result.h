/* Exit codes of the system update and the message key of each, for the program that shows the
 * result to the user. */
#ifndef UPDATER_UPDATE_RESULT_H
#define UPDATER_UPDATE_RESULT_H

#ifdef __cplusplus
extern "C" {
#endif

enum {
  UPDT_OK = 0,
  UPDT_ERR_OPEN_START_DIR = 1,
  UPDT_ERR_RETURN_START_DIR = 2,
  UPDT_ERR_CHDIR = 3,
  UPDT_ERR_UPDATE_RUNNING = 4, /* another update or boot stage holds the run lock */
  UPDT_ERR_MOUNT_ROOT = 5,
  UPDT_ERR_PACKAGE_TRUST = 11, /* not signed by a trusted key, or does not match its manifest */
  UPDT_ERR_SPACE = 16,
  UPDT_ERR_BACKUP_FLASH = 15,
  UPDT_ERR_FIS_READ = 18,
  UPDT_ERR_PATCH_INFO = 19,
  UPDT_ERR_FLASH_WRITE = 20,
  UPDT_ERR_FIS_MEMORY = 21,
  UPDT_ERR_MTD_BUFFER = 23,
  UPDT_ERR_MEMORY = 23, /* memory ran out: the same message as the MTD driver buffer's */
  UPDT_ERR_MOVE_PACKAGE = 26
};

/* The message key of an exit code ("upgrade_success", "error_dirop", ...); NULL for a number
 * that is no exit code of the system update. */
const char* UPDTExitCodeKey(int code);

#ifdef __cplusplus
}
#endif

#endif /* UPDATER_UPDATE_RESULT_H */
