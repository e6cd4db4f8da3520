// Finding running processes by a text in their process-list line. The list comes from
// "/bin/ps" run directly (no shell), and the pattern is matched here.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "corelib/nlibc_err.h"
#include "corelib/nlibc_exec.h"
#include "exec_child.h"
#include "platform/paths.h"
#include "platform/root.h"
#include "platform/safe_file.h"

using namespace corelib::exec;

namespace {

// Every process, full command lines, no header: "<pid> <command line>".
const char* const kPsArgs[] = {"ps", "-e", "-ww", "-o", "pid=,args="};

bool ListProcesses(int out) {
  std::vector<std::string> args(std::begin(kPsArgs), std::end(kPsArgs));
  ChildSetup setup = MakeSetup(paths::kBinPs, std::move(args));
  setup.detach = false;
  ChildStatusGuard guard;
  const std::vector<char*> argv = ArgvOf(setup);
  const pid_t pid = fork();
  if (pid == 0) {
    NullStreams();
    dup2(out, STDOUT_FILENO);
    ExecChild(setup, argv);
    _exit(255);
  }
  return pid > 0 && WaitChild(pid) == 0;
}

std::string ReadAll(int fd) {
  std::string text;
  char buf[8192];
  lseek(fd, 0, SEEK_SET);
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) text.append(buf, static_cast<std::size_t>(n));
  }
  return text;
}

// The line of a grep (or egrep, fgrep) that searches for the pattern is not the process
// being looked for.
bool IsFilterCommand(std::string_view command) {
  const std::string_view program = command.substr(0, command.find(' '));
  const std::string_view name = program.substr(program.rfind('/') + 1);
  return name == "grep" || name == "egrep" || name == "fgrep";
}

}  // namespace

extern "C" {

int NLIBCPs(const char* pattern, pid_t* pids, int capacity) {
  if (pattern == nullptr || capacity < 0 || (pids == nullptr && capacity > 0)) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  char name[64];
  std::snprintf(name, sizeof name, paths::kPsListFormat, static_cast<unsigned>(getpid()));
  // The list goes through a file named after the caller's pid, made unique (created exclusively)
  // since another user can plant anything at a predictable name in /tmp.
  const platform::UniqueTemp listFile(platform::SysPath(name));
  if (!listFile.created()) {
    NLIBC_ERR_SET(NLIBC_ERR_READ);
    return -1;
  }
  const bool listed = ListProcesses(listFile.fd());
  const std::string list = listed ? ReadAll(listFile.fd()) : std::string();
  if (!listed) {
    NLIBC_ERR_SET(NLIBC_ERR_READ);
    return -1;
  }

  const std::string_view needle(pattern);
  int found = 0;
  std::string_view rest(list);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.find(needle) == std::string_view::npos) continue;
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) continue;
    line.remove_prefix(start);
    pid_t pid = 0;
    std::size_t digits = 0;
    while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9' && pid < 100000000) {
      pid = pid * 10 + (line[digits] - '0');
      ++digits;
    }
    if (digits == 0) continue;
    const std::size_t command = line.find_first_not_of(' ', digits);
    if (command != std::string_view::npos && IsFilterCommand(line.substr(command))) continue;
    if (found < capacity) pids[found] = pid;
    ++found;
  }
  return found;
}

int NLIBCProcIsAlive(const char* pattern) {
  if (pattern == nullptr) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return 0;
  }
  return NLIBCPs(pattern, nullptr, 0) > 0 ? 1 : 0;
}

}  // extern "C"
