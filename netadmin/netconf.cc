// Network configuration files: address checks, DHCP server files, interface (bridge) files.
#include "netadmin/netconf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "corelib/file_copy.h"
#include "corelib/nlibc_err.h"
#include "corelib/nlibc_exec.h"
#include "corelib/nlibc_file.h"
#include "corelib/nlibc_list.h"
#include "file_rewrite.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/root.h"

namespace {

// Base of the DHCP server files; "-<if>-<tag>" plus ".info" or ".conf" is appended to it.
constexpr char kDhcpdPrefix[] = "/etc/dhcpd/dhcpd";

// One dotted part: 1 to 3 digits, value 0..255, no leading zero ("010" would be octal 8 to the
// C library's readers and is refused by the name-server writer). Advances `p` past it.
bool Part(const char*& p, int& value) {
  const char* first = p;
  int digits = 0;
  value = 0;
  // The cap of four digits keeps value from overflowing on a long run, and Part then fails because
  // digits is 4. For example, "256" reads three digits, but 256 > 255 gives false; "01" fails the
  // leading-zero test; "0" passes.
  while (*p >= '0' && *p <= '9' && digits < 4) {
    value = value * 10 + (*p - '0');
    ++p;
    ++digits;
  }
  return digits >= 1 && digits <= 3 && value <= 255 && !(digits > 1 && *first == '0');
}

// True only when a NUL lies inside the field, so a fixed-size field filled to the end without a
// terminator is refused before any string function reads past it.
bool Bounded(const char* text, size_t size) { return memchr(text, '\0', size) != nullptr; }
bool HasLineBreak(const char* text) { return strpbrk(text, "\r\n") != nullptr; }
// A name that becomes part of a file name: not empty, one path component, one line.
bool FileNamePart(const char* name, size_t size) {
  return Bounded(name, size) && name[0] != '\0' && !strchr(name, '/') && !HasLineBreak(name);
}

// Replaces `path` by `content` through a temporary file and a rename; false on failure. An
// existing file keeps its owner and mode (the server's files may be kept private); a new one is
// 0644.
bool WriteWhole(const std::string& path, const std::string& content) {
  struct stat old {};
  // lstat with S_ISREG means a symbolic link or any non-regular file does not count as existing,
  // so its mode is not carried over and the result gets 0644.
  const bool existed = lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  return corelib::files::ReplaceFile(path.c_str(), existed ? &old : nullptr, content, 0644, true) == 0;
}

std::string Line(const char* format, std::initializer_list<const char*> args) {
  // Fills "%s" (and one "%d" given as text) in order.
  std::string out;
  auto it = args.begin();
  for (const char* p = format; *p; ++p) {
    // Placeholders beyond the supplied arguments are copied literally. For example,
    // Line("%s=\"%s\"\n", {"enable", "yes"}) gives enable="yes" followed by a newline.
    if (p[0] == '%' && (p[1] == 's' || p[1] == 'd') && it != args.end()) {
      out += *it++;
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

struct HashFree {
  void operator()(NLIBC_SZHASH* h) const { NLIBCSzHashFree(h); }
};
using Hash = std::unique_ptr<NLIBC_SZHASH, HashFree>;

bool Set(Hash& hash, const char* key, const char* value) {
  // The setter takes the hash pointer by address, so ownership is handed out for the call and
  // whatever pointer it leaves behind is owned again; a negative slot means failure.
  NLIBC_SZHASH* raw = hash.release();
  int slot = NLIBCSzHashSetValue(&raw, key, value);
  hash.reset(raw);
  return slot >= 0;
}

}  // namespace

extern "C" {

int NetSepIp(const char* text, int parts[4]) {
  if (!text || !parts) return 0;
  const char* p = text;
  int found = 0;
  // Splitting stops at the first invalid part or non-dot separator, and the loop caps at four:
  // "10.0.x.1" gives 2, and "1.2.3.4.5" gives 4.
  while (found < 4) {
    int value;
    if (!Part(p, value)) break;
    parts[found++] = value;
    if (*p != '.') break;
    ++p;
  }
  return found;
}

int NetIsIpAddr(const char* text) {
  if (!text) return 0;
  const char* p = text;
  for (int i = 0; i < 4; ++i) {
    int value;
    if (!Part(p, value)) return 0;
    if (i < 3 && *p++ != '.') return 0;
  }
  return *p == '\0' ? 1 : 0;
}

int NetIsIpMask(const char* text) {
  if (!NetIsIpAddr(text)) return 0;
  int parts[4];
  NetSepIp(text, parts);
  uint32_t mask = (static_cast<uint32_t>(parts[0]) << 24) | (static_cast<uint32_t>(parts[1]) << 16) |
                  (static_cast<uint32_t>(parts[2]) << 8) | static_cast<uint32_t>(parts[3]);
  // Contiguous: the inverted mask plus one is a power of two (or zero for 0.0.0.0).
  uint32_t inverted = ~mask;
  return (inverted & (inverted + 1)) == 0 ? 1 : 0;
}

int NetDhcpServerConfigSet(const KIVO_DHCP_SERVER_CONF* conf, int enable) {
  if (!conf) {
    SYSLOG(LOG_ERR, "Bad parameters.");
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return 0;
  }
  // Interface and tag name files; no text may carry a line into the configuration.
  if (!FileNamePart(conf->szIfName, sizeof conf->szIfName) || !FileNamePart(conf->szTag, sizeof conf->szTag) ||
      !Bounded(conf->szStartIp, sizeof conf->szStartIp) || !Bounded(conf->szEndIp, sizeof conf->szEndIp) ||
      !Bounded(conf->szDomainSearch, sizeof conf->szDomainSearch) || !Bounded(conf->szDns1, sizeof conf->szDns1) ||
      !Bounded(conf->szDns2, sizeof conf->szDns2) || !Bounded(conf->szNetmask, sizeof conf->szNetmask) ||
      !Bounded(conf->szRouter, sizeof conf->szRouter) || HasLineBreak(conf->szStartIp) ||
      HasLineBreak(conf->szEndIp) || HasLineBreak(conf->szDomainSearch) || HasLineBreak(conf->szDns1) ||
      HasLineBreak(conf->szDns2) || HasLineBreak(conf->szNetmask) || HasLineBreak(conf->szRouter)) {
    SYSLOG(LOG_ERR, "Bad parameters.");
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return 0;
  }
  const std::string dir = platform::SysPath(paths::kDhcpdDir);
  // mkdir -p succeeds when the directory already exists; it runs before either file is written.
  if (NLIBCExec(paths::kBinMkdir, "-p", dir.c_str(), nullptr, nullptr) != 0) {
    SYSLOG(LOG_ERR, "Failed to mkdir [%s]", paths::kDhcpdDir);
    return 0;
  }
  std::string base = kDhcpdPrefix;
  base.append("-").append(conf->szIfName).append("-").append(conf->szTag);
  const std::string info = base + ".info";
  // The info file is written first. Disabling writes only this file and leaves any existing
  // ".conf" as it is.
  if (!WriteWhole(platform::SysPath(info), Line("%s=\"%s\"\n", {"enable", enable ? "yes" : "no"}))) {
    SYSLOG(LOG_ERR, "Failed to open file [%s].", info.c_str());
    return 0;
  }
  if (!enable) return 1;

  // The lease time is turned into text so that Line can fill the "%d" slot with it.
  const std::string lease = std::to_string(conf->leaseTime);
  std::string text = Line("%s=%s\n", {"interface", conf->szIfName});
  text += Line("dhcp-range=set:%s,%s,%s,%s,%d\n", {conf->szTag, conf->szStartIp, conf->szEndIp, conf->szNetmask,
                                                   lease.c_str()});
  text += Line("dhcp-option=tag:%s,%s,%s\n", {conf->szTag, "option:router", conf->szRouter});
  if (conf->szDomainSearch[0])
    text += Line("dhcp-option=tag:%s,%s,%s\n", {conf->szTag, "option:domain-search", conf->szDomainSearch});
  // The second server is listed only when set; szDns1 is written in either case.
  if (conf->szDns2[0])
    text += Line("dhcp-option=tag:%s,%s,%s,%s\n", {conf->szTag, "option:dns-server", conf->szDns1, conf->szDns2});
  else
    text += Line("dhcp-option=tag:%s,%s,%s\n", {conf->szTag, "option:dns-server", conf->szDns1});
  const std::string cfg = base + ".conf";
  if (!WriteWhole(platform::SysPath(cfg), text)) {
    SYSLOG(LOG_ERR, "Failed to open file [%s].", cfg.c_str());
    SYSLOG(LOG_ERR, "Failed to set config file of dhcp server [%s].", conf->szIfName);
    return 0;
  }
  return 1;
}

int NetBridgeConfigSet(const KIVO_NET_ADDR* addr, const KIVO_NET_IFACE* iface) {
  if (!iface) {
    SYSLOG(LOG_ERR, "Wrong Parameter.");
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  if (!FileNamePart(iface->szName, sizeof iface->szName) || !Bounded(iface->szPeer, sizeof iface->szPeer) ||
      HasLineBreak(iface->szPeer) ||
      (addr && (!Bounded(addr->szAddr, sizeof addr->szAddr) || !Bounded(addr->szNetmask, sizeof addr->szNetmask) ||
                HasLineBreak(addr->szAddr) || HasLineBreak(addr->szNetmask)))) {
    SYSLOG(LOG_ERR, "Wrong Parameter.");
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  // set holds the keys to write and remove the keys to delete; Hash frees both on every return.
  Hash set(NLIBCSzHashAlloc(1024));
  Hash remove(NLIBCSzHashAlloc(1024));
  if (!set || !remove) {
    NLIBC_ERR_SET(NLIBC_ERR_OUT_OF_MEMORY);
    return -1;
  }
  bool ok = Set(set, "DEVICE", iface->szName);
  // Each kind writes its own keys and removes those of the other kinds, so changing kind leaves no
  // stale key: a bridge member loses TYPE and PRIMARY, and a plain interface loses all three.
  switch (iface->kind) {
    case KIVO_NET_IF_PLAIN:
      ok = ok && Set(remove, "TYPE", "") && Set(remove, "PRIMARY", "") && Set(remove, "BRIDGE", "");
      break;
    case KIVO_NET_IF_BRIDGE:
    case KIVO_NET_IF_BRIDGE_LOCAL_LAN:
      ok = ok && Set(set, "TYPE", "bridge") && Set(set, "PRIMARY", iface->szPeer) && Set(remove, "BRIDGE", "");
      break;
    case KIVO_NET_IF_BRIDGE_MEMBER:
      ok = ok && Set(set, "BRIDGE", iface->szPeer) && Set(remove, "TYPE", "") && Set(remove, "PRIMARY", "");
      break;
    // An unknown kind is refused before any file is touched.
    default:
      SYSLOG(LOG_ERR, "Failed to set bridge config with wrong type.");
      NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
      return -1;
  }
  if (iface->kind == KIVO_NET_IF_BRIDGE_LOCAL_LAN)
    ok = ok && Set(set, "LOCAL_LAN", "yes");
  else
    ok = ok && Set(remove, "LOCAL_LAN", "");
  if (addr) {
    ok = ok && Set(set, "ONBOOT", addr->onBoot ? "yes" : "no");
    // A static address writes IPADDR and NETMASK; DHCP removes both so no fixed address stays in
    // the file.
    if (addr->isStatic)
      ok = ok && Set(set, "IPADDR", addr->szAddr) && Set(set, "NETMASK", addr->szNetmask) &&
           Set(set, "BOOTPROTO", "static");
    else
      ok = ok && Set(set, "BOOTPROTO", "dhcp") && Set(remove, "IPADDR", "") && Set(remove, "NETMASK", "");
  }
  // Any failed hash insert stops here, before the ifcfg file is touched.
  if (!ok) return -1;

  std::string ifcfg = paths::kIfcfgPattern;
  // For example, a pattern ending in "ifcfg-%s" with the name "br0" gives a path ending in
  // "ifcfg-br0".
  ifcfg.resize(ifcfg.size() - 2);  // the pattern ends in "%s"
  ifcfg.append(iface->szName);
  const std::string file = platform::SysPath(ifcfg);
  struct stat st;
  if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    // The saved copy is whole or the previous one (the name never reaches a command line).
    const std::string saved = file + ".saved";
    // The copy's result is not checked, so a failed backup does not stop the update.
    corelib::files::CopyFileOver(file.c_str(), saved.c_str());
  }
  // Keys in set are written as "KEY=value" lines and keys in remove are dropped; the library's
  // result is mapped to 0 or -1.
  return NLIBCFileSetKeys(file.c_str(), set.get(), remove.get(), "%s=%s\n") < 0 ? -1 : 0;
}

}  // extern "C"
