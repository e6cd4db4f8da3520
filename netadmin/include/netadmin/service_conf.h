/* Firewall service definitions: one file per service under "/usr/kivo/etc/services.d/", one
 * section per rule set, with the ports the rule set opens. */
#ifndef NETADMIN_SERVICE_CONF_H
#define NETADMIN_SERVICE_CONF_H

#ifdef __cplusplus
extern "C" {
#endif

/* Protocol bits of a port record. */
#define KIVO_SERVICE_PROTO_TCP 0x1
#define KIVO_SERVICE_PROTO_UDP 0x2

/* One port or port range; a linked list. */
typedef struct KIVO_SERVICE_CONF_PORT {
  int isRange;     /* 1: portStart..portEnd; 0: portStart alone */
  int protocol;    /* KIVO_SERVICE_PROTO_* bits */
  int portStart;
  int portEnd;
  struct KIVO_SERVICE_CONF_PORT* next;
} KIVO_SERVICE_CONF_PORT;

/* One section of a service file; a linked list. Key groups and keys name the user interface's
 * translated strings ("group:key"). */
typedef struct KIVO_SERVICE_CONF_SECTION {
  char szName[64];
  char szTitle[128];
  char szTitleKeyGroup[64];
  char szTitleKey[128];
  char szDesc[256];
  char szDescKeyGroup[64];
  char szDescKey[128];
  int portForward;                  /* 1: port forwarding allowed */
  KIVO_SERVICE_CONF_PORT* dstPorts; /* owned by the section */
  KIVO_SERVICE_CONF_PORT* srcPorts; /* owned by the section, may be null */
  struct KIVO_SERVICE_CONF_SECTION* next;
} KIVO_SERVICE_CONF_SECTION;

/* The service a file describes. */
typedef struct KIVO_SERVICE {
  char szFileName[64];     /* file name under services.d, one path component */
  char szServiceName[64];
  int isEnabled;
  int isFirewallService;
  int isWriteRequested;    /* set just before asking for the write */
  int category;
  int version;
} KIVO_SERVICE;

/* Appends a new port record with the given values to *list (created when null). 0, or -1
 * (0x0D00 for a port outside 1..65535, a reversed range or no protocol bit; 0x0200). */
int ServiceComposePortInfo(KIVO_SERVICE_CONF_PORT** list, int isRange, int protocol, int portStart, int portEnd);

/* Appends to *list a copy of `values` (its `next` ignored) that takes ownership of the port lists
 * `dst` and `src`. 0, or -1 (0x0D00 for an empty name or texts with a line break or "]", 0x0200);
 * on failure the port lists still belong to the caller. */
int ServiceComposeSectionInfo(KIVO_SERVICE_CONF_SECTION** list, const KIVO_SERVICE_CONF_SECTION* values,
                              KIVO_SERVICE_CONF_PORT* dst, KIVO_SERVICE_CONF_PORT* src);

void ServiceConfPortFree(KIVO_SERVICE_CONF_PORT* list);
void ServiceConfSectionFree(KIVO_SERVICE_CONF_SECTION* list);

/* Writes every section of `sections` into the service's file (created when missing; an existing
 * section is replaced, a new one appended). 0, or -1 with errno and the error record set
 * (0x0D00 for a file name that is not one path component). */
int ServiceConfSectionSet(const KIVO_SERVICE* service, const KIVO_SERVICE_CONF_SECTION* sections);

/* Text form of a port list as stored in "dst.ports"/"src.ports": items "<port>[-<end>]/<proto>"
 * ("tcp", "udp" or "tcp+udp") joined by ",". */
int ServicePortsToText(const KIVO_SERVICE_CONF_PORT* list, char* buf, int size);

#ifdef __cplusplus
}
#endif

#endif /* NETADMIN_SERVICE_CONF_H */
