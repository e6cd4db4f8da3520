// Name servers.
#include "netadmin/dns.h"

#include <arpa/inet.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "corelib/file_copy.h"
#include "corelib/nlibc_err.h"
#include "corelib/nlibc_exec.h"
#include "corelib/nlibc_file.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/root.h"

namespace {

// Both locks are non-blocking: the exclusive host lock guards rewriting resolv.conf, and the
// shared info lock guards reading pppoe_enable.
constexpr int kLockHostExclusive = NLIBC_LOCK_HOST | NLIBC_LOCK_EX | NLIBC_LOCK_NB;
constexpr int kLockInfoShared = NLIBC_LOCK_KIVOINFO | NLIBC_LOCK_SH | NLIBC_LOCK_NB;

bool IsAddress(const char* text) {
  unsigned char buf[sizeof(struct in6_addr)];
  // inet_pton writes the parsed address into buf, which is sized for IPv6 so either family fits; a
  // null or empty text is refused before parsing.
  return text && *text && (inet_pton(AF_INET, text, buf) == 1 || inet_pton(AF_INET6, text, buf) == 1);
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// A program that acts on the machine: in a sandbox only the sandbox's own copy may run.
bool MayRun(const char* program) {
  return !platform::InSandbox() || access(platform::SysPath(program).c_str(), X_OK) == 0;
}

bool PppoeEnabled() {
  char value[32] = "";
  // A lock failure reads as PPPoE being off.
  if (NLIBCFileLock(kLockInfoShared, 5) < 0) return false;
  const int got = NLIBCFileGetKeyValue(platform::SysPath(paths::kKivoinfo).c_str(), "pppoe_enable", value,
                                       sizeof value, 0);
  NLIBCFileUnlock(NLIBC_LOCK_KIVOINFO);
  // Only a positive result with the exact value "yes" counts as enabled.
  return got > 0 && std::strcmp(value, "yes") == 0;
}

// The file whose name-server lines should be in resolv.conf, or "" for none.
std::string DnsSource() {
  char mode[32] = "";
  const std::string info = platform::SysPath(paths::kKivoinfo);
  // Static mode wins outright: its file is used if present, and a missing static file gives ""
  // rather than falling through to PPPoE or DHCP.
  if (NLIBCFileGetKeyValue(info.c_str(), "dns_mode", mode, sizeof mode, 0) > 0 &&
      strcasecmp(mode, "static") == 0) {
    const std::string path = platform::SysPath(paths::kResolvConfStatic);
    return Exists(path) ? path : "";
  }
  const std::string pppoe = platform::SysPath(paths::kResolvConfPppoe);
  if (Exists(pppoe)) {
    const bool running = NLIBCProcIsAlive("adsl-connect") == 1;
    // When PPPoE is disabled but its client still runs, the client is stopped and the DHCP file is
    // considered instead; when PPPoE is enabled, its file is used only while the client runs.
    if (!PppoeEnabled()) {
      if (running && MayRun(paths::kAdslStop)) {
        if (NLIBCExec(paths::kAdslStop, nullptr, nullptr, nullptr, nullptr) != 0)
          SYSLOG(LOG_ERR, "adsl-stop failed");
      }
    } else if (running) {
      return pppoe;
    }
  }
  const std::string dhcp = platform::SysPath(paths::kResolvConfDhcp);
  if (!Exists(dhcp)) return "";
  // A DHCP file whose client is not running is stale, so it is deleted and no source is chosen.
  if (NLIBCProcIsAlive(paths::kDhcpcd) != 1) {
    unlink(dhcp.c_str());
    return "";
  }
  return dhcp;
}

int CopyResolvConf(const std::string& source) {
  const std::string resolv = platform::SysPath(paths::kResolvConf);
  // The source replaces resolv.conf whole (no shell, so no path ever becomes shell text): name
  // look-ups never find the file missing or cut off, and a failed copy leaves the old one.
  if (corelib::files::CopyFileOver(source.c_str(), resolv.c_str()) != 0) {
    SYSLOG(LOG_ERR, "copy %s form %s failed: %m", paths::kResolvConf, source.c_str());
    NLIBC_ERR_SET(0x3B00);
    return -1;
  }
  // The mode is forced to 0644 so every reader can open resolv.conf whatever mode the copy
  // produced.
  if (chmod(resolv.c_str(), 0644) != 0) {
    SYSLOG(LOG_ERR, "chmod %s failed: %m", paths::kResolvConf);
    NLIBC_ERR_SET(NLIBC_ERR_CHILD);
    return -1;
  }
  // The dynamic DNS daemon and the network services that read resolv.conf pick the new file
  // up on their next look-up; nothing on this system needs a reload signal.
  return 0;
}

}  // namespace

extern "C" {

int NetDnsSet(const char* szAddr) {
  if (!IsAddress(szAddr)) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  NLIBC_SZLIST* list = NLIBCSzListAlloc(512);
  if (!list) return -1;
  // The single address is wrapped in a one-entry list so it shares NetDnsListSet's write path; the
  // list is freed on every path.
  int ret = NLIBCSzListPush(&list, szAddr) < 0 ? -1 : NetDnsListSet(list);
  NLIBCSzListFree(list);
  return ret;
}

int NetDnsListSet(const NLIBC_SZLIST* pList) {
  if (!pList || pList->count <= 0) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  // Every entry is checked before anything is written, so one bad entry leaves the static file
  // untouched.
  for (int i = 0; i < pList->count; ++i) {
    if (!IsAddress(NLIBCSzListGet(pList, i))) {
      NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
      return -1;
    }
  }
  const std::string path = platform::SysPath(paths::kResolvConfStatic);
  std::string tmpl = path + ".XXXXXX";
  // mkstemp creates a unique file beside the target, so the rename below replaces the static file
  // in one step.
  const int fd = mkstemp(tmpl.data());
  if (fd < 0) {
    NLIBC_ERR_SET(NLIBC_ERR_OPEN);
    return -1;
  }
  FILE* f = fdopen(fd, "w");
  bool ok = f != nullptr;
  // The loop stops at the first failed write; two addresses give two lines of the form
  // "nameserver<TAB>address".
  for (int i = 0; ok && i < pList->count; ++i)
    ok = std::fprintf(f, "nameserver\t%s\n", NLIBCSzListGet(pList, i)) > 0;
  if (f) {
    // fflush and fclose are both checked because buffered write errors may only surface there.
    ok = std::fflush(f) == 0 && ok;
    fchmod(fileno(f), 0644);
    ok = std::fclose(f) == 0 && ok;
  } else {
    close(fd);
  }
  // On any failure the temporary file is removed and the previous static file stays.
  if (!ok || std::rename(tmpl.c_str(), path.c_str()) != 0) {
    unlink(tmpl.c_str());
    NLIBC_ERR_SET(0x2800);
    return -1;
  }
  // Setting the mode runs NetDnsUpdate, which copies this new file into resolv.conf and then
  // deletes it.
  return NetDnsModeSet("static");
}

int NetDnsModeSet(const char* szMode) {
  if (!szMode) {
    SYSLOG(LOG_ERR, "Invaild Argument (%s)=[%d]\n", "((void *)0) != szMode", 0);
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  if (std::strcmp(szMode, "static") != 0 && std::strcmp(szMode, "auto") != 0) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  // The mode is stored before the update, so a failed update still leaves the new mode recorded.
  if (NLIBCINFOSetKeyValue("dns_mode", szMode) < 0) return -1;
  return NetDnsUpdate();
}

int NetDnsUpdate(void) {
  const std::string source = DnsSource();
  int ret = 0;
  const std::string resolv = platform::SysPath(paths::kResolvConf);
  // diff exits 0 when the files match, so resolv.conf is rewritten only when it differs; an empty
  // source leaves it as it is.
  if (!source.empty() && NLIBCExec(paths::kDiff, source.c_str(), resolv.c_str(), nullptr, nullptr) != 0) {
    if (NLIBCFileLock(kLockHostExclusive, 5) < 0) {
      SYSLOG(LOG_ERR, "NLIBCFileLock failed." NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
      ret = -1;
    } else {
      ret = CopyResolvConf(source);
      // The copy's error record is saved and restored around the unlock, so the caller sees the
      // copy's error rather than anything the unlock sets.
      const int err = NLIBCErrGet();
      const char* file = NLIBCErrGetFile();
      const int line = NLIBCErrGetLine();
      NLIBCFileUnlock(NLIBC_LOCK_HOST);
      NLIBCErrSet(err, file, line);
    }
  }
  // This runs on every path, including a failed lock or a failed copy.
  unlink(platform::SysPath(paths::kResolvConfStatic).c_str());
  return ret;
}

}  // extern "C"
