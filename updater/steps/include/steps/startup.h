/* Start-up repairs: migration steps that run at every boot at their stage (the start-up table),
 * and the host-name step of the build table. They repair model-dependent settings: keys that
 * follow the model's defaults file, features the model lacks, interface names that no longer
 * exist, the host name. Each returns 0 on success and -1 on failure. */
#ifndef STEPS_STARTUP_H
#define STEPS_STARTUP_H

#ifdef __cplusplus
extern "C" {
#endif

int MigrateSetConfigureToNo(void);
int MigrateCheckInfoMaxLanPort(void);
int MigrateCheckDomainConf(void);
int MigrateCheckPciWifi(void);
int MigrateCheckSataDeepSleep(void);
int MigrateCheckSmbMaxProtocol(void);
int MigrateCheckRegisterNic(void);
int MigrateTruncateDpkgStatus(void);
int UpdateHostname(void);

#ifdef __cplusplus
}
#endif

#endif /* STEPS_STARTUP_H */
