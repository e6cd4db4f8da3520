#include "exec_child.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "corelib/nlibc_file.h"
#include "platform/paths.h"
#include "platform/root.h"

namespace corelib::exec {

ChildStatusGuard::ChildStatusGuard() {
  sigaction(SIGCHLD, nullptr, &saved_);
  struct sigaction collecting = saved_;
  bool change = false;
  if (collecting.sa_flags & SA_NOCLDWAIT) {
    collecting.sa_flags &= ~SA_NOCLDWAIT;
    change = true;
  }
  // An ignored SIGCHLD makes the kernel reap children just as SA_NOCLDWAIT does.
  if (!(collecting.sa_flags & SA_SIGINFO) && collecting.sa_handler == SIG_IGN) {
    collecting.sa_handler = SIG_DFL;
    change = true;
  }
  if (change) sigaction(SIGCHLD, &collecting, nullptr);
}

ChildStatusGuard::~ChildStatusGuard() { sigaction(SIGCHLD, &saved_, nullptr); }

ChildSetup MakeSetup(const char* program, std::vector<std::string> args) {
  ChildSetup setup;
  setup.program = platform::ToolPath(program);
  setup.args = std::move(args);
  setup.root = platform::SysPath("/");
  return setup;
}

void NullStreams() {
  // The null device is the same in every root, so it is not mapped into a sandbox.
  const int fd = open(paths::kDevNull, O_RDWR);
  if (fd < 0) return;
  dup2(fd, STDIN_FILENO);
  dup2(fd, STDOUT_FILENO);
  dup2(fd, STDERR_FILENO);
  if (fd > STDERR_FILENO) close(fd);
}

void PrepareChild(const ChildSetup& setup) {
  NullStreams();
  if (!setup.detach) return;
  NLIBCFileLockCloseAll();
  setsid();
  if (chdir(setup.root.c_str()) != 0) {
    // Still run the program; the host's "/" is the closest to what was asked.
    [[maybe_unused]] const int ignored = chdir("/");
  }
}

std::vector<char*> ArgvOf(const ChildSetup& setup) {
  std::vector<char*> argv;
  argv.reserve(setup.args.size() + 1);
  for (const std::string& a : setup.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

void ExecChild(const ChildSetup& setup, const std::vector<char*>& argv) {
  execv(setup.program.c_str(), argv.data());
}

int WaitChild(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno == EINTR) continue;
    return errno == ECHILD ? 0 : -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace corelib::exec
