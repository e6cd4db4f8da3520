/* The time zone of the appliance: "timezone" of "/etc/kivoinfo.conf", "/etc/localtime",
 * "/etc/TZ", "/etc/sysconfig/clock" and the kernel's time zone. */
#ifndef NETADMIN_ZONE_H
#define NETADMIN_ZONE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Reads "timezone" under the configuration-info lock (shared). *pNeeded gets the value's length
 * plus one. 0, or -1: 0x0100 buffer too small, 0x0400 lock, 0x2000 no zone set. */
int KIVOZoneGet(char* szZone, int cbZone, int* pNeeded);

/* Installs a zone ("/usr/share/zoneinfo/Timezone/<name>") as the system's time zone under the
 * configuration-info lock (exclusive). 1, or -1: 0x0D00 null or unknown zone (a name holding
 * a ".." component or starting with "/" is unknown), 0x8000 the copy failed, 0x0B00 the clock
 * file could not be written. On the board it also sets the kernel's time zone; in a sandbox
 * it records the kernel's minutes west in "/.board/timezone" of the sandbox instead. */
int KIVOZoneSet(const char* szZone);

#ifdef __cplusplus
}
#endif

#endif /* NETADMIN_ZONE_H */
