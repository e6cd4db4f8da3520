// The layout checks before the first erase.
#include "flash/plan_check.h"

#include <strings.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "flash/mtd.h"
#include "flash/patch_info.h"
#include "platform/log.h"

namespace {

// One partition of the layout, in 64-bit so that no sum wraps.
struct Region {
  std::string name;
  uint64_t start = 0;
  uint64_t size = 0;
  bool erased = false;   // the plan erases and writes it
  bool planned = false;  // a row of the plan (or of the partition table) uses it
  uint64_t end() const { return start + size; }
};

bool SameName(const std::string& a, const char* b) { return b && strcasecmp(a.c_str(), b) == 0; }

std::vector<Region> DirectoryRegions(const FIS_ENTRY* entries, int count) {
  std::vector<Region> out;
  for (int i = 0; i < count; ++i) {
    char name[17];
    FISEntryName(&entries[i], name);
    out.push_back({name, FISEntryValue(entries[i].flash_base), FISEntryValue(entries[i].size)});
  }
  return out;
}

const Region* Find(const std::vector<Region>& regions, const char* name) {
  for (const auto& r : regions)
    if (SameName(r.name, name)) return &r;
  return nullptr;
}

// Every planned region inside the flash, block aligned and not empty; no erased region (or, with
// `all`, no planned region) overlapping another region.
int CheckRegions(const std::vector<Region>& regions, uint64_t block, bool all) {
  const Region* first = Find(regions, "RedBoot");
  const Region* last = Find(regions, "FIS Directory");
  if (!first || !last || block == 0) {
    FUNCLOG(LOG_ERR, "the directory has no [%s] entry",
            !first  ? "RedBoot"
            : !last ? "FIS Directory"
                    : "(erase size)");
    return -1;
  }
  const uint64_t flash_start = first->start, flash_end = last->end();
  for (const auto& r : regions) {
    if (!r.planned) continue;
    if (r.size == 0 || r.start < flash_start || r.end() > flash_end) {
      FUNCLOG(LOG_ERR, "[%s] 0x%08llX+0x%08llX lies outside the flash 0x%08llX..0x%08llX", r.name.c_str(),
              static_cast<unsigned long long>(r.start), static_cast<unsigned long long>(r.size),
              static_cast<unsigned long long>(flash_start), static_cast<unsigned long long>(flash_end));
      return -1;
    }
    if ((r.start - flash_start) % block != 0 || r.size % block != 0) {
      FUNCLOG(LOG_ERR, "[%s] 0x%08llX+0x%08llX is not on erase-block boundaries (0x%llX)", r.name.c_str(),
              static_cast<unsigned long long>(r.start), static_cast<unsigned long long>(r.size),
              static_cast<unsigned long long>(block));
      return -1;
    }
  }
  for (size_t i = 0; i < regions.size(); ++i) {
    const Region& a = regions[i];
    if (!(all ? a.planned : a.erased)) continue;
    for (size_t j = 0; j < regions.size(); ++j) {
      const Region& b = regions[j];
      if (j == i || b.size == 0 || a.start >= b.end() || b.start >= a.end()) continue;
      FUNCLOG(LOG_ERR, "[%s] 0x%08llX+0x%08llX overlaps [%s] 0x%08llX+0x%08llX", a.name.c_str(),
              static_cast<unsigned long long>(a.start), static_cast<unsigned long long>(a.size),
              b.name.c_str(), static_cast<unsigned long long>(b.start),
              static_cast<unsigned long long>(b.size));
      return -1;
    }
  }
  return 0;
}

// The layout a plan makes: the directory's entries, those of the plan's rows as the rows say.
int CheckPlanRows(const FIS_ENTRY* entries, int count, const PatchInfo* rows, int row_count) {
  std::vector<Region> regions = DirectoryRegions(entries, count);
  for (int i = 0; i < row_count; ++i) {
    const PatchInfo& row = rows[i];
    for (auto& r : regions) {
      if (!SameName(r.name, row.part)) continue;
      r.start = row.start;
      r.size = row.size;
      r.erased = row.fneedupdate != 0;
      r.planned = true;
      break;
    }
  }
  return CheckRegions(regions, gEraseBlockSize, false);
}

}  // namespace

extern "C" int UPDTCheckFisDirectory(const FIS_ENTRY* entries, int count) {
  if (!entries || count < 1) {
    FUNCLOG(LOG_ERR, "the directory is empty");
    return -1;
  }
  mtd_info_user info{};
  if (KIVOMTDGetDeviceInfo(gszDevMtdPartition, &info, sizeof info) != 0) return -1;
  std::vector<Region> regions = DirectoryRegions(entries, count);
  for (const auto& slot : gPartitionDevices) {
    if (!slot.name) break;
    bool found = false;
    for (auto& r : regions) {
      if (!SameName(r.name, slot.name)) continue;
      r.planned = found = true;
    }
    if (!found) {
      FUNCLOG(LOG_ERR, "the directory has no [%s] entry", slot.name);
      return -1;
    }
  }
  return CheckRegions(regions, info.erasesize, true);
}

extern "C" int UPDTCheckFlashPlan(const FIS_ENTRY* entries, int count) {
  if (!entries || count < 1) {
    FUNCLOG(LOG_ERR, "parameter error ");
    return -1;
  }
  const int rows = gPatchInfoCount < PATCH_INFO_SLOTS ? gPatchInfoCount : PATCH_INFO_SLOTS;
  if (CheckPlanRows(entries, count, gPatchInfo, rows) != 0) return -1;
  if (!UPDTHasNegativeBalance(gPatchInfo, rows)) return 0;
  // What the resize step will make of the plan, worked out on a copy.
  PatchInfo resized[PATCH_INFO_SLOTS];
  memcpy(resized, gPatchInfo, sizeof resized);
  if (ErrUPDTAdjustPartitionSize(resized, rows) != 0) return 0;  // the write step fails before erasing
  return CheckPlanRows(entries, count, resized, rows);
}
