#include "flash/bootloader.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "platform/log.h"
#include "platform/paths.h"
#include "platform/root.h"
#include "platform/shellword.h"
#include "updater/execute.h"

extern "C" int KIVORedBootUpdCheckAndApply(void) {
  struct stat st {};
  if (lstat(paths::kBootloaderScript, &st) != 0) {
    SYSLOG(LOG_ERR, "%s(%d): Skip bootloader update, no %s exists", __func__, __LINE__, paths::kBootloaderScript);
    return 0;
  }
  // The shell would follow a link anywhere, and would wait for ever on a FIFO.
  if (!S_ISREG(st.st_mode)) {
    SYSLOG(LOG_ERR, "%s(%d): %s is not a regular file", __func__, __LINE__, paths::kBootloaderScript);
    return -1;
  }
  std::string cmd = platform::ShellWord(platform::ToolPath(paths::kBinSh)) + " " + paths::kBootloaderScript;
  // The script's own exit status is the script's business; only a shell that did not start fails.
  if (UPDTShellRun(cmd.c_str()) < 0) {
    SYSLOG(LOG_ERR, "%s(%d):Execute %s Error", __func__, __LINE__, cmd.c_str());
    return -1;
  }
  return 0;
}
