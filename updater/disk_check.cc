// The disk version check (-d): from the network installer, the system installed on the disks
// against the patch package in the -d folder.
#include "platform/log.h"
#include "platform/paths.h"
#include "storage/partition.h"
#include "updater/globals.h"
#include "updater/run_modes.h"
#include "updater/system_partition.h"
#include "updater/update_result.h"
#include "updater/version.h"

extern "C" int UPDTDiskVersionCheck(void) {
  if (!gNetworkInstall) {
    SYSLOG(LOG_ERR, "Bad parameters: is network install: %d", 0);
    return -1;
  }
  char device[32] = {};
  if (DiskSysDevicePathGet(device, sizeof device) != 0 || UPDTRootPartitionMount(device, paths::kTmpRoot) != 0) {
    SYSLOG(LOG_ERR, "fail to mount root partition at %s", paths::kTmpRoot);
    return UPDT_ERR_MOUNT_ROOT;
  }
  int result = 0;
  int err = 0;
  SystemVersion system{};
  PatchVersion patch{};
  if (UPDTSystemVersionGet(paths::kTmpRoot, &system, &err) != 0) {
    result = 0;  // nothing installed to compare with
  } else if (UPDTPatchVersionGet(gUpdateVolume, &patch, &err) != 0) {
    result = err;
  } else if (UPDTVersionCheck(&system, &patch, 1, 1, &err) != 0) {
    result = err;
  }
  UPDTUmount(paths::kTmpRoot);
  return result;
}
