// Running a program with a time limit: SIGCHLD wakes the wait through a pipe; a child still
// running at the limit gets SIGTERM and, 500 microseconds later, SIGKILL.
#include <fcntl.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <ctime>
#include <string>
#include <vector>

#include "corelib/nlibc_err.h"
#include "corelib/nlibc_exec.h"
#include "exec_child.h"
#include "platform/log.h"

using namespace corelib::exec;

namespace {

constexpr int kMaxArgs = 30;

// The wake-up pipe of the running timed run; -1 while none runs.
int gChildPipe[2] = {-1, -1};

void OnChildEnded(int) {
  const int saved = errno;
  const char zero = 0;
  if (gChildPipe[1] >= 0) {
    [[maybe_unused]] const ssize_t ignored = write(gChildPipe[1], &zero, 1);
  }
  errno = saved;
}

// Creates the pipe and installs the SIGCHLD handler; undoes both when destroyed.
class WakeUpPipe {
 public:
  WakeUpPipe() {
    if (pipe2(gChildPipe, O_NONBLOCK | O_CLOEXEC) != 0) {
      gChildPipe[0] = gChildPipe[1] = -1;
      return;
    }
    struct sigaction action {};
    action.sa_handler = OnChildEnded;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGCHLD, &action, &replaced_);
    installed_ = true;
  }
  ~WakeUpPipe() {
    // The handler goes before the pipe, so it never writes to a closed descriptor.
    if (installed_) sigaction(SIGCHLD, &replaced_, nullptr);
    for (int& fd : gChildPipe) {
      const int open_fd = fd;
      fd = -1;
      if (open_fd >= 0) close(open_fd);
    }
  }
  WakeUpPipe(const WakeUpPipe&) = delete;
  WakeUpPipe& operator=(const WakeUpPipe&) = delete;
  bool ok() const { return gChildPipe[0] >= 0; }

  void Drain() const {
    char buf[4096];
    while (read(gChildPipe[0], buf, sizeof buf) > 0) {
    }
  }

  // Waits for a wake-up until `deadline`; false once the deadline has passed.
  bool WaitUntil(const timespec& deadline) const {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    long long remaining_us = (deadline.tv_sec - now.tv_sec) * 1000000LL +
                             (deadline.tv_nsec - now.tv_nsec) / 1000;
    if (remaining_us <= 0) return false;
    timeval timeout{};
    timeout.tv_sec = static_cast<time_t>(remaining_us / 1000000);
    timeout.tv_usec = static_cast<suseconds_t>(remaining_us % 1000000);
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(gChildPipe[0], &readable);
    if (select(gChildPipe[0] + 1, &readable, nullptr, nullptr, &timeout) > 0) Drain();
    return true;
  }

 private:
  struct sigaction replaced_ {};
  bool installed_ = false;
};

// True once `pid` has ended; its status stays to be collected by the final wait.
bool HasEnded(pid_t pid) {
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    return errno != EINTR;  // gone or not ours: nothing left to wait for
  }
  return info.si_pid != 0;
}

// Ends the child and whatever it started in its process group (the child leads its own
// session, so a script's own children do not outlive the limit).
void Terminate(pid_t pid) {
  kill(-pid, SIGTERM);
  kill(pid, SIGTERM);
  usleep(500);
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
}

}  // namespace

extern "C" int NLIBCTimedExecWithEnv(unsigned long ulSecTimeout, const char* szfProg, ...) {
  const char* failed = nullptr;
  if (!(0 < ulSecTimeout)) {
    failed = "0 < ulSecTimeout";
  } else if (!(nullptr != szfProg)) {
    failed = "((void *)0) != szfProg";
  } else if (!(0 != *szfProg)) {
    failed = "0 != *szfProg";
  }
  if (failed != nullptr) {
    SYSLOG(LOG_ERR, "Invaild Argument (%s)=[%d]\n", failed, 0);
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  std::vector<std::string> args{szfProg};
  va_list list;
  va_start(list, szfProg);
  for (int i = 0; i < kMaxArgs; ++i) {
    const char* a = va_arg(list, const char*);
    if (a == nullptr) break;
    args.emplace_back(a);
  }
  va_end(list);
  const ChildSetup setup = MakeSetup(szfProg, std::move(args));

  int result;
  bool timedOut = false;
  {
    ChildStatusGuard guard;  // restores the caller's SIGCHLD action after the handler below
    WakeUpPipe wake;
    if (!wake.ok()) {
      NLIBC_ERR_SET(NLIBC_ERR_CHILD);
      return -1;
    }
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(ulSecTimeout);

    const std::vector<char*> argv = ArgvOf(setup);
    const pid_t pid = fork();
    if (pid == 0) {
      PrepareChild(setup);
      ExecChild(setup, argv);
      _exit(255);
    }
    if (pid < 0) {
      result = -1;
    } else {
      // Another child of the caller ending also wakes the wait: only this child's end counts.
      while (!HasEnded(pid)) {
        if (!wake.WaitUntil(deadline)) {
          Terminate(pid);
          timedOut = true;
          break;
        }
      }
      result = WaitChild(pid);
      if (timedOut) result = 0;
    }
  }
  if (timedOut) {
    NLIBC_ERR_SET(NLIBC_ERR_TIMEOUT);
  } else if (result == -1) {
    NLIBC_ERR_SET(NLIBC_ERR_CHILD);
  }
  return result;
}
