/* Windows networking: domain membership of the SMB server and its advanced options.
 *
 * The SMB server's settings live in the [global] section of "/usr/kivo/etc/smb.conf"; the
 * advanced options in the [global] section of "/usr/kivo/etc/smbinfo.conf". */
#ifndef NETADMIN_WINS_H
#define NETADMIN_WINS_H

#include "corelib/nlibc_list.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Join kinds of KIVO_WIN_JOIN. */
#define KIVO_WIN_JOIN_WORKGROUP 0
#define KIVO_WIN_JOIN_DOMAIN 1
#define KIVO_WIN_JOIN_ADS 2

/* A request to change the machine's Windows membership. */
typedef struct KIVO_WIN_JOIN {
  int joinKind;           /* KIVO_WIN_JOIN_* */
  int flag;               /* 1: apply now */
  char szWorkgroup[64];   /* workgroup or domain name */
  char szUser[128];       /* account used to join or leave a domain */
  char szPassword[128];
  char szReserved[256];
} KIVO_WIN_JOIN;

/* Advanced SMB options (the [global] section of "/usr/kivo/etc/smbinfo.conf"). Flags are 1 when
 * the key's value is "yes" ("vfs objects": when it is "dirsort"). */
typedef struct KIVO_WINS_ADV_CONF {
  int followSymlinks;       /* "follow symlinks" */
  int wideLinks;            /* "wide links" */
  int msdfsRoot;            /* "msdfs root" */
  int vfsDirsort;           /* "vfs objects" */
  int enableNt4Enum;        /* "enable nt4 enum" */
  int resetOnZeroVc;        /* "reset on zero vc" */
  int enableVetoFiles;      /* "enable veto files" */
  int serverSigning;        /* "server signing" */
  int advancedDomainOption; /* "advanced_domain_option" */
  int logLevel;             /* "log level" */
  char szVetoFiles[1024];   /* "veto files" */
  char szRegisterNic[1024]; /* "register nic": interface names separated by "," */
  int winbindExpandGroups;  /* "winbind expand groups": 1..99, 1 when missing or out of range */
} KIVO_WINS_ADV_CONF;

/* Group of options written by WinsAdvConfSet: "enable nt4 enum", "server signing",
 * "advanced_domain_option", "register nic" and "winbind expand groups". */
#define KIVO_WINS_ADV_GROUP_DOMAIN 2

/* Reads [global] of smb.conf: copies "workgroup" (or "realm" when security is "ads") into buf
 * and sets *isDomain to 1 when security is "domain" or "ads", else 0; *isAds (optional) to 1
 * for "ads". 0, or -1 when the file, the section or "security" is missing (0x2000) or the name
 * does not fit (0x0100). */
int WINIQuery1(char* buf, int size, int* isDomain, int* isAds);

/* Changes the machine's membership. Only leaving for a workgroup (KIVO_WIN_JOIN_WORKGROUP) is
 * supported here: [global] of smb.conf gets security "user" and the workgroup, and loses
 * "realm". 0 on success, -1 otherwise (0x0D00 for a bad request or a name with a line break). */
int KIVOWinJoin1(const KIVO_WIN_JOIN* request);

/* Sets "domainjoined" of "/etc/kivoinfo.conf" to "yes" (flag != 0) or "no". 0 or -1. */
int WinDomainJoinedSet(int flag);

/* Fills `conf` from smbinfo.conf; a missing [global] section gives the defaults. 0, or -1 when
 * the file cannot be read. */
int WinsAdvConfGet(KIVO_WINS_ADV_CONF* conf);

/* Writes one group of options into smbinfo.conf (a copy "smbinfo.conf.tmp" renamed over it);
 * "register nic" is filtered through WinsNicCheck first. 0, or -1. */
int WinsAdvConfSet(const KIVO_WINS_ADV_CONF* conf, int group);

/* Removes from `list`, in place, every name that is not a network interface of the machine (as
 * listed in "/proc/net/dev" under the system root). Number of names left, or -1. */
int WinsNicCheck(NLIBC_SZLIST* list);

#ifdef __cplusplus
}
#endif

#endif /* NETADMIN_WINS_H */
