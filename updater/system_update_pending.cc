// Stand-in while the system update is not in this build: says so and fails, never pretends
// success. updater/CMakeLists.txt uses it only when system_update.cc is not part of updater_app.
#include <cstdio>

#include "platform/log.h"
#include "updater/run_modes.h"

extern "C" int UPDTSystemUpdate(const char* programPath) {
  (void)programPath;
  SYSLOG(LOG_ERR, "system update is not available in this build");
  fprintf(stderr, "updater: system update is not available in this build\n");
  return -1;
}
