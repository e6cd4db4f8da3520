// The flash layout tables and the look-ups over them and over the FIS directory.
#include "flash/patch_info.h"

#include <strings.h>

#include <cstring>

#include "platform/log.h"
#include "platform/paths.h"

char gszDevMtdPartition[16];
// Name-to-device slots; a look-up stops at the first slot with a null name, so the slots after the
// six copied entries stay zero.
PartitionDevice gPartitionDevices[PARTITION_DEVICE_SLOTS];
PatchInfo gPatchInfo[PATCH_INFO_SLOTS];
// Rows of gPatchInfo in use; UPDTSelectFlashLayout sets it to the six rows of kRows.
int gPatchInfoCount;
// Reset to 0 by UPDTSelectFlashLayout; while it is 0, UPDTKeepPartition sets balance to 0 instead
// of dividing.
uint32_t gEraseBlockSize;

namespace {

constexpr PartitionDevice kDevices[] = {
    {"RedBoot", paths::kMtdDevices[0]},        {"zImage", paths::kMtdDevices[1]},
    {"rd.gz", paths::kMtdDevices[2]},          {"vendor", paths::kMtdDevices[3]},
    {"RedBoot Config", paths::kMtdDevices[4]}, {"FIS Directory", paths::kMtdDevices[5]},
};

struct Row {
  const char* part;
  const char* file;
};
constexpr Row kRows[] = {
    {"RedBoot", "RedBoot.msys"}, {"zImage", "zImage"},
    {"rd.gz", "rd.bin"},         {"vendor", "vendor"},
    {"RedBoot Config", "RedBoot Config"}, {"FIS Directory", "FIS Directory"},
};

// Rows never chosen as donors when ErrUPDTAdjustPartitionSize moves blocks, and never moved or
// resized by its re-layout.
constexpr const char* kFixed[] = {"kivocfg", "vendor", "RedBoot Config", "FIS Directory"};

}  // namespace

// Resets every table to the built-in layout; the look-ups and the plan build read these globals,
// so this must run first.
extern "C" void UPDTSelectFlashLayout(void) {
  memset(gszDevMtdPartition, 0, sizeof gszDevMtdPartition);
  // At most 15 characters are copied, so the zeroed last byte always terminates the path.
  strncpy(gszDevMtdPartition, paths::kMtdFisDevice, sizeof gszDevMtdPartition - 1);
  memset(gPartitionDevices, 0, sizeof gPartitionDevices);
  for (size_t i = 0; i < std::size(kDevices); ++i) gPartitionDevices[i] = kDevices[i];
  memset(gPatchInfo, 0, sizeof gPatchInfo);
  for (size_t i = 0; i < std::size(kRows); ++i) {
    gPatchInfo[i].part = kRows[i].part;
    gPatchInfo[i].file = kRows[i].file;
  }
  gPatchInfoCount = static_cast<int>(std::size(kRows));
  gEraseBlockSize = 0;
}

// Matches case-insensitively and returns the device path, or null after a log line.
extern "C" const char* SzUPDTGetDeviceByName(const char* name) {
  if (!name) {
    FUNCLOG(LOG_ERR, "parameter error");
    return nullptr;
  }
  for (const auto& slot : gPartitionDevices) {
    if (!slot.name) break;
    if (strcasecmp(slot.name, name) == 0) return slot.device;
  }
  FUNCLOG(LOG_ERR, "unknown partition name [%s]", name);
  return nullptr;
}

// Index of the first FIS entry whose name matches case-insensitively, or -1 after a log line; a
// count of 0 or less finds nothing.
extern "C" int GetIdxByName(const char* name, const FIS_ENTRY* entries, int count) {
  if (!name || !entries) {
    FUNCLOG(LOG_ERR, "parameter error");
    return -1;
  }
  for (int i = 0; i < count; ++i) {
    char entry_name[17];
    FISEntryName(&entries[i], entry_name);
    if (strcasecmp(entry_name, name) == 0) return i;
  }
  FUNCLOG(LOG_ERR, "unknown partition name [%s]", name);
  return -1;
}

extern "C" int UPDTIsFixedPartition(const char* name) {
  if (!name) return 0;
  for (const char* fixed : kFixed)
    if (strcasecmp(fixed, name) == 0) return 1;
  return 0;
}

extern "C" int UPDTHasNegativeBalance(const PatchInfo* rows, int count) {
  if (!rows) return 0;
  for (int i = 0; i < count; ++i)
    if (rows[i].balance < 0) return 1;
  return 0;
}

// A partition that is not rewritten keeps its directory place and data length; balance is the
// whole blocks it holds minus the blocks its data needs.
extern "C" void UPDTKeepPartition(PatchInfo* row, const FIS_ENTRY* entry) {
  if (!row || !entry) return;
  row->start = FISEntryValue(entry->flash_base);
  row->size = FISEntryValue(entry->size);
  row->datalen = FISEntryValue(entry->data_length);
  int64_t block = gEraseBlockSize;
  // Example: with 0x1000-byte blocks, size 0x8000 and datalen 0x1001, balance is 8 - 2 = 6. The
  // 64-bit block keeps datalen + block - 1 from wrapping.
  row->balance = block ? static_cast<int32_t>(row->size / block - (row->datalen + block - 1) / block) : 0;
  row->delta = 0;
  row->fneedupdate = 0;
}
