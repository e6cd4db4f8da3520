// Dynamic DNS provider sections.
#include "netadmin/ddns.h"

#include <cstdio>
#include <cstdlib>

#include "corelib/nlibc_err.h"
#include "corelib/nlibc_list.h"
#include "corelib/nlibc_section.h"

extern "C" {

int KIVODDNSEnumSection(const char* file, KIVO_DDNS_NODE** head) {
  if (!file || !head) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  *head = nullptr;
  NLIBC_SZLIST* names = NLIBCSzListAlloc(1024);
  if (!names) return -1;
  if (NLIBCFileEnumSection(file, &names) < 0) {
    NLIBCSzListFree(names);
    return -1;
  }
  int count = 0;
  for (int i = 0; i < names->count; ++i) {
    // Each node is prepended, so sections A, B, C come back as the list C → B → A.
    auto* node = static_cast<KIVO_DDNS_NODE*>(calloc(1, sizeof(KIVO_DDNS_NODE)));
    if (!node) {
      NLIBCSzListFree(names);
      // On an allocation failure the nodes built so far are freed and *head is reset, so the
      // caller gets -1 with nothing to release.
      KIVODDNSEnumFree(*head);
      *head = nullptr;
      NLIBC_ERR_SET(NLIBC_ERR_OUT_OF_MEMORY);
      return -1;
    }
    // snprintf with "%s" cuts a long name to fit szName and always terminates it.
    snprintf(node->szName, sizeof node->szName, "%s", NLIBCSzListGet(names, i));
    node->next = *head;
    *head = node;
    ++count;
  }
  NLIBCSzListFree(names);
  return count;
}

void KIVODDNSEnumFree(KIVO_DDNS_NODE* head) {
  while (head) {
    KIVO_DDNS_NODE* next = head->next;
    free(head);
    head = next;
  }
}

}  // extern "C"
