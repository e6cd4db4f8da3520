// The backup of every flash partition before the write, and the roll-back from it.
#include <cstring>
#include <new>
#include <string>

#include "flash/mtd.h"
#include "flash/patch_info.h"
#include "flash/write.h"
#include "mtd_device.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/root.h"
#include "platform/shellword.h"
#include "progress.h"
#include "shell_args.h"
#include "updater/execute.h"

namespace {

// Returns the tool's path passed through ShellWord, as the backup folder is in the commands below.
std::string Tool(const char* path) { return platform::ShellWord(platform::ToolPath(path)); }

}  // namespace

// Empties and recreates the backup folder, then copies each entry's device into it as mtd_<name>
// with dd. The first failure returns -1 and leaves the copies already made. UPDTRollBack reads
// these files back by the same names.
extern "C" int UPDTBackupOldPartition(const FIS_ENTRY* entries, int count) {
  if (!entries || count < 1) {
    FUNCLOG(LOG_ERR, "parameter error ");
    return -1;
  }
  const std::string dir = flash::BackupDir();
  // The two commands are joined with "; ", so mkdir runs whatever rm returns.
  std::string cmd = Tool(paths::kBinRm) + " -rf " + platform::ShellWord(dir) + "; " + Tool(paths::kBinMkdir) +
                    " -p " + platform::ShellWord(dir);
  platform::Log(LOG_ERR, "szCmd=[%s]", cmd.c_str());
  if (UPDTExecute(cmd.c_str()) < 0) return -1;

  for (int i = 0; i < count; ++i) {
    // The name filled here is also the suffix of the backup file that UPDTRollBack later reads.
    char name[17];
    FISEntryName(&entries[i], name);
    const char* device = SzUPDTGetDeviceByName(name);
    if (!device) {
      FUNCLOG(LOG_ERR, "fail to get device path");
      return -1;
    }
    cmd = Tool(paths::kBinDd) + " if=" + flash::Quoted(platform::SysPath(device)) + " of=" +
          flash::Quoted(dir + "/mtd_" + name) + " bs=16384";
    FUNCLOG(LOG_ERR, "command=[%s]", cmd.c_str());
    if (UPDTExecute(cmd.c_str()) < 0) return -1;
    // Progress rises by 5 per partition from 30: for example, the third entry (i = 2) reports 40.
    flash::Progress(30 + 5 * i);
  }
  return 0;
}

// Only rows marked fneedupdate are restored. The first failure returns -1 and leaves the rows
// already restored as they are. A bad_alloc while building the paths or commands also gives -1.
extern "C" int UPDTRollBack(const FIS_ENTRY* entries, int count) try {
  if (!entries || count < 1) {
    FUNCLOG(LOG_ERR, "parameter error ");
    return -1;
  }
  const std::string dir = flash::BackupDir();
  // Both bounds are checked, so a count larger than PATCH_INFO_SLOTS never reads past gPatchInfo.
  for (int row = 0; row < gPatchInfoCount && row < PATCH_INFO_SLOTS; ++row) {
    const PatchInfo& r = gPatchInfo[row];
    if (!r.fneedupdate) {
      platform::Log(LOG_ERR, "%s: skip recoverying [%s]", __func__, r.part);
      continue;
    }
    int idx = GetIdxByName(r.part, entries, count);
    if (idx < 0) {
      FUNCLOG(LOG_ERR, "get idx of partition %d [%s] fail", row, r.part ? r.part : "(null)");
      return -1;
    }
    const char* device = SzUPDTGetDeviceByName(r.part);
    if (!device) {
      FUNCLOG(LOG_ERR, "fail to get device path");
      return -1;
    }
    const FIS_ENTRY& old = entries[idx];
    char name[17];
    FISEntryName(&old, name);
    // The device gets back the old entry's base and size before it is unlocked, erased and
    // written.
    if (KIVOMTDModifyPartitionSize(device, FISEntryValue(old.flash_base), FISEntryValue(old.size)) != 0) {
      platform::Log(LOG_ERR, "%s: KIVOMTDModifyPartitionSize() fail", __func__);
      return -1;
    }
    if (KIVOMTDUnlock(device) != 0) {
      platform::Log(LOG_ERR, "%s: unlock [%s] fail", __func__, device);
      return -1;
    }
    platform::Log(LOG_ERR, "%s:%d(%s) KIVOMTDErasePartition(%s)...", __FILE_NAME__, __LINE__, __func__, device);
    if (KIVOMTDErasePartition(device) != 0) {
      platform::Log(LOG_ERR, "%s: KIVOMTDErasePartition() fail", __func__);
      return -1;
    }
    // The block size differs from the backup's, but dd copies the same bytes whatever the block
    // size.
    std::string cmd = Tool(paths::kBinDd) + " if=" + flash::Quoted(dir + "/mtd_" + name) + " of=" +
                      flash::Quoted(platform::SysPath(device)) + " bs=131072";
    FUNCLOG(LOG_ERR, "command=[%s]", cmd.c_str());
    if (UPDTExecute(cmd.c_str()) < 0) return -1;
    MtdFisEntry entry = flash::MakeFisEntry(name, FISEntryValue(old.flash_base), FISEntryValue(old.size), FISEntryValue(old.data_length));
    // The FIS entry is rewritten last, once the old data is back on the device.
    if (KIVOMTDModifyFISEntry(gszDevMtdPartition, &entry) != 0) {
      platform::Log(LOG_ERR, "%s: KIVOMTDModifyFISEntry() fail", __func__);
      return -1;
    }
  }
  return 0;
} catch (const std::bad_alloc&) {
  return -1;
}
