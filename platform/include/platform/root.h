// The system root: where the appliance's own absolute paths live.
//
// On the board the root is "/" and every path is used as it is. In the test configuration
// (UPDATER_BOARD_SIM), with UPDATER_ROOT set to a directory (a sandbox appliance), every absolute
// path that the system names is placed under that directory; the board product ignores
// UPDATER_ROOT. Tests in process set the root with SetRoot instead of the environment.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The sandbox directory, without a trailing slash; empty when the real root is in use.
const std::string& Root();

// Replaces the root (empty or "/" selects the real root). Not thread-safe; call at start-up
// or from a test fixture.
void SetRoot(std::string_view dir);

// Maps an absolute path the system names to the path to open. Idempotent: a path already
// under the root is returned unchanged, so paths coming from the command line work either way.
// Relative paths are returned unchanged.
std::string SysPath(std::string_view path);

// Resolves a program the system runs by absolute path: the sandbox's copy when it exists and
// is executable, else the host's own program.
std::string ToolPath(std::string_view path);

// True when a sandbox root is in use.
bool InSandbox();

}  // namespace platform
