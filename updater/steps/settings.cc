// System settings steps.
#include "steps/settings.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "corelib/nlibc_err.h"
#include "corelib/nlibc_file.h"
#include "corelib/nlibc_list.h"
#include "kivocrontab.h"
#include "netadmin/dns.h"
#include "netadmin/nss.h"
#include "netadmin/ntp.h"
#include "netadmin/zone.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "records/kivo_share.h"
#include "stepio.h"

namespace {

// Line format for keys written back to kivoinfo: the key, then the value in double quotes, one
// line per key.
constexpr char kInfoFormat[] = "%s=\"%s\"\n";

// Rebuilt on each call, so every helper below works on the same mapped kivoinfo.conf.
std::string Info() { return steps::Sys(paths::kKivoinfo); }

// The value of a key of kivoinfo.conf (32-byte buffer, as the steps always read them).
bool InfoGet(const char* key, char (&value)[32]) {
  // Cleared first, so a missing key or a failed read leaves an empty string rather than stack
  // bytes.
  value[0] = '\0';
  // Only a positive return counts as found; a return of 0 or below gives false.
  return NLIBCFileGetKeyValue(Info().c_str(), key, value, sizeof value, 0) > 0;
}

bool InfoSet(const char* key, const char* value) {
  return NLIBCFileSetKeyValue(Info().c_str(), key, value, kInfoFormat) > 0;
}

// True only for the exact lowercase "yes". A missing key, a failed read or any other value, such
// as "Yes", gives false.
bool InfoIsYes(const char* key) {
  char value[32];
  return InfoGet(key, value) && std::strcmp(value, "yes") == 0;
}

}  // namespace

extern "C" {

// Reads the stored time zone and applies it again through KIVOZoneSet. Returns 0, or -1 when a
// read, the allocation or the set fails.
int UpdateZoneInfo(void) {
  char small[256] = "";
  int needed = 0;
  std::unique_ptr<char, decltype(&std::free)> big(nullptr, &std::free);
  const char* zone = small;
  // The first try uses a 256-byte stack buffer; KIVOZoneGet reports the size it needs in `needed`.
  if (KIVOZoneGet(small, sizeof small, &needed) < 0) {
    // Only "buffer too small" leads to a retry; any other error ends the step.
    if (NLIBCErrGet() != NLIBC_ERR_BUFFER_SMALL) {
      SYSLOG(LOG_ERR, "get timezone failed");
      return -1;
    }
    // Allocated with the reported size and freed by the unique_ptr on every return path.
    big.reset(static_cast<char*>(std::calloc(1, static_cast<size_t>(needed))));
    if (!big) return -1;
    if (KIVOZoneGet(big.get(), needed, &needed) < 0) {
      SYSLOG(LOG_ERR, "get timezone failed");
      return -1;
    }
    zone = big.get();
  }
  platform::Log(LOG_WARNING, "update zoneinfo: %s", zone);
  if (KIVOZoneSet(zone) < 0) {
    SYSLOG(LOG_ERR, "set timezone failed");
    return -1;
  }
  return 0;
}

// Renames the kivoinfo key run_ntpdate to run_ntpd and keeps its value. A missing run_ntpdate
// changes nothing and returns 0. The set and the removal are both tried even when one fails, and
// either failure gives -1.
int UpdateNtpToNtpd(void) {
  char value[32];
  if (!InfoGet("run_ntpdate", value)) {
    SYSLOG(LOG_ERR, "Failed to get run_ntpdate in /etc/kivoinfo.conf." NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
    return 0;
  }
  int ret = 0;
  if (!InfoSet("run_ntpd", value)) {
    SYSLOG(LOG_ERR, "Failed to add run_ntpd in /etc/kivoinfo.conf." NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
    ret = -1;
  }
  if (NLIBCFileRemoveKey(Info().c_str(), "run_ntpdate") < 0) {
    SYSLOG(LOG_ERR, "Failed to remove run_ntpdate in /etc/kivoinfo.conf." NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
    ret = -1;
  }
  SYSLOG(LOG_ERR, "updater: %s, err=%d", "UpdateNtpToNtpd", ret);
  return ret;
}

// Renames run_ntpd to run_ntp_client in the same way. A missing run_ntpd is only logged, and the
// step goes on. run_ntp_server is then set to "no" in every case; a failure of that set returns -1
// at once.
int UpdateNtpdToNtpClient(void) {
  char value[32];
  int ret = 0;
  if (!InfoGet("run_ntpd", value)) {
    SYSLOG(LOG_ERR, "Failed to get run_ntpd in /etc/kivoinfo.conf. " NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
  } else {
    if (!InfoSet("run_ntp_client", value)) {
      SYSLOG(LOG_ERR, "Failed to add run_ntp_client in /etc/kivoinfo.conf. " NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
      ret = -1;
    }
    if (NLIBCFileRemoveKey(Info().c_str(), "run_ntpd") < 0) {
      SYSLOG(LOG_ERR, "Failed to remove run_ntpd in /etc/kivoinfo.conf. " NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
      ret = -1;
    }
  }
  if (!InfoSet("run_ntp_server", "no")) {
    SYSLOG(LOG_ERR, "Failed to add run_ntp_server in /etc/kivoinfo.conf. " NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
    return -1;
  }
  return ret;
}

// Drops the ntpdate crontab entry and the logfile, fudge and driftfile lines. It then replaces all
// server lines with a single preferred line and removes the pool include and its file. Failures
// are only logged, and the step always returns 0.
int UpdateNtpConf(void) {
  if (KIVOCrontabUpdate("/usr/sbin/ntpdate", nullptr, 1) < 0) {
    SYSLOG(LOG_ERR, "Failed to remove ntpdate in /etc/crontab." NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
  }
  const std::string conf = steps::Sys(paths::kNtpConf);
  // Without a regular ntp.conf, only the crontab entry is handled.
  if (!NLIBCFileIsRegular(conf.c_str())) return 0;
  if (NtpConfLineUpdate("logfile", nullptr) < 0) {
    SYSLOG(LOG_ERR, "Failed to remove logfile in /etc/ntp.conf." NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
  }
  if (NtpConfLineUpdate("fudge", nullptr) < 0) {
    SYSLOG(LOG_ERR, "Failed to remove fudge in /etc/ntp.conf." NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
  }
  if (NtpConfLineUpdate("driftfile", nullptr) < 0) {
    SYSLOG(LOG_ERR, "Failed to remove driftfile in /etc/ntp.conf." NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
  }
  char prefer[128] = "";
  char server[128] = "";
  const int hasPrefer = NLIBCFileGetLine(conf.c_str(), "prefer", prefer, sizeof prefer, 0);
  if (hasPrefer < 0) {
    SYSLOG(LOG_ERR, "Failed to get prefer line in /etc/ntp.conf." NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
    prefer[0] = '\0';
  } else if (hasPrefer == 0) {
    const int hasServer = NLIBCFileGetLine(conf.c_str(), "server", server, sizeof server, 0);
    if (hasServer < 0) {
      SYSLOG(LOG_ERR, "Failed to get server line in /etc/ntp.conf." NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
    } else if (hasServer > 0) {
      std::snprintf(prefer, sizeof prefer, "%s prefer", server);
    } else {
      std::snprintf(prefer, sizeof prefer, "%s", "server 127.127.1.0 prefer");
    }
  }
  // Each call removes server lines until a call reports 0 (none left) or an error. The preferred
  // text was saved above so that it can be written back afterwards.
  for (;;) {
    const int removed = NLIBCFileSetLine(conf.c_str(), "server", nullptr, 0);
    if (removed < 0) {
      SYSLOG(LOG_ERR, "Failed to remove server line in /etc/ntp.conf." NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
    }
    if (removed <= 0) break;
  }
  // An empty preferred line (its read failed) is not written as an empty line.
  if (prefer[0] && NtpConfLineUpdate("prefer", prefer) < 0) {
    SYSLOG(LOG_ERR, "Failed to insert prefer server in /etc/ntp.conf." NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
  }
  // The pool file is deleted only once its include line is gone.
  if (NtpConfLineUpdate("includefile /etc/ntp.conf.pool", nullptr) < 0) {
    SYSLOG(LOG_ERR, "Failed to remove includefile /etc/ntp.conf.pool");
  } else {
    std::remove(steps::Sys(paths::kNtpConfPool).c_str());
  }
  return 0;
}

// Enables LDAP in nsswitch when ldapbinded is "yes", otherwise winbind when domainjoined is "yes".
// LDAP wins when both are "yes". When neither is "yes", nothing changes and the step returns 0.
int UpdateNsswitch(void) {
  if (InfoIsYes("ldapbinded")) {
    if (NssLdapSet(1) < 0) {
      SYSLOG(LOG_ERR, "Failed to set ldap to [%s]", paths::kNsswitchConf);
      return -1;
    }
  } else if (InfoIsYes("domainjoined")) {
    if (NssWinbindSet(1) < 0) {
      SYSLOG(LOG_ERR, "Failed to set winbind to [%s]", paths::kNsswitchConf);
      return -1;
    }
  }
  return 0;
}

// Applies a stored domain_dns through NetDnsSet and then removes the key in all cases. Returns -1
// only when NetDnsSet fails.
int UpdateDomainDns(void) {
  char value[32];
  int ret = 0;
  if (InfoGet("domain_dns", value)) ret = NetDnsSet(value) < 0 ? -1 : 0;
  NLIBCFileRemoveKey(Info().c_str(), "domain_dns");
  return ret;
}

// Turns the global cifs_recycle_bin_enabled flag into per-share settings. When the flag is "yes",
// the recycle bin is enabled on "home" and then on each enumerated share, stopping at the first
// failure. The flag is removed when it is not "yes", or once every share has succeeded; a failed
// run keeps the flag.
int ShareRecycleBinUpgrade(void) {
  if (!InfoIsYes("cifs_recycle_bin_enabled")) {
    NLIBCFileRemoveKey(Info().c_str(), "cifs_recycle_bin_enabled");
    return 0;
  }
  NLIBC_SZLIST* list = NLIBCSzListAlloc(1024);
  if (!list) return -1;
  int ret = KIVOShareEnum(&list, KIVO_SHARE_TYPE_ALL) < 0 ? -1 : 0;
  if (ret == 0 && KIVOShareRecycleStatusSet("home", 1) < 0) ret = -1;
  for (int i = 0; ret == 0 && i < list->count; ++i) {
    if (KIVOShareRecycleStatusSet(NLIBCSzListGet(list, i), 1) < 0) ret = -1;
  }
  NLIBCSzListFree(list);
  if (ret == 0) NLIBCFileRemoveKey(Info().c_str(), "cifs_recycle_bin_enabled");
  return ret;
}

int UpdateRecycleBinConf(void) {
  if (ShareRecycleBinUpgrade() < 0) {
    SYSLOG(LOG_ERR, "Upgrade recycle bin conf failed. " NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
    return -1;
  }
  return 0;
}

int UpdateWarningPercent(void) {
  // usb takes sdcard's value, sdcard takes esata's, esata takes usb's old one.
  const char* groups[2][3] = {
      {"usb_disk_warning_percent", "sdcard_warning_percent", "esata_disk_warning_percent"},
      {"usb_partition_warning_percent", "sdcard_partition_warning_percent",
       "esata_partition_warning_percent"}};
  // Groups are handled in order. For example, usb=80, sdcard=90, esata=70 become usb=90,
  // sdcard=70, esata=80. A failure returns -1 and leaves earlier groups already rotated.
  for (const auto& g : groups) {
    char usb[32], sdcard[32], esata[32];
    // usb and sdcard are both read before usb is overwritten, because usb's old value is carried
    // to esata at the end.
    const char* missing = !InfoGet(g[0], usb) ? g[0] : !InfoGet(g[1], sdcard) ? g[1] : nullptr;
    if (missing) {
      SYSLOG(LOG_ERR, "Failed to get key %s from file %s.", missing, paths::kKivoinfo);
      return -1;
    }
    if (!InfoSet(g[0], sdcard)) {
      SYSLOG(LOG_ERR, "Failed to Set key %s to file %s.", g[0], paths::kKivoinfo);
      return -1;
    }
    if (!InfoGet(g[2], esata)) {
      SYSLOG(LOG_ERR, "Failed to get key %s from file %s.", g[2], paths::kKivoinfo);
      return -1;
    }
    for (const auto& [key, value] : {std::pair{g[1], esata}, std::pair{g[2], usb}}) {
      if (!InfoSet(key, value)) {
        SYSLOG(LOG_ERR, "Failed to Set key %s to file %s.", key, paths::kKivoinfo);
        return -1;
      }
    }
  }
  return 0;
}

// Writes nfsv4_enable="yes" only when the file is regular and the key is absent, meaning a
// buffer-less read returns 0. An existing value is never changed, and a failed set is logged while
// the step still returns 0.
int UpdateNfsV4Enable(void) {
  const std::string conf = steps::Sys(paths::kNfsConf);
  if (!NLIBCFileIsRegular(conf.c_str())) return 0;
  if (NLIBCFileGetKeyValue(conf.c_str(), "nfsv4_enable", nullptr, 0, 0) != 0) return 0;
  if (NLIBCFileSetKeyValue(conf.c_str(), "nfsv4_enable", "yes", nullptr) < 0) {
    SYSLOG(LOG_ERR, "NLIBCFileSetKeyValue fail szFile=[%s], szKey=[%s], kivoerr=[0x%04X]", paths::kNfsConf,
           "nfsv4_enable", NLIBCErrGet());
  }
  return 0;
}

}  // extern "C"
