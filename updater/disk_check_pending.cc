// Stand-in while the disk version check is not in this build: says so and fails, never pretends
// success. updater/CMakeLists.txt uses it only when disk_check.cc is not part of updater_app.
#include <cstdio>

#include "platform/log.h"
#include "updater/run_modes.h"

extern "C" int UPDTDiskVersionCheck(void) {
  SYSLOG(LOG_ERR, "disk version check (-d) is not available in this build");
  fprintf(stderr, "updater: disk version check (-d) is not available in this build\n");
  return -1;
}
