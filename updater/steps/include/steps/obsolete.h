/* Obsolete files and relocated paths: migration steps that remove files and cron lines newer
 * builds no longer use, and move files newer builds expect elsewhere. Each returns 0 or -1. */
#ifndef STEPS_OBSOLETE_H
#define STEPS_OBSOLETE_H

#ifdef __cplusplus
extern "C" {
#endif

int UpdateUnlinkManUtil(void);
int UpdateUnlinkOldPHPConf(void);
int UpdateCrondConf(void);
int UpdateServerCACert(void);
int UpdateRemovePkgScripts(void);
int UpdateMailServerConfBackup(void);
int UpdateIpsecPaths(void);
int UpdateRemovePreload(void);

#ifdef __cplusplus
}
#endif

#endif /* STEPS_OBSOLETE_H */
