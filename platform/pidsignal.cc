/*
 * Reads a pid from a pid file and signals it. In a sandbox, every request is appended to the
 * board's "signals" log before the process is checked. A pid that runs no sandbox program is
 * logged but not signalled, and 0 is still returned.
 */
#include "platform/pidsignal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/read_file.h"
#include "platform/root.h"

namespace platform {
namespace {

long ReadPid(const std::string& path) {
  std::ifstream in(path);
  long pid = 0;
  // Text, zero or a negative number all give -1, which the caller reports as ENOENT.
  if (!in || !(in >> pid) || pid <= 0) return -1;
  return pid;
}

// True when some argument of the process is a path inside the sandbox root.
bool RunsSandboxProgram(long pid) {
  std::string args;
  if (ReadWholeFile("/proc/" + std::to_string(pid) + "/cmdline", &args) < 0) return false;
  const std::string prefix = Root() + "/";
  for (size_t pos = 0; pos < args.size();) {
    size_t end = args.find('\0', pos);
    if (end == std::string::npos) end = args.size();
    // The prefix ends in '/', so the root folder itself or a sibling such as the root followed by
    // "2" does not count.
    if (args.compare(pos, prefix.size(), prefix) == 0) return true;
    pos = end + 1;
  }
  return false;
}

}  // namespace

int SignalPidFile(std::string_view pid_file, int signal) {
  std::string path = SysPath(pid_file);
  long pid = ReadPid(path);
  if (pid < 0) {
    errno = ENOENT;
    return -1;
  }
  if (!InSandbox()) return kill(static_cast<pid_t>(pid), signal);

  std::string board = SysPath("/.board");
  mkdir(board.c_str(), 0755);
  if (FILE* log = fopen((board + "/signals").c_str(), "a")) {
    fprintf(log, "%d %ld %s\n", signal, pid, std::string(pid_file).c_str());
    fclose(log);
  }
  if (!RunsSandboxProgram(pid)) return 0;
  return kill(static_cast<pid_t>(pid), signal);
}

}  // namespace platform
