// The two fork variants: a child with its standard streams on the null device, and a detached
// grandchild that the caller goes on in.
#include <unistd.h>

#include <cerrno>

#include "corelib/nlibc_exec.h"
#include "exec_child.h"
#include "platform/log.h"

using namespace corelib::exec;

extern "C" {

pid_t NLIBCProcFork(void) {
  const pid_t pid = fork();
  if (pid < 0) {
    SYSLOG(LOG_ERR, "fork error, errno=%m");
    return -1;
  }
  if (pid == 0) NullStreams();
  return pid;
}

int NLIBCProcForkNoWaitChild(void) {
  ChildStatusGuard guard;
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid > 0) {
    WaitChild(pid);
    return 1;
  }
  const pid_t grandchild = fork();
  if (grandchild < 0) {
    SYSLOG(LOG_ERR, "Failed to fork(). errno=[%d/%m]", errno);
    _exit(255);
  }
  if (grandchild > 0) _exit(0);
  // Adopted by init once the middle process has gone; give the caller's wait time to finish.
  NullStreams();
  sleep(1);
  return 0;
}

}  // extern "C"
