// Writing the planned images: per partition geometry, then up to three attempts of unlock,
// erase, copy and compare; then the FIS registration of every written partition.
#include <strings.h>
#include <sys/types.h>

#include <cstring>
#include <new>
#include <string>

#include "flash/mtd.h"
#include "flash/patch_info.h"
#include "flash/plan_check.h"
#include "flash/write.h"
#include "mtd_device.h"
#include "package_image.h"
#include "platform/log.h"
#include "progress.h"
#include "updater/globals.h"

namespace {

constexpr int kAttempts = 3;
constexpr int64_t kCopyChunk = 16384;
constexpr int64_t kCompareChunk = 8192;

#define STEPLOG(format, ...) \
  ::platform::Log(LOG_ERR, "%s:%d(%s) " format, __FILE_NAME__, __LINE__, __func__ __VA_OPT__(, ) __VA_ARGS__)

// Bytes written and read back for the rows before `row` that are to be written.
int64_t BytesBefore(int row) {
  int64_t sum = 0;
  for (int i = 0; i < row; ++i)
    if (gPatchInfo[i].fneedupdate) sum += 2 * static_cast<int64_t>(gPatchInfo[i].datalen);
  return sum;
}

// True when the directory's entry for the row already holds its geometry and data length: each
// registration rewrites the whole directory, and a power cut inside a rewrite leaves it cut short.
bool EntryHolds(const FIS_ENTRY* entries, int count, const PatchInfo& r) {
  for (int i = 0; i < count; ++i) {
    char name[17];
    FISEntryName(&entries[i], name);
    if (strcasecmp(name, r.part) != 0) continue;
    return FISEntryValue(entries[i].flash_base) == r.start && FISEntryValue(entries[i].size) == r.size &&
           FISEntryValue(entries[i].data_length) == r.datalen;
  }
  return false;
}

// The last look before the first erase: the resized plan still keeps clear of every other
// partition, and every image to write is still the regular file the plan measured.
bool ReadyToErase(const FIS_ENTRY* entries, int count, int rows) {
  if (UPDTCheckFlashPlan(entries, count) != 0) return false;
  for (int row = 0; row < rows; ++row) {
    const PatchInfo& r = gPatchInfo[row];
    if (!r.fneedupdate) continue;
    const std::string image = std::string(gUpdaterDir) + "/" + (r.file ? r.file : "");
    if (!flash::ImageUnchanged(image.c_str(), r.datalen)) return false;
  }
  return true;
}

}  // namespace

extern "C" int UPDTDoPatch(const FIS_ENTRY* entries, int count) try {
  if (!entries || count < 1) {
    FUNCLOG(LOG_ERR, "parameter error ");
    return -1;
  }
  const int rows = gPatchInfoCount < PATCH_INFO_SLOTS ? gPatchInfoCount : PATCH_INFO_SLOTS;
  if (UPDTHasNegativeBalance(gPatchInfo, rows)) {
    FUNCLOG(LOG_ERR, "NEED RESIZE THE PARTITION");
    if (ErrUPDTAdjustPartitionSize(gPatchInfo, rows) != 0) {
      FUNCLOG(LOG_ERR, "fail to resize");
      return -1;
    }
  }
  if (!ReadyToErase(entries, count, rows)) return -1;
  gFlashBytesTotal = BytesBefore(rows);
  gFlashBytesDone = 0;

  for (int row = 0; row < rows; ++row) {
    PatchInfo& r = gPatchInfo[row];
    if (!r.fneedupdate) {
      platform::Log(LOG_ERR, "%s: skip updating [%s]", __func__, r.part);
      continue;
    }
    const char* device = SzUPDTGetDeviceByName(r.part);
    if (!device) {
      FUNCLOG(LOG_ERR, "fail to get device path");
      return -1;
    }
    if (KIVOMTDModifyPartitionSize(device, r.start, r.size) != 0) {
      platform::Log(LOG_ERR, "%s: KIVOMTDModifyPartitionSize() fail", __func__);
      return -1;
    }
    const std::string image = std::string(gUpdaterDir) + "/" + (r.file ? r.file : "");
    bool done = false;
    for (ssize_t k = 0; k < kAttempts && !done; ++k) {
      gFlashBytesDone = BytesBefore(row);
      flash::ReportBytes(true);
      if (KIVOMTDUnlock(device) != 0) {
        platform::Log(LOG_ERR, "%s: unlock [%s] fail", __func__, device);
        continue;
      }
      STEPLOG("Try to Erase MTD Partition(%s), [%zd/%d]...", device, k, kAttempts);
      if (KIVOMTDErasePartition(device) != 0) {
        platform::Log(LOG_ERR, "%s: KIVOMTDErasePartition() fail", __func__);
        continue;
      }
      STEPLOG("Try to Write MTD Partition(%s), [%zd/%d]...", device, k, kAttempts);
      if (UPDTCopyFile(image.c_str(), device, r.datalen, kCopyChunk) != 0) continue;
      STEPLOG("Try to Verify MTD Partition(%s), [%zd/%d]...", device, k, kAttempts);
      if (UPDTVerifyFile(image.c_str(), device, r.datalen, kCompareChunk) != 0) continue;
      done = true;
    }
    if (!done) {
      STEPLOG("Try to Update [%s] %zd counts failed ...", device, static_cast<ssize_t>(kAttempts));
      return -1;
    }
    platform::Log(LOG_ERR, "%s: Finish updating [%s]", __func__, r.part);
  }
  // The directory learns the new geometry only once every image is written and verified: a
  // power cut before this point leaves the old directory whole (the rerun plans from it again),
  // never one whose grown entry overlaps a neighbour that was not moved yet.
  for (int row = 0; row < rows; ++row) {
    const PatchInfo& r = gPatchInfo[row];
    if (!r.fneedupdate || EntryHolds(entries, count, r)) continue;
    MtdFisEntry entry = flash::MakeFisEntry(r.part, r.start, r.size, r.datalen);
    if (KIVOMTDModifyFISEntry(gszDevMtdPartition, &entry) != 0) {
      platform::Log(LOG_ERR, "%s: KIVOMTDModifyFISEntry() fail", __func__);
      return -1;
    }
  }
  return 0;
} catch (const std::bad_alloc&) {
  // A failed write like any other: the caller rolls the partitions back.
  return -1;
}
