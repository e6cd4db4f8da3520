// Version records and the upgrade gates.
#include "updater/version.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "corelib/nlibc_file.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/root.h"
#include "updater/status.h"

namespace {

// Buffer sizes of the values: a value that does not fit counts as unreadable.
constexpr int kVersionSize = 5;   // majorversion, minorversion: up to 4 characters
constexpr int kPhaseSize = 17;    // buildphase: up to 16
constexpr int kBuildSize = 9;     // buildnumber: up to 8
constexpr int kSizeSize = 128;    // the three sizes: up to 127
constexpr int kPatchPathSize = 512;
constexpr int kSystemPathSize = 128;
constexpr int kUniqueCompareLength = 32;

constexpr int kFloorTwoTwo = 200;   // 2.0 and below must go to 2.2 first
constexpr int kFloorFourZero = 399; // 2.1 to 3.99 must go to 4.0 first

// Reads `key` of the system file `path` into `buf`; true when a value was read.
bool ReadValue(const char* path, const char* key, char* buf, int size) {
  buf[0] = '\0';
  std::string file = platform::SysPath(path);
  return NLIBCFileGetKeyValue(file.c_str(), key, buf, size, 0) >= 1;
}

// Signed decimal: leading blanks allowed, stops at the first non-digit, no digits gives 0.
// The buffers hold at most 8 digits for the version numbers, so they fit 32 bits.
int32_t ParseInt32(const char* text) { return static_cast<int32_t>(strtol(text, nullptr, 10)); }
int64_t ParseInt64(const char* text) { return strtoll(text, nullptr, 10); }

int32_t VersionNumber(int32_t major, int32_t minor) { return major * 100 + minor % 100; }

// Major and minor arrive as texts of at most 4 characters, so the product cannot overflow.
bool Acceptable(int32_t buildNumber, int32_t versionNumber) {
  return buildNumber != 0 && versionNumber > 99;
}

// The owner's read bit is what counts, so a file that root could still read is refused too.
bool UsablePatchFile(const char* path) {
  struct stat st {};
  std::string file = platform::SysPath(path);
  return stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IRUSR) &&
         st.st_size > 0;
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

extern "C" int UPDTPatchVersionGet(const char* dir, PatchVersion* version, int* err) {
  if (!dir || !version || !err) {
    SYSLOG(LOG_ERR, "bad parameters");
    return -1;
  }
  char path[kPatchPathSize];
  snprintf(path, sizeof path, "%s/%s", dir, "VERSION");
  if (!UsablePatchFile(path)) {
    SYSLOG(LOG_ERR, "the file [%s]", path);
    *err = UPDT_ERR_PATCH_VERSION;
    return -1;
  }
  char unique[UPDT_UNIQUE_SIZE];
  if (!ReadValue(path, "unique", unique, sizeof unique)) {
    *err = UPDT_ERR_PATCH_UNIQUE;
    return -1;
  }
  char major[kVersionSize], minor[kVersionSize], phase[kPhaseSize], build[kBuildSize];
  char extract[kSizeSize], package[kSizeSize], indexdb[kSizeSize];
  const char* failure = nullptr;
  if (!ReadValue(path, "majorversion", major, sizeof major))
    failure = "Fail to read new major version";
  else if (!ReadValue(path, "minorversion", minor, sizeof minor))
    failure = "Fail to read new minor version";
  else if (!ReadValue(path, "buildphase", phase, sizeof phase))
    failure = "Fail to read new build phase";
  else if (!ReadValue(path, "buildnumber", build, sizeof build))
    failure = "Fail to read new build number";
  else if (!ReadValue(path, "extractsize", extract, sizeof extract))
    failure = "Fail to get patch size";
  else if (!ReadValue(path, "packageextractsize", package, sizeof package))
    failure = "Fail to get package size";
  else if (!ReadValue(path, "indexdbextractsize", indexdb, sizeof indexdb))
    failure = "Fail to get indexdb size";
  if (failure) {
    SYSLOG(LOG_ERR, "%s", failure);
    *err = UPDT_ERR_PATCH_VERSION;
    return -1;
  }

  PatchVersion v{};
  memcpy(v.unique, unique, sizeof v.unique);
  v.majorVersion = ParseInt32(major);
  v.minorVersion = ParseInt32(minor);
  v.buildPhase = ParseInt32(phase);
  v.buildNumber = ParseInt32(build);
  v.versionNumber = VersionNumber(v.majorVersion, v.minorVersion);
  v.extractSize = ParseInt64(extract);
  v.packageExtractSize = ParseInt64(package);
  v.indexdbExtractSize = ParseInt64(indexdb);
  if (!Acceptable(v.buildNumber, v.versionNumber)) {
    SYSLOG(LOG_ERR, "bad buildnumber or version of patch in [%s]: %s, %s, %s", path, build, major,
           minor);
    *err = UPDT_ERR_PATCH_VERSION;
    return -1;
  }
  *version = v;
  return 0;
}

extern "C" int UPDTSystemVersionGet(const char* root, SystemVersion* version, int* err) {
  if (!root || !version || !err) {
    SYSLOG(LOG_ERR, "bad parameters");
    return -1;
  }
  char info[kSystemPathSize];
  snprintf(info, sizeof info, "%s/%s", root, paths::kDefaultsKivoinfo);
  char unique[UPDT_UNIQUE_SIZE];
  if (!ReadValue(info, "unique", unique, sizeof unique)) {
    SYSLOG(LOG_ERR, "fail to read company in %s", info);
    *err = UPDT_ERR_SYSTEM_UNIQUE;
    return -1;
  }
  char path[kSystemPathSize];
  snprintf(path, sizeof path, "%s/%s", root, paths::kDefaultsVersion);
  char major[kVersionSize], minor[kVersionSize], phase[kPhaseSize], build[kBuildSize];
  const char* failure = nullptr;
  if (!ReadValue(path, "majorversion", major, sizeof major))
    failure = "fail to read major version in";
  else if (!ReadValue(path, "minorversion", minor, sizeof minor))
    failure = "fail to read minor version in";
  else if (!ReadValue(path, "buildphase", phase, sizeof phase))
    failure = "fail to read buildphase in";
  else if (!ReadValue(path, "buildnumber", build, sizeof build))
    failure = "fail to read buildnumber in";
  if (failure) {
    SYSLOG(LOG_ERR, "%s %s", failure, path);
    *err = UPDT_ERR_SYSTEM_VERSION;
    return -1;
  }

  SystemVersion v{};
  memcpy(v.unique, unique, sizeof v.unique);
  v.majorVersion = ParseInt32(major);
  v.minorVersion = ParseInt32(minor);
  v.buildPhase = ParseInt32(phase);
  v.buildNumber = ParseInt32(build);
  v.versionNumber = VersionNumber(v.majorVersion, v.minorVersion);
  if (!Acceptable(v.buildNumber, v.versionNumber)) {
    SYSLOG(LOG_ERR, "bad buildnumber or version of system in [%s]: %s, %s, %s", root, build, major,
           minor);
    *err = UPDT_ERR_SYSTEM_VERSION;
    return -1;
  }
  *version = v;
  return 0;
}

extern "C" int UPDTVersionCheck(const SystemVersion* system, const PatchVersion* patch,
                                int skipFloors, int allowEqualBuild, int* err) {
  if (!system || !patch || !err) {
    SYSLOG(LOG_ERR, "bad parameters");
    return -1;
  }
  if (system->majorVersion <= 1 || patch->majorVersion <= 1) {
    SYSLOG(LOG_ERR, "orgMajorVersion=%d, patch version: %d", system->majorVersion,
           patch->majorVersion);
    *err = UPDT_ERR_MAJOR_VERSION;
    return -1;
  }
  if (!skipFloors) {
    const char* message = nullptr;
    if (system->versionNumber <= kFloorTwoTwo) message = "Please upgrade to ORX 2.2 first.";
    else if (system->versionNumber <= kFloorFourZero) message = "Please upgrade to ORX 4.0 first.";
    if (message) {
      SYSLOG(LOG_ERR, "orgORXVersion=%d", system->versionNumber);
      (void)UPDTExtraMsgSet(message);
      *err = UPDT_ERR_UPGRADE_FLOOR;
      return -1;
    }
  }
  bool newer = allowEqualBuild ? patch->buildNumber >= system->buildNumber
                               : patch->buildNumber > system->buildNumber;
  SYSLOG(LOG_ERR, "orgBuildNumber = %d, newBuildNumber=%d", system->buildNumber,
         patch->buildNumber);
  if (!newer) {
    *err = UPDT_ERR_BUILD_NUMBER;
    return -1;
  }
  char line[256];
  snprintf(line, sizeof line, "Upgrade from version %d.%d.%d.%d to version %d.%d.%d.%d",
           system->majorVersion, system->minorVersion, system->buildPhase, system->buildNumber,
           patch->majorVersion, patch->minorVersion, patch->buildPhase, patch->buildNumber);
  UPDTLogWrite(line);
  return 0;
}

extern "C" int UPDTUniqueCheck(const char* systemUnique, const char* patchUnique, int* err) {
  if (!systemUnique || !patchUnique || !err) {
    SYSLOG(LOG_ERR, "bad parameters");
    return -1;
  }
  for (int i = 0; i < kUniqueCompareLength; ++i) {
    char a = AsciiLower(systemUnique[i]), b = AsciiLower(patchUnique[i]);
    if (a != b) {
      SYSLOG(LOG_ERR, "Org Unique = [%s], New Unique=[%s]", systemUnique, patchUnique);
      *err = UPDT_ERR_MODEL;
      return -1;
    }
    if (a == '\0') break;
  }
  return 0;
}
