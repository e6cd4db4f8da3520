// Start-up repairs: settings that depend on the model rather than on the build.
#include "steps/startup.h"

#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "corelib/nlibc_err.h"
#include "corelib/nlibc_exec.h"
#include "corelib/nlibc_file.h"
#include "corelib/nlibc_list.h"
#include "corelib/nlibc_section.h"
#include "netadmin/wins.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "stepio.h"

using steps::Sys;
using steps::SysFmt;

namespace {

// Quoted key="value" line format used for the writes to kivoinfo below.
constexpr char kQuotedLine[] = "%s=\"%s\"\n";

// Deleters that make the corelib hash and list free themselves on every return path.
struct HashFree {
  void operator()(NLIBC_SZHASH* h) const { NLIBCSzHashFree(h); }
};
struct ListFree {
  void operator()(NLIBC_SZLIST* l) const { NLIBCSzListFree(l); }
};
using Hash = std::unique_ptr<NLIBC_SZHASH, HashFree>;
using List = std::unique_ptr<NLIBC_SZLIST, ListFree>;

// Drops "max protocol" from the [global] section of one smb.conf; 0 or -1.
int RemoveMaxProtocol(const std::string& file) {
  // Returns 0 when "max protocol" is absent or was removed, and -1 when the section cannot be read
  // or written back.
  Hash hash(NLIBCSzHashAlloc(1024));
  if (!hash) {
    SYSLOG(LOG_ERR, "Failed to alloc hash, (%m)" NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
    return -1;
  }
  // NLIBCFileGetSection takes the hash pointer by address. Ownership is released for the call and
  // taken back right after it, whatever it returns, so the free still runs.
  NLIBC_SZHASH* raw = hash.release();
  int keys = NLIBCFileGetSection(file.c_str(), "global", &raw);
  hash.reset(raw);
  // A missing or empty [global] section counts as a failure.
  if (keys <= 0) {
    SYSLOG(LOG_ERR, "NLIBCFileGetSection(%s, %s) fail (%m)" NLIBC_ERR_FMT, file.c_str(), "global", NLIBC_ERR_ARGS);
    return -1;
  }
  if (!NLIBCSzHashGetValue(hash.get(), "max protocol")) return 0;
  NLIBCSzHashRemoveKey(hash.get(), "max protocol");
  // Written back as one tab-indented key=value per line; only a return of 1 counts as success.
  if (NLIBCFileSetSection(file.c_str(), "global", "global", hash.get(), "\t%s=%s\n") != 1) {
    SYSLOG(LOG_ERR, "NLIBCFileSetSection(%s, %s) fail (%m)" NLIBC_ERR_FMT, file.c_str(), "global", NLIBC_ERR_ARGS);
    return -1;
  }
  return 0;
}

// A host name that the hostname tool would take as an option, or that is empty.
bool UsableHostname(const char* name) { return name[0] != '\0' && name[0] != '-'; }

}  // namespace

extern "C" {

// Sets configured="no" unless either install marker exists; the markers are looked up under the
// mapped root.
int MigrateSetConfigureToNo(void) {
  if (steps::Exists(Sys(paths::kWebinstMarker)) || steps::Exists(Sys(paths::kGrinstMarker))) return 0;
  if (NLIBCINFOSetKeyValue("configured", "no") < 0) {
    SYSLOG(LOG_ERR, "[%s] Failed to set 'configured' of /etc/kivoinfo.conf to no", __func__);
    return -1;
  }
  SYSLOG(LOG_ERR, "[%s] Success to set 'configured' of /etc/kivoinfo.conf to no", __func__);
  return 0;
}

// Copies maxlanport from the defaults kivoinfo into the live one. A missing default (a return
// below 1) gives -1 and leaves the live file untouched.
int MigrateCheckInfoMaxLanPort(void) {
  char value[32] = {};
  int ret = -1;
  if (NLIBCFileGetKeyValue(Sys(paths::kDefaultsKivoinfo).c_str(), "maxlanport", value, sizeof value, 0) < 1) {
    SYSLOG(LOG_ERR, "[%s] failed to get maxlanport from /etc.defaults/kivoinfo.conf errno=" NLIBC_ERR_FMT, __func__,
           NLIBC_ERR_ARGS);
  } else if (NLIBCFileSetKeyValue(Sys(paths::kKivoinfo).c_str(), "maxlanport", value, kQuotedLine) < 0) {
    SYSLOG(LOG_ERR, "[%s] failed to set maxlanport(%s) into /etc/kivoinfo.conf errno=" NLIBC_ERR_FMT, __func__, value,
           NLIBC_ERR_ARGS);
  } else {
    ret = 0;
  }
  SYSLOG(LOG_ERR, "[%s] %s !", __func__, ret == 0 ? "Success" : "Failed");
  return ret;
}

int MigrateCheckDomainConf(void) {
  const std::string defaults = Sys(paths::kDefaultsKivoinfo);
  // Returns 1 when the key holds "yes", as MigrateCheckPciWifi also reads it. Only 0 counts as
  // unsupported, so an error return makes the step skip.
  auto supported = [&] { return NLIBCFileCheckKeyValue(defaults.c_str(), "supportdomain", "yes", 0); };
  auto enabled = [] {
    char name[256] = {};
    int isDomain = 0;
    // A failed query counts as not joined, so the step skips.
    if (WINIQuery1(name, sizeof name, &isDomain, nullptr) < 0) {
      SYSLOG(LOG_ERR, "Failed to WINIQuery1." NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
      return 0;
    }
    return isDomain;
  };
  // Domain settings are cleared only on a model without domain support that is still joined; it is
  // rejoined to a workgroup named "WorkGroup".
  if (!(supported() == 0 && enabled() != 0)) {
    SYSLOG(LOG_ERR, "[%s] Skip removing domain config (is_support: %d, is_enabled: %d)", __func__, supported(),
           enabled());
    return 0;
  }
  KIVO_WIN_JOIN request{};
  request.joinKind = KIVO_WIN_JOIN_WORKGROUP;
  request.flag = 1;
  snprintf(request.szWorkgroup, sizeof request.szWorkgroup, "%s", "WorkGroup");
  if (KIVOWinJoin1(&request) < 0) {
    SYSLOG(LOG_ERR, "Failed to clear domain info, errno=" NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
    SYSLOG(LOG_ERR, "[%s] %s to removing config of domain", __func__, "Failed");
    return -1;
  }
  if (WinDomainJoinedSet(0) < 0) SYSLOG(LOG_ERR, "set domain config fail, errno=" NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
  // enableduserhome is set to "no" only when the lock is taken; otherwise it is left as is and the
  // step still returns 0.
  if (NLIBCFileLock(0x806, 5) == 0) {
    NLIBCFileSetKeyValue(Sys(paths::kKivoinfo).c_str(), "enableduserhome", "no", kQuotedLine);
    NLIBCFileUnlock(0x800);
  }
  SYSLOG(LOG_ERR, "[%s] %s to removing config of domain", __func__, "Success");
  return 0;
}

// Unless the defaults say support_pci_wifi="yes", this deletes the wlan0, lbr0 and br0 interface
// configs and removes BRIDGE from eth0. It also deletes the wireless info and the DHCP and hostapd
// files. unlink results are ignored, so files that are already missing do no harm.
int MigrateCheckPciWifi(void) {
  if (NLIBCFileCheckKeyValue(Sys(paths::kDefaultsKivoinfo).c_str(), "support_pci_wifi", "yes", 0) == 1) return 0;
  for (const char* nic : {"wlan0", "lbr0", "br0"}) unlink(SysFmt(paths::kIfcfgPattern, nic).c_str());
  NLIBCFileRemoveKey(SysFmt(paths::kIfcfgPattern, "eth0").c_str(), "BRIDGE");
  unlink(Sys(paths::kPciWirelessInfo).c_str());
  unlink(SysFmt(paths::kDhcpdInfoPattern, "lbr0", "lbr0").c_str());
  unlink(SysFmt(paths::kDhcpdConfPattern, "lbr0", "lbr0").c_str());
  unlink(SysFmt(paths::kHostapdInfoPattern, "wlan0").c_str());
  unlink(SysFmt(paths::kHostapdConfPattern, "wlan0").c_str());
  return 0;
}

int MigrateCheckSataDeepSleep(void) {
  char value[8] = {};
  // Only a read that returns 0, meaning the key is absent from the defaults, goes on to remove
  // both deep-sleep keys.
  if (NLIBCFileGetKeyValue(Sys(paths::kDefaultsKivoinfo).c_str(), "sata_deep_sleep_en", value, sizeof value, 0) != 0)
    return 0;
  const std::string info = Sys(paths::kKivoinfo);
  if (NLIBCFileRemoveKey(info.c_str(), "sata_deep_sleep_en") < 0)
    SYSLOG(LOG_ERR, "Failed to NLIBCFiIleRemoveKey: %s", "sata_deep_sleep_en");
  if (NLIBCFileRemoveKey(info.c_str(), "satadeepsleeptimer") < 0)
    SYSLOG(LOG_ERR, "Failed to NLIBCFileRemoveKey: %s", "satadeepsleeptimer");
  return 0;
}

int MigrateCheckSmbMaxProtocol(void) {
  // Both files are always handled, whatever happens to the first.
  int defaults = RemoveMaxProtocol(Sys(paths::kDefaultsSmbConf));
  int live = RemoveMaxProtocol(Sys(paths::kSmbConf));
  return defaults < 0 || live < 0 ? -1 : 0;
}

// Drops NICs that WinsNicCheck rejects from the comma-separated registered list. For example,
// "eth0,eth1" with eth1 rejected becomes "eth0". If none are left, the list is emptied; if none
// were dropped, nothing is written.
int MigrateCheckRegisterNic(void) {
  List list(NLIBCSzListAlloc(1024));
  // A 100-byte buffer for the join. NLIBCSzListJoin gets it by address together with its size, and
  // the pointer left behind is owned again whatever the call returns.
  std::unique_ptr<char, decltype(&free)> joined(static_cast<char*>(calloc(100, 1)), &free);
  auto conf = std::make_unique<KIVO_WINS_ADV_CONF>();
  if (!list || !joined || WinsAdvConfGet(conf.get()) < 0) return -1;
  if (conf->szRegisterNic[0] == '\0') return 0;

  NLIBC_SZLIST* raw = list.release();
  int split = NLIBCStrSep(conf->szRegisterNic, ",", &raw);
  list.reset(raw);
  if (split < 0) return -1;
  const int before = list->count;
  const int left = WinsNicCheck(list.get());
  if (left < 0) return -1;
  // The count after the check equals the count before it, so nothing was dropped.
  if (left == before) return 0;

  if (left == 0) {
    conf->szRegisterNic[0] = '\0';
  } else {
    char* buf = joined.release();
    int size = 100;
    int needed = NLIBCSzListJoin(list.get(), ",", &buf, &size);
    joined.reset(buf);
    if (needed < 0) return -1;
    snprintf(conf->szRegisterNic, sizeof conf->szRegisterNic, "%s", joined.get());
  }
  return WinsAdvConfSet(conf.get(), KIVO_WINS_ADV_GROUP_DOMAIN) < 0 ? -1 : 0;
}

int MigrateTruncateDpkgStatus(void) {
  const std::string path = Sys(paths::kDpkgStatus);
  // Emptied at every boot: a file that is empty already keeps its mtime.
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) return 0;
  // Mode "w" truncates the file to zero length, creating it when missing.
  FILE* f = fopen(path.c_str(), "w");
  if (!f) {
    SYSLOG(LOG_ERR, "Failed to truncate the file [%s] [%m]", paths::kDpkgStatus);
    return -1;
  }
  fclose(f);
  return 0;
}

// Copies HOSTNAME from the sysconfig network file into /etc/hostname and applies it with the
// hostname tool.
int UpdateHostname(void) {
  char name[128] = {};
  if (NLIBCFileGetKeyValue(Sys(paths::kSysconfigNetwork).c_str(), "HOSTNAME", name, sizeof name, 0) < 1) {
    SYSLOG(LOG_ERR, "failed to get HOSTNAME from %s" NLIBC_ERR_FMT, paths::kSysconfigNetwork, NLIBC_ERR_ARGS);
    return -1;
  }
  // The name reaches /bin/hostname as an argument: one that starts with "-" would be an option.
  if (!UsableHostname(name)) {
    SYSLOG(LOG_ERR, "invalid HOSTNAME [%s] in %s", name, paths::kSysconfigNetwork);
    return -1;
  }
  // A failed write stops the step before the running host name changes.
  if (steps::WriteWhole(Sys(paths::kEtcHostname), std::string(name) + "\n") != 0) {
    SYSLOG(LOG_ERR, "failed to write /etc/hostname [%m]");
    return -1;
  }
  if (NLIBCExec(steps::MachineTool(paths::kHostnameTool).c_str(), name, nullptr, nullptr, nullptr) < 0) {
    SYSLOG(LOG_ERR, "failed to exec /bin/hostname %s" NLIBC_ERR_FMT, name, NLIBC_ERR_ARGS);
    return -1;
  }
  const std::string initctl = steps::MachineTool(paths::kInitctl);
  const std::string syslogng = Sys(paths::kSyslogNg);
  // The syslog-ng reload is optional: without either program, or when the reload fails, the step
  // still returns 0.
  if (access(initctl.c_str(), X_OK) == 0 && access(syslogng.c_str(), X_OK) == 0)
    NLIBCExec(initctl.c_str(), "reload", "syslog-ng", nullptr, nullptr);
  return 0;
}

}  // extern "C"
