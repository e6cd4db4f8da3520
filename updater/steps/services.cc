// Service configuration steps.
#include "steps/services.h"

#include <dirent.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "corelib/nlibc_err.h"
#include "corelib/nlibc_exec.h"
#include "corelib/nlibc_file.h"
#include "corelib/nlibc_list.h"
#include "corelib/nlibc_section.h"
#include "netadmin/netconf.h"
#include "netadmin/service_conf.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/root.h"
#include "services_settings.h"
#include "stepio.h"

using steps::Sys;

namespace {

// The read-only community used when kivoinfo has no usable value.
constexpr char kDefaultSnmpCommunity[] = "kivo";
constexpr char kSnmpCommunityKey[] = "snmp_rocommunity";
// Both the key value for ovpn_*.conf files and the rest of the "plugin" line for client_o* files.
constexpr char kPluginValue[] = "/lib/openvpn/openvpn-down-root.so /usr/kivo/etc.defaults/kivovpnclient/scripts/ip-down";

// Lets a unique_ptr free an NLIBC hash through NLIBCSzHashFree.
struct HashFree {
  void operator()(NLIBC_SZHASH* h) const { NLIBCSzHashFree(h); }
};
using Hash = std::unique_ptr<NLIBC_SZHASH, HashFree>;

// The read takes the address of a raw hash pointer. Ownership is handed over for the call and
// taken back afterwards, whatever pointer it leaves. Returns the read's result: the key count, or
// a negative value on error.
int ReadSection(const std::string& file, const char* section, Hash& hash) {
  NLIBC_SZHASH* raw = hash.release();
  int keys = NLIBCFileGetSection(file.c_str(), section, &raw);
  hash.reset(raw);
  return keys;
}

// Packs four octets into a host-order number, e.g. {192,168,1,5} gives 0xC0A80105.
uint32_t AddressValue(const int parts[4]) {
  return (static_cast<uint32_t>(parts[0]) << 24) | (static_cast<uint32_t>(parts[1]) << 16) |
         (static_cast<uint32_t>(parts[2]) << 8) | static_cast<uint32_t>(parts[3]);
}

void AddressText(uint32_t value, char out[20]) {
  snprintf(out, 20, "%u.%u.%u.%u", value >> 24, (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

// The community goes into snmpd.conf as one word, so only letters, digits, '.', '_' and '-' are
// allowed, and an empty text is rejected.
bool CommunityWord(const char* text) {
  if (!*text) return false;
  for (const char* p = text; *p; ++p) {
    const char c = *p;
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
          c == '-'))
      return false;
  }
  return true;
}

bool StartsWith(const char* text, const char* prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }
// Checks the length first, so a suffix longer than the text is never read past the start.
bool EndsWith(const char* text, const char* suffix) {
  const size_t n = strlen(text), m = strlen(suffix);
  return n >= m && strcmp(text + n - m, suffix) == 0;
}

}  // namespace

namespace steps {

// Only a read result above 1 counts as found. A found value that fails CommunityWord is logged and
// replaced by the default.
std::string SnmpReadOnlyCommunity() {
  char value[64] = {};
  if (NLIBCFileGetKeyValue(Sys(paths::kDefaultsKivoinfo).c_str(), kSnmpCommunityKey, value, sizeof value, 0) > 1) {
    if (CommunityWord(value)) return value;
    SYSLOG(LOG_ERR, "ignoring %s of %s: not one word", kSnmpCommunityKey, paths::kDefaultsKivoinfo);
  }
  return kDefaultSnmpCommunity;
}

}  // namespace steps

extern "C" {

int UpdateApacheAltPortConf(void) {
  const std::string available = Sys(paths::kSitesAvailable);
  const std::string enabled = Sys(paths::kSitesEnabled);
  // Runs only when at least one of the two site directories exists.
  if (!steps::Exists(available) && !steps::Exists(enabled)) return 0;
  const std::string busybox = platform::ToolPath(paths::kBusybox);
  // Runs busybox find on both directories. In each file whose name contains ".alt_port", sed adds
  // a "RewriteOptions Inherit" line after every "RewriteEngine on".
  const char* argv[] = {paths::kBusybox,
                        "find",
                        available.c_str(),
                        enabled.c_str(),
                        "-type",
                        "f",
                        "-name",
                        "*.alt_port*",
                        "-exec",
                        "sed",
                        "-i",
                        "s/RewriteEngine on/RewriteEngine on\\nRewriteOptions Inherit/g",
                        "{}",
                        ";",
                        nullptr};
  // The tool's resolved path is executed, while argv[0] stays the plain busybox name. A failure is
  // logged but still returns 0.
  if (NLIBCExecv(busybox.c_str(), const_cast<char* const*>(argv), 1) != 0)
    SYSLOG(LOG_ERR, "Fail to UpdateApacheAltPortConf");
  return 0;
}

int UpdateSnmpdConf(void) {
  const std::string file = Sys(paths::kSnmpdConf);
  const std::string line = "rocommunity " + steps::SnmpReadOnlyCommunity() + " localhost\n";
  // True only when kivoinfo has runsnmpd set to "yes".
  const bool running = NLIBCFileCheckKeyValue(Sys(paths::kKivoinfo).c_str(), "runsnmpd", "yes", 0) == 1;
  bool ok;
  // When snmpd is running, the community line is appended to the existing file after a blank line.
  // Otherwise the whole file is replaced by that one line.
  if (running) {
    // "a" appends; "e" asks for close-on-exec. ok stays false if either write or the close fails.
    FILE* f = fopen(file.c_str(), "ae");
    ok = f != nullptr;
    if (f) {
      ok = fputs("\n", f) != EOF && fputs(line.c_str(), f) != EOF;
      ok = fclose(f) == 0 && ok;
    }
  } else {
    ok = steps::WriteWhole(file, line) == 0;
  }
  if (!ok) {
    SYSLOG(LOG_ERR, "fail to open [%s]! errno=%d/%m", paths::kSnmpdConf, errno);
    return -1;
  }
  return 0;
}

// Sets enable_heartbeat=yes in the Kivolabs section, but only when that section exists with at
// least one key. Running out of memory is logged and still returns 0.
int UpdateDDNSHeartbeat(void) {
  Hash hash(NLIBCSzHashAlloc(1024));
  if (!hash) {
    SYSLOG(LOG_ERR, "Out of memory");
    return 0;
  }
  const std::string ddns = Sys(paths::kDdnsConf);
  if (ReadSection(ddns, "Kivolabs", hash) > 0)
    NLIBCFileSetSectionValue(ddns.c_str(), "Kivolabs", "enable_heartbeat", "yes", "\t%s=%s\n");
  return 0;
}

// Renames the old DNSPod section to the new key and sets its provider to the new key. Every
// failure is logged or ignored and returns 0.
int UpdateDDNSConfDNSPod(void) {
  Hash oldSection(NLIBCSzHashAlloc(1024));
  Hash newSection(NLIBCSzHashAlloc(1024));
  if (!oldSection || !newSection) {
    SYSLOG(LOG_ERR, "Out of memory");
    return 0;
  }
  const std::string ddns = Sys(paths::kDdnsConf);
  // Any result other than 0 for the new key, whether keys or an error, means it is already there
  // or unreadable, and nothing changes.
  if (ReadSection(ddns, steps::kDnsPodNewKey, newSection) != 0) return 0;
  if (ReadSection(ddns, steps::kDnsPodOldKey, oldSection) <= 0) return 0;
  NLIBC_SZHASH* raw = oldSection.release();
  int slot = NLIBCSzHashSetValue(&raw, "provider", steps::kDnsPodNewKey);
  oldSection.reset(raw);
  if (slot < 0) {
    platform::Log(LOG_ERR, "[%s (%s:%d)] Failed to set hash for name %s\n", __func__, __FILE_NAME__, __LINE__,
                  "provider");
    return 0;
  }
  // The old section's keys, with the updated provider, are written under the new name. The old
  // section is removed only once this add succeeds.
  if (NLIBCFileAddSection(ddns.c_str(), steps::kDnsPodNewKey, oldSection.get(), "\t%s=%s\n") < 1) {
    SYSLOG(LOG_INFO, "UpdateDDNSConfDNSPod for %s Failed\n", steps::kDnsPodNewKey);
    return 0;
  }
  NLIBCFileRemoveSection(ddns.c_str(), steps::kDnsPodOldKey);
  SYSLOG(LOG_INFO, "UpdateDDNSConfDNSPod for %s Success\n", steps::kDnsPodNewKey);
  return 0;
}

// Drops the Orange section. If kivosms still names Orange as its server, SMS is switched off, the
// server reset and the credentials cleared. The first failed file operation returns -1.
int UpdateSmsProvider(void) {
  const std::string sms = Sys(paths::kKivoSmsConf);
  if (NLIBCFileRemoveSection(sms.c_str(), "Orange") < 0) {
    SYSLOG(LOG_ERR, "Failed to remove section [%s] from %s" NLIBC_ERR_FMT, "Orange", paths::kKivoSmsConf,
           NLIBC_ERR_ARGS);
    return -1;
  }
  char server[64] = {};
  if (NLIBCFileGetSectionValue(sms.c_str(), "kivosms", "server", server, sizeof server) < 0) {
    SYSLOG(LOG_ERR, "Failed to get section value [%s] from %s in %s" NLIBC_ERR_FMT, "server", "kivosms",
           paths::kKivoSmsConf, NLIBC_ERR_ARGS);
    return -1;
  }
  if (strcmp(server, "Orange") != 0) return 0;
  const struct {
    const char* key;
    const char* value;
  } reset[] = {{"sms_enable", "no"}, {"server", "clickatell"}, {"user", ""}, {"passwd", ""}};
  for (const auto& kv : reset) {
    if (NLIBCFileSetSectionValue(sms.c_str(), "kivosms", kv.key, kv.value, "\t%s=\"%s\"\n") < 0) {
      SYSLOG(LOG_ERR, "Failed to set section value [%s] from %s in %s" NLIBC_ERR_FMT, kv.key, "kivosms",
             paths::kKivoSmsConf, NLIBC_ERR_ARGS);
      return -1;
    }
  }
  return 0;
}

int UpdateGuestNet(void) {
  // Only models with PCI Wi-Fi get a guest network. When both the gbr DHCP config and ifcfg-gbr
  // are already regular files, nothing is changed.
  if (NLIBCFileCheckKeyValue(Sys(paths::kDefaultsKivoinfo).c_str(), "support_pci_wifi", "yes", 0) != 1) return 0;
  const std::string dhcpConf = Sys(paths::kDhcpdGbrConf);
  const std::string ifcfgGbr = Sys(paths::kIfcfgGbr);
  if (NLIBCFileIsRegular(dhcpConf.c_str()) == 1 && NLIBCFileIsRegular(ifcfgGbr.c_str()) == 1) return 0;

  const std::string lbr0 = Sys(paths::kIfcfgLbr0);
  char addr[20] = {};
  char mask[20] = {};
  // A failed read empties the buffer, so the address check below rejects it and the function
  // returns 0.
  if (NLIBCFileGetKeyValue(lbr0.c_str(), "IPADDR", addr, sizeof addr, 0) < 1) {
    SYSLOG(LOG_ERR, "Failed to get key %s from file %s.", "IPADDR", paths::kIfcfgLbr0);
    addr[0] = '\0';
  }
  if (NLIBCFileGetKeyValue(lbr0.c_str(), "NETMASK", mask, sizeof mask, 0) < 1) {
    SYSLOG(LOG_ERR, "Failed to get key %s from file %s.", "NETMASK", paths::kIfcfgLbr0);
    mask[0] = '\0';
  }
  if (!NetIsIpAddr(addr) || !NetIsIpMask(mask)) return 0;

  int a[4], m[4];
  if (NetSepIp(addr, a) != 4 || NetSepIp(mask, m) != 4) {
    SYSLOG(LOG_ERR, "Failed to get dhcp config value of Guest Net");
    return 0;
  }
  const uint32_t A = AddressValue(a);
  const uint32_t M = AddressValue(m);
  // The guest subnet is the one right after the LAN's. It needs room for a gateway and at least
  // one client (prefix 1..30), and must not wrap past the end of the address space.
  if (M == 0 || ~M < 3 || ((A & M) - M) == 0) return 0;
  const uint32_t N = (A - M) & M;
  KIVO_DHCP_SERVER_CONF dhcp{};
  // 86400 seconds, one day.
  dhcp.leaseTime = 86400;
  snprintf(dhcp.szIfName, sizeof dhcp.szIfName, "%s", "gbr");
  snprintf(dhcp.szTag, sizeof dhcp.szTag, "%s", "gbr");
  AddressText(N + 2, dhcp.szStartIp);
  AddressText((N | ~M) - 1, dhcp.szEndIp);
  AddressText(N + 1, dhcp.szRouter);
  AddressText(N + 1, dhcp.szDns1);
  AddressText(M, dhcp.szNetmask);

  // The server is enabled only when gbr's info file has enable set exactly to "yes".
  char enable[8] = {};
  if (NLIBCFileGetKeyValue(Sys(paths::kDhcpdGbrInfo).c_str(), "enable", enable, sizeof enable, 0) > 0 &&
      strcmp(enable, "yes") == 0) {
    NetDhcpServerConfigSet(&dhcp, 1);
  } else {
    // The configuration is written, and the server left disabled.
    NetDhcpServerConfigSet(&dhcp, 1);
    NetDhcpServerConfigSet(&dhcp, 0);
  }

  // An existing ifcfg-gbr only gets its address and netmask updated. The bridge is created only
  // when that file is absent.
  if (steps::Exists(ifcfgGbr)) {
    if (NLIBCFileSetKeyValue(ifcfgGbr.c_str(), "IPADDR", dhcp.szRouter, "%s=%s\n") < 0)
      SYSLOG(LOG_ERR, "Failed to set key[%s] in [%s].", "IPADDR", paths::kIfcfgGbr);
    if (NLIBCFileSetKeyValue(ifcfgGbr.c_str(), "NETMASK", dhcp.szNetmask, "%s=%s\n") < 0)
      SYSLOG(LOG_ERR, "Failed to set key[%s] in [%s].", "NETMASK", paths::kIfcfgGbr);
    return 0;
  }
  // The gbr bridge gets a static address, the guest router address, and is not brought up at boot.
  KIVO_NET_ADDR address{};
  address.isStatic = 1;
  address.onBoot = 0;
  snprintf(address.szAddr, sizeof address.szAddr, "%s", dhcp.szRouter);
  snprintf(address.szNetmask, sizeof address.szNetmask, "%s", dhcp.szNetmask);
  KIVO_NET_IFACE iface{};
  iface.kind = KIVO_NET_IF_BRIDGE_LOCAL_LAN;
  snprintf(iface.szName, sizeof iface.szName, "%s", "gbr");
  snprintf(iface.szPeer, sizeof iface.szPeer, "%s", "gwlan");
  if (NetBridgeConfigSet(&address, &iface) < 0) SYSLOG(LOG_ERR, "Failed to set ifcfg-gbr");
  return 0;
}

int UpdateTftpFirewallService(void) {
  const std::string dir = Sys(paths::kServicesDir);
  // A failed mkdir is only logged; the service write below is still tried.
  if (!steps::Exists(dir) && mkdir(dir.c_str(), 0777) != 0) SYSLOG(LOG_ERR, "failed to mkdir %s", paths::kServicesDir);

  KIVO_SERVICE service{};
  snprintf(service.szFileName, sizeof service.szFileName, "%s", "kivo_tftpsys.sc");
  snprintf(service.szServiceName, sizeof service.szServiceName, "%s", "TFTP");
  service.isEnabled = 1;
  service.isFirewallService = 1;
  service.category = 4;
  service.version = 1;

  KIVO_SERVICE_CONF_PORT* ports = nullptr;
  // One UDP port range, 69 to 69, the standard TFTP port.
  if (ServiceComposePortInfo(&ports, 0, KIVO_SERVICE_PROTO_UDP, 69, 69) < 0) return -1;
  KIVO_SERVICE_CONF_SECTION values{};
  snprintf(values.szName, sizeof values.szName, "%s", "TFTP");
  snprintf(values.szTitle, sizeof values.szTitle, "%s", "TFTP");
  snprintf(values.szTitleKeyGroup, sizeof values.szTitleKeyGroup, "%s", "firewall");
  snprintf(values.szTitleKey, sizeof values.szTitleKey, "%s", "firewall_service_opt_tftp");
  snprintf(values.szDesc, sizeof values.szDesc, "%s", "TFTP");
  snprintf(values.szDescKeyGroup, sizeof values.szDescKeyGroup, "%s", "firewall");
  snprintf(values.szDescKey, sizeof values.szDescKey, "%s", "firewall_service_desc_tftp");
  values.portForward = 1;
  KIVO_SERVICE_CONF_SECTION* section = nullptr;
  // The ports are freed here only when the section can't be composed; on success only the section
  // is freed at the end.
  if (ServiceComposeSectionInfo(&section, &values, ports, nullptr) < 0) {
    ServiceConfPortFree(ports);
    return -1;
  }
  // Marks the service to be written out by ServiceConfSectionSet.
  service.isWriteRequested = 1;
  int ret = 0;
  if (ServiceConfSectionSet(&service, section) < 0) {
    SYSLOG(LOG_ERR, "set section fail! (%s, %s)\n", service.szFileName, strerror(errno));
    ret = -1;
  }
  ServiceConfSectionFree(section);
  return ret;
}

// Sets the openvpn down-root plugin in the client config files of the VPN directory. A missing
// directory or a failed file write is logged and still returns 0.
int UpdateOpenvpnPlugin(void) {
  const std::string dir = Sys(paths::kVpnClientOpenvpnDir);
  DIR* d = opendir(dir.c_str());
  if (!d) {
    SYSLOG(LOG_ERR, "Fail to open folder (%s) (%m)", paths::kVpnClientOpenvpnDir);
    return 0;
  }
  while (dirent* e = readdir(d)) {
    // The whole name is used: a path is never cut short to fit a buffer.
    const std::string path = dir + "/" + e->d_name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;  // links are not followed
    // Files named ovpn_*.conf get the plugin as a key value. Files starting with client_o get a
    // whole line beginning with "plugin" set instead.
    if (StartsWith(e->d_name, "ovpn_") && EndsWith(e->d_name, ".conf")) {
      if (NLIBCFileSetKeyValue(path.c_str(), "plugin", kPluginValue, nullptr) < 0)
        SYSLOG(LOG_ERR, "Failed to Set key %s to file %s.", "plugin", path.c_str());
    } else if (StartsWith(e->d_name, "client_o")) {
      if (NLIBCFileSetLine(path.c_str(), "plugin", (std::string("plugin ") + kPluginValue).c_str(), 0) < 0)
        SYSLOG(LOG_ERR, "Failed to Set line to file %s.", path.c_str());
    }
  }
  closedir(d);
  return 0;
}

}  // extern "C"
