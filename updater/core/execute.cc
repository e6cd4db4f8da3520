#include "updater/execute.h"

#include <signal.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>

#include "platform/log.h"
#include "platform/paths.h"

extern "C" int UPDTShellRun(const char* cmd) {
  if (!cmd) return -1;
  // posix_spawn reports a child that could not be made, or a shell that could not be executed,
  // as its own result.
  char sh[] = "sh", dashC[] = "-c";
  char* argv[] = {sh, dashC, const_cast<char*>(cmd), nullptr};
  posix_spawnattr_t attr;
  if (posix_spawnattr_init(&attr) != 0) return -1;
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, paths::kBinSh, nullptr, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    errno = rc;
    return -1;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

extern "C" int UPDTExecute(const char* cmd) {
  if (!cmd) return -1;
  int status = UPDTShellRun(cmd);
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
