#include "updater/execute.h"

#include <sys/wait.h>

#include <cstdlib>

#include "platform/log.h"

extern "C" int UPDTExecute(const char* cmd) {
  if (!cmd) return -1;
  int status = system(cmd);
  if (status == -1) {
    SYSLOG(LOG_ERR, "%s(%d): failed to execute cmd=[%s], ret = %d", __func__, __LINE__, cmd, -1);
    return -1;
  }
  // A command killed by a signal has no exit status; status / 256 would read 0 and call it a
  // success, so it is reported as a shell would, 128 + the signal.
  int ret = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : status / 256;
  if (ret != 0) {
    SYSLOG(LOG_ERR, "%s(%d): failed to execute cmd=[%s], ret = %d", __func__, __LINE__, cmd, ret);
    return -1;
  }
  return 0;
}
