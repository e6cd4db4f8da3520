// What the process runners share: the caller's SIGCHLD action kept out of the way while a
// child is waited for, the preparation of a child before it runs a program, and the wait.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace corelib::exec {

// Saves the caller's SIGCHLD action and, while alive, keeps the kernel from reaping children
// on its own (SA_NOCLDWAIT, or SIGCHLD ignored), so their exit status can be collected.
// Restores the saved action when destroyed.
class ChildStatusGuard {
 public:
  ChildStatusGuard();
  ~ChildStatusGuard();
  ChildStatusGuard(const ChildStatusGuard&) = delete;
  ChildStatusGuard& operator=(const ChildStatusGuard&) = delete;

 private:
  struct sigaction saved_ {};
};

// Everything a child needs, computed before fork so the child only makes system calls.
struct ChildSetup {
  std::string program;             // the path executed (resolved in a sandbox)
  std::vector<std::string> args;   // argv, argv[0] included
  bool detach = true;              // drop named locks, new session, working directory "/"
  std::string root;                // the working directory when detaching
};

ChildSetup MakeSetup(const char* program, std::vector<std::string> args);

// Standard streams on the null device (inherited ones stay when it cannot be opened).
void NullStreams();

// In the child: the common preparation (null streams; with `detach`: named locks closed, new
// session, working directory changed).
void PrepareChild(const ChildSetup& setup);

// The argument vector for execv, pointing into `setup`; built before fork so that the child
// allocates nothing.
std::vector<char*> ArgvOf(const ChildSetup& setup);

// In the child: executes the program with `argv` (from ArgvOf); returns only when that failed.
void ExecChild(const ChildSetup& setup, const std::vector<char*>& argv);

// Waits for `pid`, retrying on EINTR: its exit status, 0 when it is no longer there (ECHILD),
// -1 when waiting failed or it was ended by a signal.
int WaitChild(pid_t pid);

}  // namespace corelib::exec
