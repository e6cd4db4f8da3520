// The system partition: room for the new system, the mount at "/tmpRoot", and the copy of the
// new images in its boot folder for system migration.
#include "updater/system_partition.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "platform/fsinfo.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/root.h"
#include "shell_status.h"
#include "storage/fs_info.h"
#include "storage/partition.h"

namespace {

// Extra KB that UPDTSystemPartitionSufficient demands beyond the extract size, so even an extract
// size of zero needs 10240 KB.
constexpr int64_t kMarginKb = 10240;
// The two hda1 sizes that UPDTSystemPartitionResizeable accepts; any other size keeps its own
// value in the capacity check.
constexpr int64_t kOldSize1 = 273042;
constexpr int64_t kOldSize2 = 530082;
constexpr int64_t kEnlargedSize = 722862;
constexpr uint64_t kLowestThirdStart = 1333331;  // the third partition must start beyond it

// The names are relative, so stat and cp in UPDTSystemImageBackup look them up in the current
// directory; each name has its own fixed slot, and SystemPatchFileGet copies out that layout.
constexpr char kPatchFiles[UPDT_PATCH_FILE_COUNT][UPDT_PATCH_FILE_SLOT] = {"zImage", "rd.bin", "updater", "VERSION"};

std::string BootFolder() { return std::string(paths::kTmpRoot) + paths::kBootFolder; }

}  // namespace

// Returns 1 only when hda3 starts beyond kLowestThirdStart and size1 equals one of the two old
// sizes; a start equal to that limit, or a failed read of hda3, gives 0.
extern "C" int UPDTSystemPartitionResizeable(int64_t size1) {
  uint64_t start = 0;
  uint32_t type = 0;
  if (RCPartitionConfigs(3, paths::kHdaDisk, &start, &type) < 0) {
    SYSLOG(LOG_ERR, "RCPartitionConfigs(/dev/hda3) failed");
    return 0;
  }
  if (start <= kLowestThirdStart) {
    SYSLOG(LOG_ERR, "System Partition is not resizeable. (%llu)", static_cast<unsigned long long>(start));
    return 0;
  }
  return size1 == kOldSize1 || size1 == kOldSize2;
}

// Capacity in KB is the RAID device's bytes / 1024; without RAID it is hda1's size halved, after a
// resizeable size is replaced by kEnlargedSize. Example: an hda1 of 530082 with hda3 past the
// limit gives 722862 / 2 = 361431 KB, so an extract of 351191 KB fits and 351192 does not. Any
// read failure gives 0.
extern "C" int UPDTSystemPartitionSufficient(int64_t extractSize) {
  uint32_t capacity = 0;
  if (conf_support_raid()) {
    uint64_t bytes = 0;
    int rc = platform::BlockDeviceSize(paths::kSysRaidDevice, &bytes);
    if (rc == -1) {
      SYSLOG(LOG_ERR, "Failed to open [%s]", paths::kSysRaidDevice);
      return 0;
    }
    if (rc != 0) {
      SYSLOG(LOG_ERR, "Failed to ioctl get size [BLKGETSIZE64]");
      return 0;
    }
    capacity = static_cast<uint32_t>(bytes / 1024);
  } else {
    uint64_t start = 0;
    uint32_t type = 0;
    int64_t size1 = RCPartitionConfigs(1, paths::kHdaDisk, &start, &type);
    if (size1 < 0) {
      SYSLOG(LOG_ERR, "RCPartitionConfigs(/dev/hda1) failed");
      return 0;
    }
    if (UPDTSystemPartitionResizeable(size1)) size1 = kEnlargedSize;
    capacity = static_cast<uint32_t>(size1 / 2);
  }
  int64_t need = extractSize + kMarginKb;
  if (need > static_cast<int64_t>(capacity)) {
    SYSLOG(LOG_ERR, "System Partition is not sufficient. (%lu < %lld)", static_cast<unsigned long>(capacity),
           static_cast<long long>(need));
    return 0;
  }
  return 1;
}

// Returns 0 without mounting when the filesystem info already shows this same device at
// mountPoint; a different device there does not stop the mount. Otherwise it returns the shell
// status of mkdir or mount, or -1 on a null argument.
extern "C" int UPDTRootPartitionMount(const char* device, const char* mountPoint) {
  if (!device || !mountPoint) return -1;
  using updater::PathWord;
  int rc = updater::ShellStatus(updater::ToolWord(paths::kBinMkdir) + " -p " + PathWord(mountPoint) +
                                " > /dev/null 2>&1");
  if (rc != 0) {
    SYSLOG(LOG_ERR, "fail to make directory :%s", mountPoint);
    return rc;
  }
  FS_INFO* info = nullptr;
  // A failed lookup is treated as nothing mounted there.
  if (FsInfoGet(mountPoint, &info) >= 0 && info) {
    bool same = std::strcmp(info->szDevice, device) == 0;
    FsInfoFree(info);
    if (same) {
      SYSLOG(LOG_ERR, "already mounted. dev=%s, path=%s", device, mountPoint);
      return 0;
    }
  }
  rc = updater::ShellStatus(updater::ToolWord(paths::kBinMount) + " " + PathWord(device) + " " + PathWord(mountPoint));
  if (rc != 0) SYSLOG(LOG_ERR, "mount root partition failed. devPath=%s, path=%s", device, mountPoint);
  return rc;
}

extern "C" int UPDTUmount(const char* mountPoint) {
  if (!mountPoint) return -1;
  return updater::ShellStatus(updater::ToolWord(paths::kBinUmount) + " -f " + updater::PathWord(mountPoint));
}

// Copies at most size bytes of the slot table, so a short buffer can end inside a name. count is
// set to the full UPDT_PATCH_FILE_COUNT either way. A null pointer, or a size of zero or less,
// returns -1.
extern "C" int SystemPatchFileGet(char* buffer, int size, int* count) {
  if (!buffer || !count || size <= 0) {
    SYSLOG(LOG_ERR, "parameter cannot be NULL");
    return -1;
  }
  size_t n = sizeof kPatchFiles < static_cast<size_t>(size) ? sizeof kPatchFiles : static_cast<size_t>(size);
  std::memcpy(buffer, kPatchFiles, n);
  *count = UPDT_PATCH_FILE_COUNT;
  return 0;
}

// Every way out unmounts paths::kTmpRoot, memory exhaustion included. Nothing is returned, so to
// the caller a failed copy looks the same as a finished one.
extern "C" void UPDTSystemImageBackup(void) try {
  const std::string boot = BootFolder();
  char names[1024] = {};
  int count = 0;
  if (SystemPatchFileGet(names, sizeof names, &count) != 0) {
    SYSLOG(LOG_ERR, "fail to get system patch file names");
    UPDTUmount(paths::kTmpRoot);
    return;
  }
  char device[32] = {};
  if (DiskSysDevicePathGet(device, sizeof device) != 0 || UPDTRootPartitionMount(device, paths::kTmpRoot) != 0) {
    SYSLOG(LOG_ERR, "fail to mount root partition at %s", paths::kTmpRoot);
    UPDTUmount(paths::kTmpRoot);
    return;
  }
  struct statfs st {};
  if (platform::StatFs(paths::kTmpRoot, &st) != 0) {
    SYSLOG(LOG_ERR, "failed to statfs %s", paths::kTmpRoot);
    SYSLOG(LOG_ERR, "not enough space for backup kivo image.");
    UPDTUmount(paths::kTmpRoot);
    return;
  }
  // An estimate only: a file that cannot be examined ends it, and it never stops the backup.
  int64_t room = static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_bsize);
  // st_blocks counts 512-byte units, so each file's allocated size comes off the free bytes; a
  // file that cannot be stat'ed ends the loop, leaving the rest uncounted.
  for (int i = 0; i < count; ++i) {
    const char* file = names + i * UPDT_PATCH_FILE_SLOT;
    struct stat fst {};
    if (stat(file, &fst) != 0) {
      SYSLOG(LOG_ERR, "can't stat file %s", file);
      break;
    }
    room -= static_cast<int64_t>(fst.st_blocks) * 512;
  }
  // A shortfall is only logged, and the copy goes ahead.
  if (room < 0) SYSLOG(LOG_ERR, "not enough space.");

  using updater::PathWord;
  using updater::ToolWord;
  // Removing the folder as a whole drops files left by an earlier backup; a failure here is only
  // logged, and mkdir -p decides whether to go on.
  int rc = updater::ShellStatus(ToolWord(paths::kBinRm) + " -rf " + PathWord(boot));
  if (rc != 0) SYSLOG(LOG_ERR, "fail to clear kivo boot folder (%s). WEXITSTATUS()=%d", boot.c_str(), rc);
  rc = updater::ShellStatus(ToolWord(paths::kBinMkdir) + " -p " + PathWord(boot));
  if (rc != 0) {
    SYSLOG(LOG_ERR, "fail to create kivo boot folder (%s). WEXITSTATUS()=%d", boot.c_str(), rc);
    SYSLOG(LOG_ERR, "fail to make kivo boot folder (%s).", boot.c_str());
    UPDTUmount(paths::kTmpRoot);
    return;
  }
  // The first failing copy stops the loop: earlier files stay in the folder and later ones are
  // never copied.
  for (int i = 0; i < count; ++i) {
    const char* file = names + i * UPDT_PATCH_FILE_SLOT;
    rc = updater::ShellStatus(ToolWord(paths::kBinCp) + " -f " + PathWord(file) + " " + PathWord(boot));
    if (rc != 0) {
      SYSLOG(LOG_ERR, "fail to backup image files. file(%s), to path(%s), WEXITSTATUS()=%d", file, boot.c_str(), rc);
      SYSLOG(LOG_ERR, "fail to back up image to %s", boot.c_str());
      UPDTUmount(paths::kTmpRoot);
      return;
    }
  }
  SYSLOG(LOG_ERR, "successfully backup image for System Migration in path (%s).", boot.c_str());
  UPDTUmount(paths::kTmpRoot);
} catch (const std::bad_alloc&) {
  // Like every other failure of the copy, this one does not stop the update.
  UPDTUmount(paths::kTmpRoot);
}
