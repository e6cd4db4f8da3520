// Version records and the upgrade gates.
#include "updater/version.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "corelib/nlibc_file.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/root.h"
#include "platform/safe_file.h"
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

// Reads `key` of the file at host path `file` into `buf`; true when a value was read.
bool ReadMapped(const std::string& file, const char* key, char* buf, int size) {
  buf[0] = '\0';
  return NLIBCFileGetKeyValue(file.c_str(), key, buf, size, 0) >= 1;
}

// Reads `key` of the system file `path` into `buf`; true when a value was read.
bool ReadValue(const char* path, const char* key, char* buf, int size) {
  return ReadMapped(platform::SysPath(path), key, buf, size);
}

// Signed decimal: leading blanks allowed, stops at the first non-digit, no digits gives 0.
// The buffers hold at most 8 digits for the version numbers, so they fit 32 bits.
int32_t ParseInt32(const char* text) { return static_cast<int32_t>(strtol(text, nullptr, 10)); }

// A size from the package: unsigned decimal (leading blanks allowed, stops at the first
// non-digit, no digits gives 0). A sign, or a value beyond 64-bit signed, does not fit and
// gives -1, which the space checks refuse.
int64_t ParseSize(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  if (*text == '-' || *text == '+') return -1;
  uint64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    if (__builtin_mul_overflow(value, uint64_t{10}, &value) ||
        __builtin_add_overflow(value, static_cast<uint64_t>(*text - '0'), &value))
      return -1;
  }
  return value > static_cast<uint64_t>(INT64_MAX) ? -1 : static_cast<int64_t>(value);
}

int32_t VersionNumber(int32_t major, int32_t minor) { return major * 100 + minor % 100; }

// Major and minor arrive as texts of at most 4 characters, so the product cannot overflow.
bool Acceptable(int32_t buildNumber, int32_t versionNumber) {
  return buildNumber != 0 && versionNumber > 99;
}

// The patch's VERSION, opened without following a link and without waiting on a FIFO, and kept
// open while it is read, so what is checked is what is read. The owner's read bit is what
// counts, so a file that root could still read is refused too.
class PatchFile {
 public:
  explicit PatchFile(const char* path) : fd_(platform::OpenRegularForRead(platform::SysPath(path))) {}
  ~PatchFile() {
    if (fd_ >= 0) close(fd_);
  }
  PatchFile(const PatchFile&) = delete;
  PatchFile& operator=(const PatchFile&) = delete;

  bool Usable() const {
    struct stat st {};
    return fd_ >= 0 && fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IRUSR) && st.st_size > 0;
  }
  // The open file by a name the key/value reader can open again: the same file, whatever
  // happens to the name in the package folder meanwhile.
  std::string Name() const { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  int fd_;
};

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

extern "C" int UPDTPatchVersionGet(const char* dir, PatchVersion* version, int* err) {
  if (!dir || !version || !err) {
    SYSLOG(LOG_ERR, "bad parameters");
    return -1;
  }
  char path[kPatchPathSize];
  snprintf(path, sizeof path, "%s/%s", dir, "VERSION");
  PatchFile file(path);
  if (!file.Usable()) {
    SYSLOG(LOG_ERR, "the file [%s]", path);
    *err = UPDT_ERR_PATCH_VERSION;
    return -1;
  }
  const std::string name = file.Name();
  char unique[UPDT_UNIQUE_SIZE];
  if (!ReadMapped(name, "unique", unique, sizeof unique)) {
    *err = UPDT_ERR_PATCH_UNIQUE;
    return -1;
  }
  char major[kVersionSize], minor[kVersionSize], phase[kPhaseSize], build[kBuildSize];
  char extract[kSizeSize], package[kSizeSize], indexdb[kSizeSize];
  const char* failure = nullptr;
  if (!ReadMapped(name, "majorversion", major, sizeof major))
    failure = "Fail to read new major version";
  else if (!ReadMapped(name, "minorversion", minor, sizeof minor))
    failure = "Fail to read new minor version";
  else if (!ReadMapped(name, "buildphase", phase, sizeof phase))
    failure = "Fail to read new build phase";
  else if (!ReadMapped(name, "buildnumber", build, sizeof build))
    failure = "Fail to read new build number";
  else if (!ReadMapped(name, "extractsize", extract, sizeof extract))
    failure = "Fail to get patch size";
  else if (!ReadMapped(name, "packageextractsize", package, sizeof package))
    failure = "Fail to get package size";
  else if (!ReadMapped(name, "indexdbextractsize", indexdb, sizeof indexdb))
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
  v.extractSize = ParseSize(extract);
  v.packageExtractSize = ParseSize(package);
  v.indexdbExtractSize = ParseSize(indexdb);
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
