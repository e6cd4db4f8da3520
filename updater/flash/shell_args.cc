/*
 * Builds shell words for the flash command lines: double-quoted paths, ShellWord quoting for risky
 * characters, and the backup directory.
 */
#include "shell_args.h"

#include "platform/paths.h"
#include "platform/shellword.h"
#include "updater/globals.h"

namespace flash {

std::string Quoted(std::string_view path) {
  if (path.find_first_of("\"$`\\") != std::string_view::npos) return platform::ShellWord(path);
  std::string out = "\"";
  out += path;
  out += '"';
  return out;
}

std::string BackupDir() { return std::string(gUpdaterDir) + "/" + paths::kFlashBackupDir; }

}  // namespace flash
