// Running a program and waiting for its exit status: NLIBCExec (up to four arguments, a clean
// environment) and NLIBCExecv (an argument vector, optionally without waiting).
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "corelib/nlibc_err.h"
#include "corelib/nlibc_exec.h"
#include "exec_child.h"

using namespace corelib::exec;

extern "C" {

int NLIBCExec(const char* prog, const char* arg1, const char* arg2, const char* arg3,
              const char* arg4) {
  if (prog == nullptr || *prog == '\0') {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  std::vector<std::string> args{prog};
  for (const char* a : {arg1, arg2, arg3, arg4}) {
    if (a == nullptr) break;
    args.emplace_back(a);
  }
  const ChildSetup setup = MakeSetup(prog, std::move(args));
  const char* pathVar = std::getenv("PATH");
  const std::optional<std::string> path =
      pathVar != nullptr ? std::optional<std::string>(pathVar) : std::nullopt;

  int result;
  {
    ChildStatusGuard guard;
    const std::vector<char*> argv = ArgvOf(setup);
    const pid_t pid = fork();
    if (pid == 0) {
      PrepareChild(setup);
      // The child sees nothing of the caller's environment but PATH.
      clearenv();
      if (path) setenv("PATH", path->c_str(), 1);
      ExecChild(setup, argv);
      _exit(255);
    }
    result = pid < 0 ? -1 : WaitChild(pid);
  }
  if (result == -1) NLIBC_ERR_SET(NLIBC_ERR_CHILD);
  return result;
}

int NLIBCExecv(const char* prog, char* const argv[], int wait) {
  if (prog == nullptr || argv == nullptr) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  std::vector<std::string> args;
  for (char* const* a = argv; *a != nullptr; ++a) args.emplace_back(*a);
  ChildSetup setup = MakeSetup(prog, std::move(args));
  setup.detach = false;

  ChildStatusGuard guard;
  const std::vector<char*> childArgv = ArgvOf(setup);
  const pid_t pid = fork();
  if (pid == 0) {
    PrepareChild(setup);
    ExecChild(setup, childArgv);
    std::abort();  // a program that cannot be run shows as an abnormal end
  }
  if (pid < 0) return -1;
  return wait ? WaitChild(pid) : 0;
}

}  // extern "C"
