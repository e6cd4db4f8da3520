// Which port a disk sits on, from the model's port masks and the expansion units' disk lists.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "corelib/nlibc_err.h"
#include "corelib/nlibc_file.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/root.h"
#include "storage/disk.h"
#include "storage/cache.h"
#include "eunit.h"

namespace {

// Bit n of a mask stands for disk "sd" plus the letter n places after 'a', so "sda" is bit 0.
struct PortMasks {
  uint64_t usb = 0, esata = 0, internal = 0, cache = 0;
};
// Shared by every call in the process until ForgetCachedAnswers clears it.
PortMasks gMasks;

// Reads one hexadecimal mask; false when the key cannot be read.
bool ReadMask(const char* key, uint64_t& mask) {
  // 64 hexadecimal characters plus the terminator.
  char value[65] = {};
  std::string file = platform::SysPath(paths::kDefaultsKivoinfo);
  if (NLIBCFileGetKeyValue(file.c_str(), key, value, sizeof value, 0) <= 0) return false;
  // Text that is not hexadecimal reads as 0.
  mask = std::strtoull(value, nullptr, 16);
  return true;
}

// Loaded on the first check, and again as long as no USB port is known.
bool LoadMasks() {
  if (gMasks.usb != 0) return true;
  if (!ReadMask("usbportcfg", gMasks.usb)) {
    SYSLOG(LOG_ERR, "Get %s key from %s Error", "usbportcfg", paths::kDefaultsKivoinfo);
    return false;
  }
  // The other masks are optional and stay 0 when their key is absent.
  ReadMask("esataportcfg", gMasks.esata);
  ReadMask("internalportcfg", gMasks.internal);
  ReadMask("cacheportcfg", gMasks.cache);
  return true;
}

// Letters outside 0..63 test false rather than shifting out of range.
bool Bit(uint64_t mask, int n) { return n >= 0 && n < 64 && ((mask >> n) & 1U) != 0; }

}  // namespace

namespace storage {
void ForgetRaidAnswer();
void ForgetEunitAnswer();
// Clears the masks and the other two cached answers, so the next check reads everything again.
void ForgetCachedAnswers() {
  gMasks = {};
  ForgetRaidAnswer();
  ForgetEunitAnswer();
}
}  // namespace storage

// Copies the path up to its first digit: "/dev/sda1" gives "/dev/sda". The buffer must still
// exceed the full input length.
extern "C" int disk_partition_num_remove(const char* szPartPath, char* szDiskPath, int size) {
  if (!szPartPath || !szDiskPath || size <= 0) {
    SYSLOG(LOG_DEBUG, "Bad parameters");
    return -1;
  }
  size_t len = std::strlen(szPartPath);
  if (static_cast<size_t>(size) <= len) {
    SYSLOG(LOG_ERR, "buffer size of szDiskPath should be longer than string length of szPartPath");
    return -1;
  }
  size_t cut = std::strcspn(szPartPath, "0123456789");
  std::memcpy(szDiskPath, szPartPath, cut);
  szDiskPath[cut] = '\0';
  return 0;
}

extern "C" int external_disk_port_check(const char* szPath) {
  if (!szPath) {
    SYSLOG(LOG_ERR, "device path should not be NULL");
    return DISK_PORT_UNKNOWN;
  }
  char disk[32];
  if (disk_partition_num_remove(szPath, disk, sizeof disk) != 0) return DISK_PORT_UNKNOWN;
  const char* name = disk;
  if (const char* dev = std::strstr(disk, "/dev")) name = dev + 5;
  // The boot device is recognised before the masks are needed, so it is found even when they
  // cannot be read.
  if (std::strncmp(name, "kivoboot", 8) == 0) return DISK_PORT_BOOT;
  if (!LoadMasks()) return DISK_PORT_UNKNOWN;
  if (std::strncmp(name, "isd", 3) == 0) return DISK_PORT_ISD;
  if (std::strncmp(name, "sd", 2) != 0) {
    SYSLOG(LOG_DEBUG, "expected sdx or /dev/sdx, not %s, not match any port type", name);
    return DISK_PORT_UNKNOWN;
  }
  // The letter's place after 'a': "sdc" gives 2.
  int n = name[2] - 'a';
  // The eSATA mask is tested first. An eSATA disk named in an expansion unit's list is reported as
  // an expansion-unit disk instead.
  if (Bit(gMasks.esata, n)) {
    std::string units;
    if (storage::EunitDiskList(units) == 0 && units.find(name) != std::string::npos) return DISK_PORT_EUNIT;
    return DISK_PORT_ESATA;
  }
  if (Bit(gMasks.internal, n)) return DISK_PORT_INTERNAL;
  if (Bit(gMasks.usb, n)) return DISK_PORT_USB;
  if (Bit(gMasks.cache, n)) return DISK_PORT_CACHE;
  return DISK_PORT_NONE;
}
