// The system update: from the package folder to a rewritten flash, the package on the update
// volume, the image copy in the boot folder and migrated configuration, with every progress
// value, message and exit code between them.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "configupdate/configupdate.h"
#include "corelib/nlibc_exec.h"
#include "flash/bootloader.h"
#include "flash/fis.h"
#include "flash/mtd.h"
#include "flash/patch_info.h"
#include "flash/plan_check.h"
#include "flash/write.h"
#include "platform/log.h"
#include "platform/mtd.h"
#include "platform/paths.h"
#include "platform/root.h"
#include "updater/globals.h"
#include "updater/package.h"
#include "updater/package_trust.h"
#include "updater/run_modes.h"
#include "updater/status.h"
#include "updater/system_partition.h"
#include "updater/update_result.h"

namespace {

constexpr char kRebootMessage[] = "Please reboot the system and upgrade immediately.";
constexpr char kCongratulation[] = "Congratulation!! The update has been completed!!";

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

// The run's state between its steps.
struct Run {
  int code = 0;
  int startDir = -1;
  std::unique_ptr<FIS_ENTRY, FreeDeleter> entries;
  int count = 0;
  PatchVersion patch{};
};

// Package folder: the program's folder, or "<volume>/upd@te" when it was found through PATH.
bool EnterUpdaterDir(const char* programPath) {
  std::string path = programPath ? programPath : "";
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? std::string(gUpdateVolume) + "/" + paths::kPackageFolder
                                               : path.substr(0, slash == 0 ? 1 : slash);
  std::snprintf(gUpdaterDir, sizeof gUpdaterDir, "%s", dir.c_str());
  if (chdir(platform::SysPath(gUpdaterDir).c_str()) != 0) {
    int e = errno;
    SYSLOG(LOG_ERR, "fail to chdir, errno = %d, %s", e, std::strerror(e));
    return false;
  }
  if (!getcwd(gUpdaterDir, sizeof gUpdaterDir)) {
    int e = errno;
    SYSLOG(LOG_ERR, "fail to chdir, errno = %d, %s", e, std::strerror(e));
    return false;
  }
  return true;
}

// Reads the FIS directory into run.entries; 0 or an exit code.
int ReadFisDirectory(Run& run) {
  int size = 0;
  if (KIVOMTDGetPartitionInfo(gszDevMtdPartition, nullptr, 0, &size) < 0) {
    SYSLOG(LOG_ERR, "fail to get partition info");
    return UPDT_ERR_FIS_READ;
  }
  run.entries.reset(static_cast<FIS_ENTRY*>(std::malloc(static_cast<size_t>(size))));
  if (!run.entries) {
    int e = errno;
    SYSLOG(LOG_ERR, "malloc fail, errno = %d, %s", e, std::strerror(e));
    return UPDT_ERR_FIS_MEMORY;
  }
  int used = 0;
  run.count = KIVOMTDGetPartitionInfo(gszDevMtdPartition, run.entries.get(), size, &used);
  if (run.count < 0) {
    run.count = 0;
    SYSLOG(LOG_ERR, "fail to get partition info");
    return UPDT_ERR_FIS_READ;
  }
  SYSLOG(LOG_ERR, "number of partitions = [%d]", run.count);
  for (int i = 0; i < run.count; ++i) {
    const FIS_ENTRY& e = run.entries.get()[i];
    char name[17];
    FISEntryName(&e, name);
    SYSLOG(LOG_ERR, "[%s]  0x%08lX  0x%08lX  0x%08lX\n", name, static_cast<unsigned long>(FISEntryValue(e.flash_base)),
           static_cast<unsigned long>(FISEntryValue(e.size)), static_cast<unsigned long>(FISEntryValue(e.data_length)));
  }
  return 0;
}

// The directory as the flash stage may use it: read, and when it cannot be read or trusted as it
// stands (an earlier run was cut off while rewriting it), put back from that run's backup and
// read again. 0 or an exit code.
int ReadUsableFisDirectory(Run& run) {
  int code = ReadFisDirectory(run);
  if (code == UPDT_ERR_FIS_READ || (code == 0 && UPDTCheckFisDirectory(run.entries.get(), run.count) != 0)) {
    if (UPDTRestoreFisDirectory() == 0) code = ReadFisDirectory(run);
  }
  return code;
}

void RollBack(const Run& run) {
  if (UPDTRollBack(run.entries.get(), run.count) != 0) SYSLOG(LOG_ERR, "UPDTRollBack() fail");
}

// Steps 4 to 12: returns the exit code; `removeBackup` tells whether the flash backup folder
// may have been made and is to be removed.
int Sequence(Run& run, bool& removeBackup) {
  UPDTProgressSet('A', 10);
  if (int code = UPDTPackageTrustCheck(gUpdaterDir); code != 0) return code;
  if (!gGroupUpdate && !gSkipPackageCheck) {
    int code = CheckPackageSize(gNetworkInstall, &run.patch);
    if (code != 0) {
      SYSLOG(LOG_ERR, "fail to analyze, error = %d, %s", code, std::strerror(errno));
      return code;
    }
    UPDTProgressSet('A', 100);
  }
  if (platform::MtdBufferRequest(1) != 0) {
    int e = errno;
    SYSLOG(LOG_ERR, "fail to malloc mtd driver buffer, error = %d, %s", e, std::strerror(e));
    if (e != ENOSYS) {
      UPDTExtraMsgSet(kRebootMessage);
      return UPDT_ERR_MTD_BUFFER;
    }
  }
  gcUpdateStage = 'P';
  UPDTProgressSet('P', 0);
  if (KIVORedBootUpdCheckAndApply() != 0) {
    SYSLOG(LOG_ERR, "fail to check if the uboot update is needed");
    return UPDT_ERR_PATCH_INFO;
  }
  if (int code = ReadUsableFisDirectory(run); code != 0) return code;
  UPDTProgressSet('P', 10);
  if (UPDTInitPatchInfo(run.entries.get(), run.count) != 0) {
    SYSLOG(LOG_ERR, "fail to initialize patch info ");
    return UPDT_ERR_PATCH_INFO;
  }
  // Nothing is erased on the word of a directory whose partitions overlap or leave the flash.
  if (UPDTCheckFlashPlan(run.entries.get(), run.count) != 0) return UPDT_ERR_FIS_READ;
  UPDTProgressSet('P', 20);
  if (!gGroupUpdate && UPDTBackupOldPartition(run.entries.get(), run.count) != 0) {
    SYSLOG(LOG_ERR, "fail to backup old patch info ");
    return UPDT_ERR_BACKUP_FLASH;
  }
  UPDTProgressSet('P', 60);
  removeBackup = true;
  if (UPDTDoPatch(run.entries.get(), run.count) != 0) {
    SYSLOG(LOG_ERR, "fail to patch new binaries!!");
    if (!gGroupUpdate) RollBack(run);
    return UPDT_ERR_FLASH_WRITE;
  }
  UPDTProgressSet('P', 100);

  gcUpdateStage = 'C';
  UPDTProgressSet('C', 0);
  if (!gGroupUpdate && !gSkipPackageCheck) {
    if (UPDTMovePackage(gUpdaterDir, gUpdateVolume, &run.patch, gDecompressPackage) != 0) {
      SYSLOG(LOG_ERR, "Fail to move/extract hda1 and packages!!");
      RollBack(run);
      return UPDT_ERR_MOVE_PACKAGE;
    }
    UPDTSystemImageBackup();
  }
  // The migration of the running system's configuration; when its version file is refused the
  // run ends without the closing lines (and still succeeds).
  if (!gNetworkInstall && !gGroupUpdate && ConfigUpdateAfterUpdate() != 0) return 0;
  UPDTProgressSet('C', 100);
  gcUpdateStage = 'R';
  UPDTProgressSet('R', 0);
  SYSLOG(LOG_ERR, "%s", kCongratulation);
  UPDTLogWrite(kCongratulation);
  return 0;
}

void RemoveFlashBackup() {
  std::string path = std::string(gUpdaterDir) + "/" + paths::kFlashBackupDir;
  if (path.size() >= 4096) return;
  int rc = NLIBCExec(paths::kBinRm, "-rf", platform::SysPath(path).c_str(), nullptr, nullptr);
  if (rc != 0) SYSLOG(LOG_ERR, "fail to remove %s [%d]", path.c_str(), rc);
}

}  // namespace

extern "C" const char* UPDTExitCodeKey(int code) {
  static const char* const kKeys[] = {
      "upgrade_success",      "error_dirop",          "error_dirop",       "error_dirop",
      "error_update_unknown", "error_bootmediaop",    "error_read_ver",    "error_read_patch_ver",
      "error_read_mod",       "error_read_patch_mod", "error_version",     "error_patch",
      "error_company",        "error_patch",          nullptr,             "error_bkp_bootmedia",
      "error_bootmedia_space", nullptr,               "error_bootmediaop", "error_bootmediaop",
      "error_update_unknown", "error_update_unknown", nullptr,             "error_memory",
      nullptr,                nullptr,                "error_patch",
  };
  if (code < 0 || code >= static_cast<int>(sizeof kKeys / sizeof kKeys[0])) return nullptr;
  return kKeys[code];
}

extern "C" int UPDTSystemUpdate(const char* programPath) {
  UPDTSelectFlashLayout();
  SYSLOG(LOG_ERR, "This is junior, gszDevMtdPartition=[%s]", gszDevMtdPartition);
  Run run;
  run.startDir = open(".", O_RDONLY | O_CLOEXEC);
  if (run.startDir < 0) {
    int e = errno;
    SYSLOG(LOG_ERR, "fail to open current directory. errno=%d, %s", e, std::strerror(e));
    run.code = UPDT_ERR_OPEN_START_DIR;
  } else if (!EnterUpdaterDir(programPath)) {
    run.code = UPDT_ERR_CHDIR;
  } else {
    bool removeBackup = false;
    // Memory exhaustion ends the steps, and the closing block still runs: the MTD driver buffer
    // is released and the progress file shows the failure.
    try {
      run.code = Sequence(run, removeBackup);
    } catch (const std::bad_alloc&) {
      SYSLOG(LOG_ERR, "out of memory");
      run.code = UPDT_ERR_MEMORY;
    }
    if (removeBackup) RemoveFlashBackup();
  }

  // Closing block of every system update.
  if (platform::MtdBufferRequest(0) != 0) {
    int e = errno;
    SYSLOG(LOG_ERR, "fail to malloc mtd driver buffer, error = %d, %s", e, std::strerror(e));
    if (e != ENOSYS) {
      UPDTExtraMsgSet(kRebootMessage);
      run.code = UPDT_ERR_MTD_BUFFER;
    }
  }
  run.entries.reset();
  if (run.startDir >= 0) {
    if (fchdir(run.startDir) != 0) run.code = UPDT_ERR_RETURN_START_DIR;
    close(run.startDir);
  }
  if (run.code != 0) {
    char line[64];
    std::snprintf(line, sizeof line, "Failed to accomplish the update! (errno = %d)", run.code);
    SYSLOG(LOG_ERR, "%s", line);
    UPDTLogWrite(line);
  }
  UPDTProgressSet(gcUpdateStage, -run.code);
  return run.code;
}
