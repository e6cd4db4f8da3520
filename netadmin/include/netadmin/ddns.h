/* Dynamic DNS: the provider accounts of "/etc/ddns.conf", one section each. */
#ifndef NETADMIN_DDNS_H
#define NETADMIN_DDNS_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KIVO_DDNS_NODE {
  char szName[16];              /* section name, cut to 15 characters */
  struct KIVO_DDNS_NODE* next;
} KIVO_DDNS_NODE;

/* Lists the sections of `file` into *head, each new node prepended (the file's last section
 * comes first). Number of sections, or -1 (nothing is left allocated). */
int KIVODDNSEnumSection(const char* file, KIVO_DDNS_NODE** head);

void KIVODDNSEnumFree(KIVO_DDNS_NODE* head);

#ifdef __cplusplus
}
#endif

#endif /* NETADMIN_DDNS_H */
