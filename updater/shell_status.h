// Running a command line through the shell and taking its exit status the way the update
// driver judges commands: the wait status divided by 256, or -1 when the shell did not start.
#pragma once

#include <string>

namespace updater {

int ShellStatus(const std::string& cmd);

// A path the system names, mapped through the system root and made one shell word.
std::string PathWord(const std::string& systemPath);

// A program the system runs by absolute path, resolved and made one shell word.
std::string ToolWord(const char* program);

}  // namespace updater
