// Firewall service definitions.
#include "netadmin/service_conf.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "corelib/nlibc_err.h"
#include "corelib/nlibc_list.h"
#include "corelib/nlibc_section.h"
#include "platform/paths.h"
#include "platform/root.h"

namespace {

// Each key of a section is written as key="value" on its own line. PlainText keeps values from
// closing the quote or starting another line.
constexpr char kQuoted[] = "%s=\"%s\"\n";

// Lets a unique_ptr own a string hash, so every early return in ServiceConfSectionSet frees it.
struct HashFree {
  void operator()(NLIBC_SZHASH* h) const { NLIBCSzHashFree(h); }
};
using Hash = std::unique_ptr<NLIBC_SZHASH, HashFree>;

// NLIBCSzHashSetValue takes the hash by address and may replace it. Ownership is therefore
// released for the call and taken back afterwards. A negative slot means the value was not stored.
bool Set(Hash& hash, const char* key, const std::string& value) {
  NLIBC_SZHASH* raw = hash.release();
  int slot = NLIBCSzHashSetValue(&raw, key, value.c_str());
  hash.reset(raw);
  return slot >= 0;
}

// True only if a NUL falls within the field's `size` bytes. This keeps the string calls that
// follow from reading past a fixed-size field.
bool Bounded(const char* text, size_t size) { return memchr(text, '\0', size) != nullptr; }
// A text written as a value in double quotes or as a section name: one line, no quote, no "]".
bool PlainText(const char* text, size_t size) { return Bounded(text, size) && !strpbrk(text, "\r\n\"]["); }

// Joins the ports as comma-separated "start[-end]/proto". For example, TCP 80 followed by a
// TCP+UDP range of 1000 to 1010 gives "80/tcp,1000-1010/tcp+udp". An empty list gives "".
std::string PortsText(const KIVO_SERVICE_CONF_PORT* p) {
  std::string out;
  for (; p; p = p->next) {
    if (!out.empty()) out += ',';
    out += std::to_string(p->portStart);
    if (p->isRange) out += "-" + std::to_string(p->portEnd);
    const bool tcp = p->protocol & KIVO_SERVICE_PROTO_TCP;
    const bool udp = p->protocol & KIVO_SERVICE_PROTO_UDP;
    out += tcp && udp ? "/tcp+udp" : (tcp ? "/tcp" : "/udp");
  }
  return out;
}

}  // namespace

extern "C" {

// Checks the input first, then appends one zeroed node at the tail of `*list`, which may start out
// null. It refuses ports outside 1 to 65535, reversed ranges and a protocol with neither TCP nor
// UDP. On any failure the list is left unchanged.
int ServiceComposePortInfo(KIVO_SERVICE_CONF_PORT** list, int isRange, int protocol, int portStart, int portEnd) {
  if (!list || portStart < 1 || portStart > 65535 || (isRange && (portEnd < portStart || portEnd > 65535)) ||
      (protocol & (KIVO_SERVICE_PROTO_TCP | KIVO_SERVICE_PROTO_UDP)) == 0) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  auto* port = static_cast<KIVO_SERVICE_CONF_PORT*>(calloc(1, sizeof(KIVO_SERVICE_CONF_PORT)));
  if (!port) {
    NLIBC_ERR_SET(NLIBC_ERR_OUT_OF_MEMORY);
    return -1;
  }
  port->isRange = isRange ? 1 : 0;
  // Only the TCP and UDP bits are kept. A single port stores its start as its end too.
  port->protocol = protocol & (KIVO_SERVICE_PROTO_TCP | KIVO_SERVICE_PROTO_UDP);
  port->portStart = portStart;
  port->portEnd = isRange ? portEnd : portStart;
  KIVO_SERVICE_CONF_PORT** tail = list;
  while (*tail) tail = &(*tail)->next;
  *tail = port;
  return 0;
}

int ServiceComposeSectionInfo(KIVO_SERVICE_CONF_SECTION** list, const KIVO_SERVICE_CONF_SECTION* values,
                              KIVO_SERVICE_CONF_PORT* dst, KIVO_SERVICE_CONF_PORT* src) {
  // The name must be non-empty. The name and every text field must be NUL-terminated within the
  // field, a single line, and free of quotes and brackets, because they become a section header or
  // a quoted value.
  if (!list || !values || values->szName[0] == '\0' || !PlainText(values->szName, sizeof values->szName) ||
      !PlainText(values->szTitle, sizeof values->szTitle) ||
      !PlainText(values->szTitleKeyGroup, sizeof values->szTitleKeyGroup) ||
      !PlainText(values->szTitleKey, sizeof values->szTitleKey) || !PlainText(values->szDesc, sizeof values->szDesc) ||
      !PlainText(values->szDescKeyGroup, sizeof values->szDescKeyGroup) ||
      !PlainText(values->szDescKey, sizeof values->szDescKey)) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  auto* section = static_cast<KIVO_SERVICE_CONF_SECTION*>(malloc(sizeof(KIVO_SERVICE_CONF_SECTION)));
  if (!section) {
    NLIBC_ERR_SET(NLIBC_ERR_OUT_OF_MEMORY);
    return -1;
  }
  *section = *values;
  section->dstPorts = dst;
  section->srcPorts = src;
  section->next = nullptr;
  KIVO_SERVICE_CONF_SECTION** tail = list;
  while (*tail) tail = &(*tail)->next;
  *tail = section;
  return 0;
}

void ServiceConfPortFree(KIVO_SERVICE_CONF_PORT* list) {
  while (list) {
    KIVO_SERVICE_CONF_PORT* next = list->next;
    free(list);
    list = next;
  }
}

// Frees each section and both of its port lists. A null list does nothing.
void ServiceConfSectionFree(KIVO_SERVICE_CONF_SECTION* list) {
  while (list) {
    KIVO_SERVICE_CONF_SECTION* next = list->next;
    ServiceConfPortFree(list->dstPorts);
    ServiceConfPortFree(list->srcPorts);
    free(list);
    list = next;
  }
}

// Copies the text with its NUL and returns its length. The call fails with a buffer-small error
// unless size exceeds the length; for example, 24 characters need at least 25 bytes.
int ServicePortsToText(const KIVO_SERVICE_CONF_PORT* list, char* buf, int size) {
  if (!buf || size <= 0) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  const std::string text = PortsText(list);
  if (text.size() >= static_cast<size_t>(size)) {
    NLIBC_ERR_SET(NLIBC_ERR_BUFFER_SMALL);
    return -1;
  }
  memcpy(buf, text.c_str(), text.size() + 1);
  return static_cast<int>(text.size());
}

int ServiceConfSectionSet(const KIVO_SERVICE* service, const KIVO_SERVICE_CONF_SECTION* sections) {
  // The name is joined to the services folder. It must therefore be bounded, non-empty, free of
  // "/", and neither "." nor "..", so the path cannot leave that folder.
  if (!service || !sections || !Bounded(service->szFileName, sizeof service->szFileName) ||
      service->szFileName[0] == '\0' || strchr(service->szFileName, '/') || strcmp(service->szFileName, ".") == 0 ||
      strcmp(service->szFileName, "..") == 0) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    errno = EINVAL;
    return -1;
  }
  const std::string file = platform::SysPath(std::string(paths::kServicesDir) + service->szFileName);
  // Each section gets a fresh hash. A failure returns at once, and sections written before it stay
  // in the file.
  for (const KIVO_SERVICE_CONF_SECTION* s = sections; s; s = s->next) {
    Hash hash(NLIBCSzHashAlloc(1024));
    if (!hash) return -1;
    // src.ports is written only when source ports are given. A null dst list writes an empty
    // dst.ports value.
    bool ok = Set(hash, "port_forward", s->portForward ? "yes" : "no") && Set(hash, "desc", s->szDesc) &&
              Set(hash, "desc_key", std::string(s->szDescKeyGroup) + ":" + s->szDescKey) &&
              Set(hash, "title", s->szTitle) &&
              Set(hash, "title_key", std::string(s->szTitleKeyGroup) + ":" + s->szTitleKey) &&
              Set(hash, "dst.ports", PortsText(s->dstPorts)) && (!s->srcPorts || Set(hash, "src.ports", PortsText(s->srcPorts)));
    if (!ok) return -1;
    struct stat st;
    int r = 0;
    // If the file exists, the section is replaced in place. A result of 0, meaning no such
    // section, or a missing file falls through to adding the section.
    if (stat(file.c_str(), &st) == 0) r = NLIBCFileSetSection(file.c_str(), s->szName, nullptr, hash.get(), kQuoted);
    if (r == 0) r = NLIBCFileAddSection(file.c_str(), s->szName, hash.get(), kQuoted);
    // Both file calls report success as 1 or more. errno is made nonzero so that callers checking
    // it also see the failure.
    if (r < 1) {
      if (errno == 0) errno = EIO;
      return -1;
    }
  }
  return 0;
}

}  // extern "C"
