// The patch package: the checks before the flash is touched, and putting the package onto the
// update volume after it.
#include "updater/package.h"

#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "corelib/nlibc_err.h"
#include "corelib/nlibc_exec.h"
#include "corelib/nlibc_list.h"
#include "platform/fsinfo.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/root.h"
#include "shell_status.h"
#include "storage/partition.h"
#include "storage/volume.h"
#include "updater/archive_digest.h"
#include "updater/execute.h"
#include "updater/globals.h"
#include "updater/status.h"
#include "updater/system_partition.h"
#include "updater/update_result.h"

namespace {

bool IsRegularMode(mode_t mode) { return S_ISREG(mode); }
bool IsDirMode(mode_t mode) { return S_ISDIR(mode); }

constexpr int64_t kMoveMarginKb = 10240;
constexpr char kInsufficientSystem[] =
    "System volume is insufficient to extract upgrade patch, please backup all files and restore to factory default.";

bool Exists(const std::string& systemPath) {
  struct stat st {};
  return stat(platform::SysPath(systemPath).c_str(), &st) == 0;
}

// What the package folder holds under a name: nothing, the kind of file `isKind` accepts, or
// something else (a link, FIFO, device, ...), which is refused after a log line. Links are not
// followed: the package is moved onto the volume as it is, for the next boot to trust.
enum class Entry { kMissing, kAccepted, kRefused };
Entry PackageEntry(const std::string& systemPath, bool (*isKind)(mode_t)) {
  struct stat st {};
  if (lstat(platform::SysPath(systemPath).c_str(), &st) != 0 && errno == ENOENT) return Entry::kMissing;
  if (isKind(st.st_mode)) return Entry::kAccepted;
  SYSLOG(LOG_ERR, "%s is not a %s", systemPath.c_str(), isKind == IsRegularMode ? "regular file" : "folder");
  return Entry::kRefused;
}

// The data volumes: passes when the first internal read-write volume with more than twice the
// packages' size is found, or when there is no internal volume at all. 0 or -1.
int CheckVolumeSpace(int64_t packageExtractSize) {
  const int64_t needed = 2 * packageExtractSize;
  NLIBC_SZLIST* list = NLIBCSzListAlloc(1024);
  int rc = -1;
  FS_ENUM_FILTER filter{"/volume", FS_MOUNT_RW};
  if (!list) {
    SYSLOG(LOG_ERR, "Failed to enumerate file system path, errno=%d \n", NLIBCErrGet());
  } else if (fs_path_enum(&filter, &list) != 0) {
    SYSLOG(LOG_ERR, "Failed to enumerate file system path, errno=%d \n", NLIBCErrGet());
  } else {
    int external = 0;
    bool room = false;
    for (int i = 0; i < list->count && !room; ++i) {
      const char* path = NLIBCSzListGet(list, i);
      VOLUME_NUM num{};
      if (!path || VolumePathParse(path, &num) != 1 || num.volKind != VOLUME_KIND_INTERNAL) {
        ++external;
        continue;
      }
      int64_t availKb = static_cast<int64_t>(fs_get_fs_avail_size(path) / 1024);
      room = availKb > needed;
    }
    if (external == list->count) {
      rc = 0;
    } else {
      SYSLOG(LOG_ERR, "[%s] Find [%d] internal volume, external volume count= [%d]", "CheckPackageSize", list->count,
             external);
      if (room) {
        rc = 0;
      } else {
        char msg[256];
        std::snprintf(msg, sizeof msg,
                      "Insufficient capacity for update. Please make sure the volume has at least %.2f MB available.",
                      static_cast<double>(needed / 1024 + 1));
        UPDTExtraMsgSet(msg);
      }
    }
  }
  NLIBCSzListFree(list);
  SYSLOG(LOG_ERR, "%s, err=%d", "CheckPackageSize", rc);
  return rc;
}

// The package's sizes and every sum and multiple the space checks and the package move make of
// them fit 64 bits (a size that did not fit was read as -1).
bool SizesFit(const PatchVersion& patch) {
  int64_t sum = 0, twice = 0;
  bool fit = patch.extractSize >= 0 && patch.packageExtractSize >= 0 && patch.indexdbExtractSize >= 0 &&
             !__builtin_add_overflow(patch.extractSize, patch.packageExtractSize, &sum) &&
             !__builtin_add_overflow(sum, patch.indexdbExtractSize, &sum) &&
             !__builtin_add_overflow(sum, kMoveMarginKb, &sum) &&
             !__builtin_mul_overflow(patch.packageExtractSize, int64_t{2}, &twice);
  if (!fit) SYSLOG(LOG_ERR, "the sizes in VERSION do not fit: %lld, %lld, %lld", static_cast<long long>(patch.extractSize),
                   static_cast<long long>(patch.packageExtractSize), static_cast<long long>(patch.indexdbExtractSize));
  return fit;
}

int CheckPackage(int networkInstall, PatchVersion* patch) {
  int err = 0;
  NLIBCErrSetCode(0);
  *patch = PatchVersion{};
  if (UPDTPatchVersionGet(gUpdaterDir, patch, &err) != 0) return err;
  if (!SizesFit(*patch)) return UPDT_ERR_SPACE;
  if (!UPDTSystemPartitionSufficient(patch->extractSize)) {
    UPDTExtraMsgSet(kInsufficientSystem);
    return UPDT_ERR_SPACE;
  }
  SystemVersion system{};
  if (UPDTSystemVersionGet("/", &system, &err) != 0) return err;
  if (UPDTVersionCheck(&system, patch, networkInstall, 0, &err) != 0) return err;
  if (UPDTUniqueCheck(system.unique, patch->unique, &err) != 0) return err;
  if (CheckVolumeSpace(patch->packageExtractSize) != 0) return UPDT_ERR_SPACE;
  if (!networkInstall) return 0;

  char device[32] = {};
  if (DiskSysDevicePathGet(device, sizeof device) != 0 || UPDTRootPartitionMount(device, paths::kTmpRoot) != 0) {
    SYSLOG(LOG_ERR, "fail to mount root partition at %s", paths::kTmpRoot);
    return UPDT_ERR_MOUNT_ROOT;
  }
  SystemVersion disk{};
  if (UPDTSystemVersionGet(paths::kTmpRoot, &disk, &err) != 0) return 0;  // nothing installed
  if (UPDTVersionCheck(&disk, patch, 1, 1, &err) != 0) return err;
  return 0;
}

// What a failed move leaves on the volume is removed (a moved index database stays).
void CleanVolume(const std::string& volume) {
  for (const char* name : {"KivoUpgrade.tar", "KivoUpgrade.tar.gz"}) {
    std::string path = volume + "/" + name;
    if (Exists(path) && unlink(platform::SysPath(path).c_str()) != 0) SYSLOG(LOG_ERR, "unlink %s fail [%m]", path.c_str());
  }
  std::string packages = volume + "/KivoUpgradePackages";
  if (Exists(packages) && NLIBCExec(paths::kBinRm, "-rf", platform::SysPath(packages).c_str(), nullptr, nullptr) != 0)
    SYSLOG(LOG_ERR, "remove %s fail [%m]", packages.c_str());
}

// Waits up to a second for the child to end (at once when it ends earlier).
void WaitASecond(int pidfd) {
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    if (poll(&p, 1, 1000) >= 0) return;
  }
  sleep(1);
}

// Decompresses hda1.tgz onto the volume in a child, reporting progress once a second.
bool Decompress(const std::string& dir, const std::string& volume, int64_t extractSize) {
  SYSLOG(LOG_ERR, "Decompress hda1.tgz to KivoUpgrade.tar");
  const std::string source = dir + "/hda1.tgz";
  const std::string target = volume + "/KivoUpgrade.tar";
  const std::string cmd =
      updater::ToolWord(paths::kXz) + " -cd " + updater::PathWord(source) + " > " + updater::PathWord(target);
  pid_t pid = NLIBCProcFork();
  if (pid < 0) {
    SYSLOG(LOG_ERR, "NLIBCProcFork fail" NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
    return false;
  }
  if (pid == 0) {
    // The child ends here, whatever happens: an exception must never carry it back into the
    // update's code.
    try {
      if (UPDTExecute(cmd.c_str()) != 0) {
        SYSLOG(LOG_ERR, "UPDTExecute(%s) fail.", cmd.c_str());
        _exit(1);
      }
    } catch (...) {
      _exit(1);
    }
    _exit(0);
  }
#ifdef SYS_pidfd_open
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  int pidfd = -1;  // a kernel interface this C library does not know: plain one-second sleeps
#endif
  const std::string mappedTarget = platform::SysPath(target);
  bool ok = false;
  for (;;) {
    int status = 0;
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
      break;
    }
    if (done < 0) break;  // the child can no longer be waited for
    struct stat st {};
    if (extractSize > 0 && stat(mappedTarget.c_str(), &st) == 0) {
      int64_t percent = (static_cast<int64_t>(st.st_size) / 1024 * 100) / extractSize;
      if (percent > 100) percent = 100;  // an archive larger than announced must not pass 70
      UPDTProgressSet('C', static_cast<int>(static_cast<double>(percent) * 0.7));
    }
    WaitASecond(pidfd);
  }
  if (pidfd >= 0) close(pidfd);
  return ok;
}

}  // namespace

extern "C" int CheckPackageSize(int networkInstall, PatchVersion* patchVersion) {
  if (!patchVersion) return UPDT_ERR_PATCH_VERSION;
  int code = CheckPackage(networkInstall, patchVersion);
  if (networkInstall) UPDTUmount(paths::kTmpRoot);
  return code;
}

extern "C" int UPDTMovePackage(const char* dir, const char* volume, const PatchVersion* patch,
                               int decompress) try {
  if (!dir || !volume || !patch) {
    if (volume) CleanVolume(volume);
    return -1;
  }
  const std::string folder(dir), vol(volume);
  const Entry archive = PackageEntry(folder + "/hda1.tgz", IsRegularMode);
  if (archive == Entry::kRefused) {
    CleanVolume(vol);
    return -1;
  }
  if (archive == Entry::kAccepted) {
    bool extract = decompress == 1;
    if (!extract) {
      int64_t need = patch->extractSize + patch->packageExtractSize + patch->indexdbExtractSize;
      struct statfs st {};
      if (need <= 0) {
        SYSLOG(LOG_ERR, "Bad parameters %lld", static_cast<long long>(need));
      } else if (platform::StatFs(vol, &st) != 0) {
        SYSLOG(LOG_ERR, "Failed to statfs %s [%m]", volume);
      } else {
        uint64_t freeKb = static_cast<uint64_t>(st.f_bavail) * static_cast<uint64_t>(st.f_bsize) / 1024;
        uint64_t required = static_cast<uint64_t>(need + kMoveMarginKb);
        if (required > freeKb)
          SYSLOG(LOG_ERR, "Require %llu KB > free space %llu KB", static_cast<unsigned long long>(required),
                 static_cast<unsigned long long>(freeKb));
        else
          extract = true;
      }
    }
    if (extract) {
      if (!Decompress(folder, vol, patch->extractSize)) {
        CleanVolume(vol);
        return -1;
      }
    } else {
      SYSLOG(LOG_ERR, "Move hda1.tgz to KivoUpgrade.tar.gz");
      const std::string cmd = updater::ToolWord(paths::kBinMv) + " -f " + updater::PathWord(folder + "/hda1.tgz") + " " +
                              updater::PathWord(vol + "/KivoUpgrade.tar.gz");
      if (UPDTExecute(cmd.c_str()) != 0) {
        SYSLOG(LOG_ERR, "UPDTExecute(%s) fail.", cmd.c_str());
        CleanVolume(vol);
        return -1;
      }
    }
    if (UPDTArchiveDigestRecord(dir, volume, extract ? 0 : 1) != 0) {
      CleanVolume(vol);
      return -1;
    }
  }
  UPDTProgressSet('C', 70);
  if (PackageEntry(folder + "/packages", IsDirMode) == Entry::kAccepted) {
    const std::string cmd = updater::ToolWord(paths::kBinMv) + " -f " + updater::PathWord(folder + "/packages") + " " +
                            updater::PathWord(vol + "/KivoUpgradePackages");
    if (UPDTExecute(cmd.c_str()) != 0) SYSLOG(LOG_ERR, "mv packages to %s/KivoUpgradePackages fail.", volume);
  }
  if (PackageEntry(folder + "/indexdb.tgz", IsRegularMode) == Entry::kAccepted) {
    const std::string cmd = updater::ToolWord(paths::kBinMv) + " -f " + updater::PathWord(folder + "/indexdb.tgz") +
                            " " + updater::PathWord(vol + "/KivoUpgradeIndexdb.tgz");
    if (UPDTExecute(cmd.c_str()) != 0) SYSLOG(LOG_ERR, "mv indexdb.tgz to %s/KivoUpgradeIndexdb.tgz fail.", volume);
  }
  return 0;
} catch (const std::bad_alloc&) {
  // A failed move like any other: the volume is cleaned and the caller rolls the flash back.
  CleanVolume(volume);
  return -1;
}
