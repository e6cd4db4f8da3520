// Running built programs from tests, the way the appliance's callers do.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace testsupport {

struct RunResult {
  int exit_code = -1;   // exit status, or 128 + signal number when killed
  std::string output;   // stdout and stderr together
};

struct RunOptions {
  std::string cwd;                          // working directory ("" = unchanged)
  std::map<std::string, std::string> env;   // added to (or replacing in) the environment
  bool unprivileged = true;                 // when root: run as uid/gid 65534 (setpriv)
  int timeout_seconds = 120;                // killed after this long
};

// Runs argv[0] (a path) with the given arguments; stdin is /dev/null.
RunResult Run(const std::vector<std::string>& argv, const RunOptions& options = {});

// Path of a built program: BuildDir()/bin/<name>.
std::string Program(const std::string& name);

// When running as root, hands the tree at `dir` to uid/gid 65534 so an unprivileged run of a
// program can change it (and nothing outside it). No-op when not root.
void GiveToNobody(const std::string& dir);

}  // namespace testsupport
