/* Name servers: the static server list "/etc/resolv.conf.static", the DNS mode ("dns_mode" of
 * "/etc/kivoinfo.conf") and the live "/etc/resolv.conf". */
#ifndef NETADMIN_DNS_H
#define NETADMIN_DNS_H

#include "corelib/nlibc_list.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One static name server (IPv4 or IPv6 address). 0, or -1 (0x0D00 for a text that is none). */
int NetDnsSet(const char* szAddr);
/* Static name servers in list order; then the mode "static". 0 or -1 (0x0D00 empty list or a
 * bad entry, 0x0900 temporary file, 0x2800 rename). */
int NetDnsListSet(const NLIBC_SZLIST* pList);
/* "static" or "auto" into "dns_mode", then NetDnsUpdate. 0 or -1 (0x0D00 other words). */
int NetDnsModeSet(const char* szMode);
/* Brings "/etc/resolv.conf" in line with its source for the mode: the static list, the PPPoE
 * client's file while PPPoE is up, or the DHCP client's file. The static list is a one-shot
 * input: it is removed at the end in every case. 0 or -1. */
int NetDnsUpdate(void);

#ifdef __cplusplus
}
#endif

#endif /* NETADMIN_DNS_H */
