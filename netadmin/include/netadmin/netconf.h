/* Network configuration files: IPv4 address checks, the DHCP server of an interface and the
 * interface (bridge) files "/etc/sysconfig/network-scripts/ifcfg-<name>". */
#ifndef NETADMIN_NETCONF_H
#define NETADMIN_NETCONF_H

#ifdef __cplusplus
extern "C" {
#endif

/* 1 for a dotted IPv4 address (four decimal numbers 0..255), else 0. */
int NetIsIpAddr(const char* text);

/* 1 for a dotted IPv4 netmask whose one bits are contiguous from the top, else 0. */
int NetIsIpMask(const char* text);

/* Splits a dotted address into up to four numbers; returns how many it found (a part that is
 * not a number 0..255 ends the split). */
int NetSepIp(const char* text, int parts[4]);

/* A DHCP server (dnsmasq form) on one interface. Texts are NUL-terminated. */
typedef struct KIVO_DHCP_SERVER_CONF {
  int leaseTime;           /* seconds */
  char szStartIp[20];      /* first address handed out */
  char szEndIp[20];        /* last address handed out */
  char szIfName[16];       /* interface */
  char szDomainSearch[256];/* domain search list, may be empty */
  char szDns1[20];
  char szDns2[20];         /* may be empty */
  char szNetmask[20];
  char szRouter[20];
  char szTag[32];          /* name of the set */
} KIVO_DHCP_SERVER_CONF;

/* Writes "/etc/dhcpd/dhcpd-<if>-<tag>.info" (enable="yes"/"no") and, when enabling, the
 * configuration "/etc/dhcpd/dhcpd-<if>-<tag>.conf". 1 on success, 0 on failure (0x0D00 for a
 * null record, an interface or tag that is empty or holds "/", or a text with a line break). */
int NetDhcpServerConfigSet(const KIVO_DHCP_SERVER_CONF* conf, int enable);

/* Kinds of KIVO_NET_IFACE. */
#define KIVO_NET_IF_PLAIN 1
#define KIVO_NET_IF_BRIDGE 2
#define KIVO_NET_IF_BRIDGE_LOCAL_LAN 3
#define KIVO_NET_IF_BRIDGE_MEMBER 4

typedef struct KIVO_NET_IFACE {
  int kind;          /* KIVO_NET_IF_* */
  char szName[16];   /* interface */
  char szPeer[16];   /* primary member of a bridge (kinds 2, 3), or the bridge (kind 4) */
} KIVO_NET_IFACE;

typedef struct KIVO_NET_ADDR {
  int isStatic;      /* 1: fixed address; 0: DHCP */
  int onBoot;        /* 1: bring up at boot */
  char szAddr[20];
  char szNetmask[20];
  char szGateway[20];
  char szDns[20];
} KIVO_NET_ADDR;

/* Sets the bridge keys (and, with `addr`, the address keys) of the interface's ifcfg file,
 * keeping a copy "<file>.saved" of an existing file. 0, or -1 (0x0D00 for a name that is empty
 * or holds "/" or a line break; 0x0200). */
int NetBridgeConfigSet(const KIVO_NET_ADDR* addr, const KIVO_NET_IFACE* iface);

#ifdef __cplusplus
}
#endif

#endif /* NETADMIN_NETCONF_H */
