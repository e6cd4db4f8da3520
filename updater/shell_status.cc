/*
 * Shell helpers for the update driver: ShellStatus turns UPDTShellRun's wait status into an exit
 * code; PathWord and ToolWord quote mapped paths and programs.
 */
#include "shell_status.h"

#include "platform/root.h"
#include "platform/shellword.h"
#include "updater/execute.h"

namespace updater {

int ShellStatus(const std::string& cmd) {
  int status = UPDTShellRun(cmd.c_str());
  if (status == -1) return -1;
  return status / 256;
}

std::string PathWord(const std::string& systemPath) { return platform::ShellWord(platform::SysPath(systemPath)); }

std::string ToolWord(const char* program) { return platform::ShellWord(platform::ToolPath(program)); }

}  // namespace updater
