/* System settings steps: time zone and time service, name-service switch, static name server,
 * recycle bins, disk-space warning levels and NFSv4. Each returns 0 on success and -1 on
 * failure. */
#ifndef STEPS_SETTINGS_H
#define STEPS_SETTINGS_H

#ifdef __cplusplus
extern "C" {
#endif

int UpdateZoneInfo(void);
int UpdateNtpToNtpd(void);
int UpdateRecycleBinConf(void);
int UpdateNtpdToNtpClient(void);
int UpdateDomainDns(void);
int UpdateNtpConf(void);
int UpdateNsswitch(void);
int UpdateWarningPercent(void);
int UpdateNfsV4Enable(void);

/* Turns the recycle bin on for the home folders and every share when the old setting
 * "cifs_recycle_bin_enabled" is "yes"; the setting goes once everything succeeded. */
int ShareRecycleBinUpgrade(void);

#ifdef __cplusplus
}
#endif

#endif /* STEPS_SETTINGS_H */
