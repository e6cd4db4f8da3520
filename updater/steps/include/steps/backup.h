/* Backup configuration steps: backed-up share lists become folder lists, LUN backup tasks get
 * their destination kind, and folder backups on backup destinations are marked for a metadata
 * rebuild. Each returns 0 on success and -1 on failure. */
#ifndef STEPS_BACKUP_H
#define STEPS_BACKUP_H

#ifdef __cplusplus
extern "C" {
#endif

int UpdateBkpConf(void);
int UpdateLunBkpDestType(void);
int UpdateFolderBackupMeta(void);

/* One backup task file: "bkp_shares" (names separated by ",") becomes "bkp_folders" (paths
 * separated by ":"). 0, or -1 when a task has neither key or the list is too long. */
int UpdateBkpShareToFolder(const char* szFile);
/* Touches ".MetaUpdate" in the copy of every backed-up sub-folder listed by the archive
 * databases of the backup destinations inside the shares. 0 once every share was visited. */
int UpdateFolderBackupMark(void);

#ifdef __cplusplus
}
#endif

#endif /* STEPS_BACKUP_H */
