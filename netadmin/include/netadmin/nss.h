/* The name-service switch ("/etc/nsswitch.conf"): where users, shadow passwords and groups are
 * looked up. */
#ifndef NETADMIN_NSS_H
#define NETADMIN_NSS_H

#ifdef __cplusplus
extern "C" {
#endif

/* on 1: the "passwd", "shadow" and "group" lines use "ldap" (and no longer "winbind"); on 0:
 * "ldap" is taken off them. A missing file is first copied from "/etc.defaults/nsswitch.conf".
 * 0, or -1 on failure. */
int NssLdapSet(int on);
/* The same for "winbind" (taking "ldap" off when switching on). */
int NssWinbindSet(int on);

#ifdef __cplusplus
}
#endif

#endif /* NETADMIN_NSS_H */
