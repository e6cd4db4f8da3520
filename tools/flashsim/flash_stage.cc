/*
 * Runs the flash stage of a system update by itself against a patch folder. RunFlashStage selects
 * the flash layout and stores the resolved folder in the global gUpdaterDir, which the flash steps
 * and RemoveBackup read. It then requests the MTD driver buffer, runs Stage and releases the
 * buffer. Stage goes through the bootloader script, the FIS directory check, planning, backup and
 * writing in that order. It returns at the first failing step with that step's exit code.
 */
#include "flash_stage.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "flash/bootloader.h"
#include "flash/mtd.h"
#include "flash/patch_info.h"
#include "flash/plan_check.h"
#include "flash/write.h"
#include "platform/log.h"
#include "platform/mtd.h"
#include "platform/paths.h"
#include "platform/root.h"
#include "updater/globals.h"
#include "updater/status.h"

namespace flashsim {
namespace {

// rm -rf of the backup folder, by argv.
void RemoveBackup() {
  // Reads gUpdaterDir, so it must run after RunFlashStage has filled it; rm's exit status is
  // ignored.
  std::string dir = std::string(gUpdaterDir) + "/" + paths::kFlashBackupDir;
  std::string rm = platform::ToolPath(paths::kBinRm);
  pid_t pid = fork();
  if (pid == 0) {
    execl(rm.c_str(), rm.c_str(), "-rf", dir.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
}

bool ReadDirectory(std::vector<FIS_ENTRY>* entries) {
  int used = 0;
  // The first call, with no buffer, returns the entry count and sets used; the second fills the
  // entries, and the vector is then cut to the count that call returned.
  int count = KIVOMTDGetPartitionInfo(gszDevMtdPartition, nullptr, 0, &used);
  if (count <= 0) return false;
  entries->resize(static_cast<size_t>(count));
  count = KIVOMTDGetPartitionInfo(gszDevMtdPartition, entries->data(), used, &used);
  if (count <= 0) return false;
  entries->resize(static_cast<size_t>(count));
  return true;
}

int Stage() {
  if (KIVORedBootUpdCheckAndApply() < 0) return 19;
  std::vector<FIS_ENTRY> entries;
  if (!ReadDirectory(&entries) || UPDTCheckFisDirectory(entries.data(), static_cast<int>(entries.size())) != 0) {
    // A directory that cannot be read, or that fails the check, is restored once and read again;
    // only a failed restore or reread gives 18.
    if (UPDTRestoreFisDirectory() != 0 || !ReadDirectory(&entries)) return 18;
  }
  int count = static_cast<int>(entries.size());
  UPDTProgressSet('P', 10);
  if (UPDTInitPatchInfo(entries.data(), count) != 0) return 19;
  if (UPDTCheckFlashPlan(entries.data(), count) != 0) return 18;
  UPDTProgressSet('P', 20);
  if (UPDTBackupOldPartition(entries.data(), count) != 0) return 15;
  UPDTProgressSet('P', 60);
  int code = 0;
  // A failed write still removes the backup after the roll-back, whether or not the roll-back
  // worked; steps that fail earlier return without removing anything.
  if (UPDTDoPatch(entries.data(), count) != 0) {
    code = 20;
    if (UPDTRollBack(entries.data(), count) != 0) SYSLOG(LOG_ERR, "UPDTRollBack() fail");
  } else {
    UPDTProgressSet('P', 100);
  }
  RemoveBackup();
  return code;
}

}  // namespace

int RunFlashStage(const std::string& patch_dir) {
  UPDTSelectFlashLayout();
  char resolved[PATH_MAX];
  if (!realpath(patch_dir.c_str(), resolved) || chdir(resolved) != 0) {
    fprintf(stderr, "flashsim: cannot enter %s: %s\n", patch_dir.c_str(), strerror(errno));
    return 3;
  }
  size_t len = strlen(resolved);
  // len excludes the terminating NUL, so len + 1 bytes must fit in gUpdaterDir.
  if (len >= sizeof gUpdaterDir) {
    fprintf(stderr, "flashsim: %s: path too long\n", resolved);
    return 3;
  }
  memcpy(gUpdaterDir, resolved, len + 1);
  // ENOSYS means the call is not available, and it is treated as success.
  if (platform::MtdBufferRequest(1) != 0 && errno != ENOSYS) return 23;
  UPDTProgressSet('P', 0);
  int code = Stage();
  // A failed release turns only a success into 23; an earlier step's code is kept.
  if (platform::MtdBufferRequest(0) != 0 && errno != ENOSYS && code == 0) code = 23;
  return code;
}

}  // namespace flashsim
