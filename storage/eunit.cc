/*
 * Finds expansion units and their disks by reading the kivo_pm_info file of each SCSI host, one
 * path per "host*" entry. Each comma-separated kivo_device_list value is reduced to bare disk
 * names. EunitDiskList joins those names into one blank-separated string. EunitRecords keeps only
 * the hosts whose kivo_unit_id matches a known identity and that list disks, and numbers them 1,
 * 2, … in glob order. disk_eunit_name_get first asks the BIOS whether units are supported; a yes
 * is cached. It then looks up a disk's unit and its place in that unit.
 */
#include "eunit.h"

#include <glob.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "corelib/nlibc_err.h"
#include "corelib/nlibc_file.h"
#include "platform/kivobios.h"
#include "platform/paths.h"
#include "platform/root.h"
#include "storage/disk.h"

namespace storage {
namespace {

// Error code recorded when the joined names would not fit kListBytes.
constexpr int kErrNoRoom = 0xBE00;
constexpr size_t kListBytes = 1024;

// The units this software knows: the identity a unit reports in "kivo_pm_info" and its name.
struct KnownUnit {
  const char* identity;
  const char* model;
};
// An identity must match in full; any other value skips that host.
constexpr KnownUnit kKnownUnits[] = {
    {"dx510", "Kivolabs-DX510"},
    {"dx1211", "Kivolabs-DX1211"},
    {"rx410", "Kivolabs-RX410"},
    {"rx1211", "Kivolabs-RX1211"},
};

// Only a yes is remembered, so a no is asked again on the next call.
bool gEunitSupported = false;

std::string ReadKey(const std::string& file, const char* key) {
  char value[1024] = {};
  // An absent or unreadable key gives an empty string.
  if (NLIBCFileGetKeyValue(file.c_str(), key, value, sizeof value, 0) <= 0) return {};
  return value;
}

// The "host*" entries, sorted by name.
std::vector<std::string> HostInfoFiles() {
  std::vector<std::string> out;
  std::string pattern = platform::SysPath(paths::kScsiHostDir) + "/host*";
  glob_t g{};
  // glob returns names sorted, and no match leaves the result empty.
  if (glob(pattern.c_str(), 0, nullptr, &g) == 0) {
    for (size_t i = 0; i < g.gl_pathc; ++i) out.push_back(std::string(g.gl_pathv[i]) + "/kivo_pm_info");
  }
  globfree(&g);
  return out;
}

// Device paths of a "kivo_device_list" value: each item scanned as "/dev/<letters>".
std::vector<std::string> DiskNames(const std::string& list) {
  std::vector<std::string> names;
  size_t pos = 0;
  // Scans through pos == size, so the last item, or an empty one after a trailing comma, is still
  // scanned. For example, "/dev/sda,/dev/sdb1" gives "sda" and "sdb", because the scan stops at
  // the digit.
  while (pos <= list.size()) {
    size_t comma = list.find(',', pos);
    if (comma == std::string::npos) comma = list.size();
    std::string item = list.substr(pos, comma - pos);
    char name[64] = {};
    // Items that do not start with "/dev/" and a letter are skipped.
    if (std::sscanf(item.c_str(), "/dev/%63[a-zA-Z]", name) == 1) names.emplace_back(name);
    pos = comma + 1;
  }
  return names;
}

}  // namespace

void ForgetEunitAnswer() { gEunitSupported = false; }

int EunitDiskList(std::string& out) {
  out.clear();
  for (const auto& file : HostInfoFiles()) {
    for (const auto& name : DiskNames(ReadKey(file, "kivo_device_list"))) {
      // The +1 counts the blank. A name that would bring the total to 1024 bytes or more fails the
      // whole call.
      if (out.size() + name.size() + 1 >= kListBytes) {
        NLIBC_ERR_SET(kErrNoRoom);
        return -1;
      }
      out += name + " ";
    }
  }
  // An empty result fails without recording an error code.
  return out.empty() ? -1 : 0;
}

std::vector<EunitRecord> EunitRecords() {
  std::vector<EunitRecord> units;
  for (const auto& file : HostInfoFiles()) {
    std::string identity = ReadKey(file, "kivo_unit_id");
    const KnownUnit* known = nullptr;
    for (const auto& k : kKnownUnits)
      if (identity == k.identity) known = &k;
    std::string list = ReadKey(file, "kivo_device_list");
    if (!known || list.empty()) continue;
    EunitRecord unit;
    unit.model = known->model;
    // Counts only the units kept so far, so skipped hosts leave no gaps.
    unit.number = static_cast<unsigned>(units.size() + 1);
    for (const auto& name : DiskNames(list)) unit.disks.push_back("/dev/" + name);
    units.push_back(std::move(unit));
  }
  return units;
}

bool EunitSupported() {
  if (gEunitSupported) return true;
  int answer = 0;
  // A BIOS answer of 0 or 3, or a failed query, leaves the units unsupported.
  if (platform::KivoBiosEunitSupport(&answer) == 0 && answer != 0 && answer != 3) gEunitSupported = true;
  return gEunitSupported;
}

}  // namespace storage

extern "C" int disk_eunit_name_get(const char* szDevPath, char* szName, int size) {
  if (!szDevPath || !szName || size <= 0) return -1;
  if (!storage::EunitSupported()) return -1;
  char disk[64];
  // Removes the partition digits so that "/dev/sdb2" matches "/dev/sdb".
  if (disk_partition_num_remove(szDevPath, disk, sizeof disk) != 0) return -1;
  for (const auto& unit : storage::EunitRecords()) {
    for (size_t i = 0; i < unit.disks.size(); ++i) {
      if (unit.disks[i] != disk) continue;
      std::string_view model(unit.model);
      // "Kivolabs-DX510" as unit 1 gives "DX510-1". The return value is the disk's 0-based place
      // in that unit.
      if (model.substr(0, 9) == "Kivolabs-") model.remove_prefix(9);
      std::snprintf(szName, static_cast<size_t>(size), "%.*s-%u", static_cast<int>(model.size()), model.data(),
                    unit.number);
      return static_cast<int>(i);
    }
  }
  return -1;
}
