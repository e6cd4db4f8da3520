// The time zone.
#include "netadmin/zone.h"

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <string_view>

#include "corelib/file_copy.h"
#include "corelib/nlibc_err.h"
#include "corelib/nlibc_file.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/root.h"

namespace {

constexpr int kLockInfoShared = NLIBC_LOCK_KIVOINFO | NLIBC_LOCK_SH | NLIBC_LOCK_NB;
constexpr int kLockInfoExclusive = NLIBC_LOCK_KIVOINFO | NLIBC_LOCK_EX | NLIBC_LOCK_NB;
constexpr int kErrSystem = 0x8000;

// A zone name stays inside the zone folder: no absolute name and no ".." component.
bool IsPlainZoneName(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t slash = name.find('/', start);
    if (slash == std::string_view::npos) slash = name.size();
    if (name.substr(start, slash - start) == "..") return false;
    start = slash + 1;
  }
  return true;
}

// The zone is set again at every boot: files that already hold what would be written keep
// their inode and mtime, and cost no rewrite or fsync. Anything that cannot be read is rewritten.
bool Holds(const std::string& path, std::string_view text) {
  return corelib::files::FileHolds(path.c_str(), text);
}

// Replaces `path` by `text` whole, logging (only) what fails.
void WriteLogged(const std::string& path, const std::string& text) {
  if (Holds(path, text)) return;
  using corelib::files::WriteFailure;
  WriteFailure failed = WriteFailure::kNone;
  if (corelib::files::WriteFileOver(path.c_str(), text, 0666, &failed) == 0) return;
  switch (failed) {
    case WriteFailure::kCreate:
      FUNCLOG(LOG_ERR, "fopen %s failed", path.c_str());
      break;
    case WriteFailure::kSync:
      FUNCLOG(LOG_ERR, "fsync failed");
      break;
    case WriteFailure::kClose:
      FUNCLOG(LOG_ERR, "fclose failed");
      break;
    case WriteFailure::kRename:
      FUNCLOG(LOG_ERR, "rename %s failed", path.c_str());
      break;
    case WriteFailure::kNone:
    case WriteFailure::kWrite:
      FUNCLOG(LOG_ERR, "fflush failed");
      break;
  }
}

// The kernel's time zone. In a sandbox the host's kernel is left alone: the request is
// recorded in the sandbox, where tests and the demo can see it.
int SetKernelZone(int minutesWest) {
  if (platform::InSandbox()) {
    const std::string path = platform::SysPath(paths::kKernelTimezone);
    const std::string dir = path.substr(0, path.rfind('/'));
    mkdir(dir.c_str(), 0755);
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return -1;
    std::fprintf(f, "%d\n", minutesWest);
    return std::fclose(f) == 0 ? 0 : -1;
  }
  struct timezone tz = {minutesWest, 0};
  return settimeofday(nullptr, &tz);
}

int ZoneSetLocked(const char* szZone) {
  const std::string zone = std::strcmp(szZone, "Kwajalein") == 0 ? "Fiji" : szZone;
  const std::string zoneFile = std::string(paths::kZoneInfoDir) + zone;
  const std::string zonePath = platform::SysPath(zoneFile);
  struct stat st;
  if (!IsPlainZoneName(zone) || stat(zonePath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    FUNCLOG(LOG_ERR, "stat [%s] failed", zoneFile.c_str());
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  // The zone file replaces /etc/localtime whole (no shell, so the name is never shell text):
  // a failed copy leaves the old zone in effect, never an empty or cut-off one.
  const std::string localtime = platform::SysPath(paths::kLocaltime);
  if (!corelib::files::SameContent(zonePath.c_str(), localtime.c_str()) &&
      corelib::files::CopyFileOver(zonePath.c_str(), localtime.c_str()) != 0) {
    FUNCLOG(LOG_ERR, "call system[/bin/cp -f \"%s\" \"/etc/localtime\"] failed", zoneFile.c_str());
    NLIBC_ERR_SET(kErrSystem);
    return -1;
  }
  const std::string info = platform::SysPath(paths::kKivoinfo);
  if (NLIBCFileSetKeyValue(info.c_str(), "timezone", zone.c_str(), "%s=\"%s\"\n") < 0) {
    FUNCLOG(LOG_ERR, "set key value failed for timezone [%s]", zone.c_str());
  }
  char shortZone[80] = "";
  const std::string tzlist = platform::SysPath(paths::kZoneList);
  if (NLIBCFileGetKeyValue(tzlist.c_str(), zone.c_str(), shortZone, sizeof shortZone, 0) > 0) {
    WriteLogged(platform::SysPath(paths::kEtcTZ), std::string(shortZone) + "\n");
  } else {
    platform::Log(LOG_ERR, "%s (%d) Failed to get the short zone [%s] from [%s]", __FILE_NAME__, __LINE__,
                  zone.c_str(), paths::kZoneList);
  }
  // `daylight` is that of the zone in effect before this call, as the clock file always had.
  const std::string clockText =
      "ZONE=Timezone/" + zone + (daylight == 1 ? "\nUTC=true\nARC=false\n" : "\nUTC=false\nARC=false\n");
  if (Holds(platform::SysPath(paths::kSysconfigClock), clockText)) {
    tzset();
    if (SetKernelZone(static_cast<int>(timezone / 60)) != 0) FUNCLOG(LOG_ERR, "settimeofday failed");
    return 1;
  }
  const std::string clockTmp = platform::SysPath(paths::kSysconfigClockTmp);
  FILE* f = std::fopen(clockTmp.c_str(), "w");
  if (!f) {
    FUNCLOG(LOG_ERR, "fopen SZF_CLOCK_TMP failed");
    return -1;
  }
  std::fprintf(
      f,
      daylight == 1 ? "ZONE=Timezone/%s\nUTC=true\nARC=false\n" : "ZONE=Timezone/%s\nUTC=false\nARC=false\n",
      zone.c_str());
  const char* failed = nullptr;
  if (std::fflush(f) != 0) failed = "fflush failed";
  if (!failed && fsync(fileno(f)) != 0) failed = "fsync failed";
  if (std::fclose(f) != 0 && !failed) failed = "fclose failed";
  if (failed) {
    FUNCLOG(LOG_ERR, "%s", failed);
    NLIBC_ERR_SET(NLIBC_ERR_WRITE);
    unlink(clockTmp.c_str());
    return -1;
  }
  if (std::rename(clockTmp.c_str(), platform::SysPath(paths::kSysconfigClock).c_str()) != 0) {
    NLIBC_ERR_SET(0x2800);
    unlink(clockTmp.c_str());
    return -1;
  }
  tzset();
  if (SetKernelZone(static_cast<int>(timezone / 60)) != 0) FUNCLOG(LOG_ERR, "settimeofday failed");
  return 1;
}

}  // namespace

extern "C" {

int KIVOZoneGet(char* szZone, int cbZone, int* pNeeded) {
  if (!szZone || cbZone <= 0 || !pNeeded) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  if (NLIBCFileLock(kLockInfoShared, 5) < 0) {
    NLIBC_ERR_SET(0x0400);
    return -1;
  }
  const std::string info = platform::SysPath(paths::kKivoinfo);
  const int needed = NLIBCFileGetKeyValue(info.c_str(), "timezone", nullptr, 0, 0);
  int ret = -1;
  if (needed > 0) {
    *pNeeded = needed;
    if (needed > cbZone) {
      NLIBC_ERR_SET(NLIBC_ERR_BUFFER_SMALL);
    } else if (NLIBCFileGetKeyValue(info.c_str(), "timezone", szZone, cbZone, 0) > 0) {
      ret = 0;
    }
  } else if (needed == 0) {
    NLIBC_ERR_SET(NLIBC_ERR_NOT_FOUND);
  }
  const int err = NLIBCErrGet();
  const char* file = NLIBCErrGetFile();
  const int line = NLIBCErrGetLine();
  NLIBCFileUnlock(NLIBC_LOCK_KIVOINFO);
  if (ret < 0) NLIBCErrSet(err, file, line);
  return ret;
}

int KIVOZoneSet(const char* szZone) {
  if (NLIBCFileLock(kLockInfoExclusive, 5) < 0) {
    FUNCLOG(LOG_ERR, "lock file failed");
    return -1;
  }
  int ret = -1;
  if (!szZone) {
    FUNCLOG(LOG_ERR, "szZone input null");
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
  } else {
    try {
      ret = ZoneSetLocked(szZone);
    } catch (const std::bad_alloc&) {  // nothing else can be thrown here; it must not leave
      NLIBC_ERR_SET(NLIBC_ERR_OUT_OF_MEMORY);
    }
  }
  const int err = NLIBCErrGet();
  const char* file = NLIBCErrGetFile();
  const int line = NLIBCErrGetLine();
  NLIBCFileUnlock(NLIBC_LOCK_KIVOINFO);
  if (ret < 0) NLIBCErrSet(err, file, line);
  return ret;
}

}  // extern "C"
