// Taking a disk path apart: kind, disk number, unit letter, partition number.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "corelib/nlibc_err.h"
#include "platform/log.h"
#include "storage/disk.h"

namespace {

// Maps a port to a disk kind. An unknown port sets `known` to false and falls back to the internal
// kind, so the caller can log it and still fill a record.
int KindOfPort(int port, bool& known) {
  known = true;
  switch (port) {
    case DISK_PORT_INTERNAL: return DISK_KIND_INTERNAL;
    case DISK_PORT_EUNIT: return DISK_KIND_EUNIT;
    case DISK_PORT_USB: return DISK_KIND_USB;
    case DISK_PORT_ESATA: return DISK_KIND_ESATA;
    case DISK_PORT_CACHE: return DISK_KIND_CACHE;
    default: known = false; return DISK_KIND_INTERNAL;
  }
}

}  // namespace

// Splits a device name into its letters and its number. For example, "sda12" with size 32 puts
// "sda" in szDisk and returns 12. "sdb" returns 0.
extern "C" int disk_partition_num_get(const char* szPart, char* szDisk, int size) {
  if (!szPart || !szDisk || size < 1) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  // Letters up to the first digit 1-9 (at most size - 1 of them), then a decimal number.
  size_t width = static_cast<size_t>(size) - 1;
  size_t letters = std::strcspn(szPart, "123456789");
  if (letters == 0) return -1;  // starts with a digit 1-9, or is empty
  size_t kept = letters < width ? letters : width;
  std::memcpy(szDisk, szPart, kept);
  szDisk[kept] = '\0';
  // When the letters were cut to fit, or no number follows them, the result is 0.
  if (letters > width || szPart[letters] == '\0') return 0;
  return static_cast<int>(std::strtol(szPart + letters, nullptr, 10));
}

extern "C" int disk_path_parse(const char* szPath, DISK_PATH_INFO* pInfo) {
  if (!szPath || !pInfo) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  int port = external_disk_port_check(szPath);
  if (port == DISK_PORT_UNKNOWN) {
    SYSLOG(LOG_ERR, "bad paramters: unknown device, disk path: %s", szPath);
    return -1;
  }
  const char* name = szPath;
  // Only a leading "/dev/" is removed before the split.
  if (std::strncmp(name, "/dev/", 5) == 0) name += 5;
  char letters[32] = {};
  int partition = disk_partition_num_get(name, letters, sizeof letters);
  bool known = false;
  int kind = KindOfPort(port, known);
  if (!known) SYSLOG(LOG_ERR, "Unknown diskType");

  const char* rest = letters;
  if (std::strncmp(rest, "sd", 2) == 0) rest += 2;
  // The letter after "sd" gives a 1-based position: "sdc" gives 3. An empty remainder gives 0.
  int first = rest[0] ? std::tolower(static_cast<unsigned char>(rest[0])) - 'a' + 1 : 0;
  DISK_PATH_INFO info{};
  info.diskKind = kind;
  info.partitionNumber = partition;
  // For an expansion-unit name with two or more letters after "sd", such as "sdab", the first
  // letter is the unit letter (here 1). The disk number is the disk's 0-based place in its unit
  // plus one, so a failed lookup (-1) gives 0.
  if (port == DISK_PORT_EUNIT && std::strlen(rest) > 1) {
    info.unitLetter = first;
    // Builds a /dev path for the lookup from a bare name.
    std::string dev = std::strncmp(szPath, "/dev", 4) == 0 ? std::string(szPath) : "/dev/" + std::string(name);
    char unitName[64];
    info.diskNumber = disk_eunit_name_get(dev.c_str(), unitName, sizeof unitName) + 1;
  } else {
    info.diskNumber = first;
    info.unitLetter = port == DISK_PORT_EUNIT ? first : 0;
  }
  *pInfo = info;
  return 0;
}
