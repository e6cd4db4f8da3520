// The update log: one stamped line per event, kept across reboots and emptied when it grows past
// 10000 bytes (no rotation, no backup copy).
#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <string>

#include "corelib/nlibc_err.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/root.h"
#include "updater/status.h"

namespace {
constexpr off_t kLogSizeLimit = 10000;
}

extern "C" void UPDTLogWrite(const char* message) {
  if (!message) return;
  time_t now = platform::Now();
  struct tm local {};
  char stamp[64] = {};
  // When local time cannot be computed the stamp stays empty and the line begins with the tab.
  if (localtime_r(&now, &local)) strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
  std::string line = stamp;
  line += '\t';
  line += message;
  std::string log = platform::SysPath(paths::kUpdateLog);
  (void)NLIBCErrorLogSet(log.c_str(), line.c_str());
}

extern "C" void UPDTLogCheckSize(void) {
  std::string log = platform::SysPath(paths::kUpdateLog);
  struct stat st {};
  if (lstat(log.c_str(), &st) == 0 && st.st_size > kLogSizeLimit) NLIBCFileTruncate(log.c_str());
}
