// Pid files: read the pid, ask whether its process runs, signal it.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string>

#include "corelib/nlibc_err.h"
#include "corelib/nlibc_exec.h"
#include "platform/paths.h"
#include "platform/root.h"

namespace {

// In a sandbox the pid in a pid file may name any process of the host, so a signal is not sent
// but recorded as "<pid> <signal>" in the sandbox's board folder.
int RecordSignal(pid_t pid, int sig) {
  const std::string dir = platform::SysPath(paths::kBoardDir);
  ::mkdir(dir.c_str(), 0755);
  std::ofstream out(platform::SysPath(paths::kSentSignals), std::ios::app);
  out << pid << ' ' << sig << '\n';
  return out.flush() ? 0 : -1;
}

}  // namespace

extern "C" {

int NLIBCProcPidFileRead(const char* path) {
  if (path == nullptr) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  FILE* file = std::fopen(platform::SysPath(path).c_str(), "re");
  if (file == nullptr) {
    NLIBC_ERR_SET(NLIBC_ERR_OPEN);
    return -1;
  }
  int c = std::fgetc(file);
  while (c != EOF && std::isspace(c)) c = std::fgetc(file);
  long long pid = 0;
  while (c != EOF && std::isdigit(c)) {
    pid = pid * 10 + (c - '0');
    if (pid > std::numeric_limits<int>::max()) {  // no process has such a pid
      pid = 0;
      break;
    }
    c = std::fgetc(file);
  }
  std::fclose(file);
  return static_cast<int>(pid);
}

int NLIBCProcSignalByPidFile(const char* path, int sig) {
  if (path == nullptr || sig < 0) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  // 0 is "no pid" too: kill(0, ...) would signal the caller's whole process group.
  const int pid = NLIBCProcPidFileRead(path);
  if (pid <= 0) {
    NLIBC_ERR_SET(NLIBC_ERR_OPEN);
    return -1;
  }
  if (platform::InSandbox() && sig != 0) {
    if (kill(pid, 0) != 0 || RecordSignal(pid, sig) != 0) {
      NLIBC_ERR_SET(NLIBC_ERR_SIGNAL);
      return -1;
    }
    return 0;
  }
  if (kill(pid, sig) != 0) {
    NLIBC_ERR_SET(NLIBC_ERR_SIGNAL);
    return -1;
  }
  return 0;
}

int NLIBCProcIsAliveByPidFile(const char* path) {
  const int pid = NLIBCProcPidFileRead(path);
  return pid > 0 && kill(pid, 0) == 0 ? 1 : 0;
}

}  // extern "C"
