// Obsolete files and relocated paths.
#include "steps/obsolete.h"

#include <glob.h>
#include <regex.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

#include "corelib/file_copy.h"
#include "corelib/nlibc_exec.h"
#include "corelib/nlibc_file.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/root.h"
#include "platform/shellword.h"
#include "stepio.h"

using steps::Sys;

namespace {

// A system path as one shell word (unchanged when it needs no quoting).
std::string Word(const char* path) { return platform::ShellWord(Sys(path)); }
// A program the shell runs by absolute path.
std::string Tool(const char* path) { return platform::ShellWord(platform::ToolPath(path)); }

// Text placed between single quotes of a fixed command pattern.
std::string InsideQuotes(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out;
}

// Exit status of a shell command, or -1 when the shell could not run.
int Shell(const std::string& command) {
  int status = system(command.c_str());
  if (status == -1) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Deletes one obsolete file: 0 when it is gone (also when it never existed), -1 otherwise.
int Unlink(const char* path) {
  if (unlink(Sys(path).c_str()) == 0 || errno == ENOENT) return 0;
  return -1;
}

// Drops the crontab lines that match the basic regular expression `regex` (what `grep -v`
// drops) and replaces the crontab whole, in the process: no copy passes through a fixed name in
// /tmp that another user could have planted. An unreadable crontab is left alone; a failed
// rewrite is logged with `message` and leaves the old crontab whole. The step runs at every
// boot, so a crontab without such a line is not rewritten at all.
void FilterCrontab(const char* regex, const char* message) {
  const std::string crontab = Sys(paths::kStepsCrontab);
  std::ifstream in(crontab, std::ios::binary);
  if (!in) return;
  regex_t re;
  if (regcomp(&re, regex, REG_NOSUB) != 0) return;
  std::string kept;
  bool dropped = false;
  for (std::string line; std::getline(in, line);) {
    if (regexec(&re, line.c_str(), 0, nullptr, 0) == 0) {
      dropped = true;
      continue;
    }
    kept += line;
    kept += '\n';
  }
  const bool readError = in.bad();
  regfree(&re);
  if (readError || !dropped) return;
  if (steps::WriteWhole(crontab, kept) != 0) SYSLOG(LOG_ERR, "%s", message);
}

// Runs one command of UpdateServerCACert; 0, or -1 after logging it.
int CertCommand(const std::string& command) {
  if (Shell(command) != 0) {
    SYSLOG(LOG_ERR, "%s failed.(errno:%d/%m)", command.c_str(), errno);
    return -1;
  }
  return 0;
}

std::string EscapeGlob(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '*' || c == '?' || c == '[' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

extern "C" {

int UpdateUnlinkManUtil(void) {
  int ret = 0;
  if (Unlink(paths::kManutilConf) != 0) {
    SYSLOG(LOG_ERR, "Failed to update [%s], errno=%m", paths::kManutilConf);
    ret = -1;
  }
  SYSLOG(LOG_ERR, "%s, err: %d", __func__, ret);
  return ret;
}

int UpdateUnlinkOldPHPConf(void) {
  int ret = 0;
  if (Unlink(paths::kOldPhpIni) != 0) {
    SYSLOG(LOG_ERR, "Failed to remove /usr/kivo/etc/php.ini, errno=(%m)");
    ret = -1;
  }
  SYSLOG(LOG_ERR, "%s, err: %d", __func__, ret);
  return ret;
}

int UpdateCrondConf(void) {
  FilterCrontab("vacuumdb", "Failed to remove vacuumdb from crontab.");
  FilterCrontab("/bin/rm -f /var/log/\\*.html", "Failed to remove \"rm -f /var/log/*.html\" from crontab.");
  SYSLOG(LOG_ERR, "%s", __func__);
  return 0;
}

int UpdateServerCACert(void) {
  if (!NLIBCFileIsRegular(Sys(paths::kOldServerCaCert).c_str())) return 0;
  if (CertCommand(Tool(paths::kBinMkdir) + " -p " + Word(paths::kInterCertDir)) != 0) return -1;
  // The certificate reaches its new place whole or not at all: a failed copy leaves no empty
  // certificate there, and the old one stays where it was.
  const std::string target = Sys(paths::kInterServerCaCert);
  if (corelib::files::CopyFileOver(Sys(paths::kOldServerCaCert).c_str(), target.c_str()) != 0) {
    const std::string command =
        Tool(paths::kBinCp) + " " + Word(paths::kOldServerCaCert) + " '" + InsideQuotes(target) + "'";
    SYSLOG(LOG_ERR, "%s failed.(errno:%d/%m)", command.c_str(), errno);
    return -1;
  }
  Shell(Tool(paths::kBinRm) + " " + Word(paths::kOldServerCaCert));
  return 0;
}

int UpdateRemovePkgScripts(void) {
  const std::string pattern = EscapeGlob(Sys(paths::kPkgRcDir)) + "/*.sh";
  glob_t found{};
  int r = glob(pattern.c_str(), GLOB_ERR, nullptr, &found);
  if (r != 0 || found.gl_pathc == 0) {
    globfree(&found);
    return -1;
  }
  for (size_t i = 0; i < found.gl_pathc; ++i) {
    std::string script = found.gl_pathv[i];
    std::string name = script.substr(script.rfind('/') + 1);
    std::string package = std::string(paths::kPackagesDir) + "/" + name;
    if (package.size() > 3) package.resize(package.size() - 3);  // the ".sh"
    if (steps::Exists(Sys(package))) unlink(script.c_str());
  }
  globfree(&found);
  return 0;
}

int UpdateMailServerConfBackup(void) {
  const std::string dir = Sys(paths::kMailServerOldConf);
  if (Shell(Tool(paths::kBinMkdir) + " -p " + platform::ShellWord(dir) + " > /dev/null 2>&1") != 0)
    SYSLOG(LOG_ERR, "backup aliases failed.");
  const std::string target = dir + "/";
  const struct {
    const char* source;
    const char* message;
  } copies[] = {
      {paths::kMaildockAliases, "backup aliases failed."},
      {paths::kMaildockMainCf, "backup main.cf failed."},
      {paths::kMaildockMasterCf, "backup master.cf failed."},
      {paths::kMaildockDovecotConf, "backup dovecot.conf failed."},
  };
  for (const auto& c : copies) {
    // Each backup is whole or absent; a mail server that was never installed has nothing to copy.
    const std::string source = Sys(c.source);
    if (!steps::Exists(source)) continue;
    const std::string name = source.substr(source.rfind('/') + 1);
    if (corelib::files::CopyFileOver(source.c_str(), (target + name).c_str()) != 0)
      SYSLOG(LOG_ERR, "%s", c.message);
  }
  return 0;
}

int UpdateIpsecPaths(void) {
  auto rm = [](const char* path) { Shell(Tool(paths::kBinRm) + " -rf " + Word(path)); };
  auto mv = [](const char* from, const char* to) { Shell(Tool(paths::kBinMv) + " " + Word(from) + " " + Word(to)); };
  auto isReg = [](const char* path) { return NLIBCFileIsRegular(Sys(path).c_str()) == 1; };
  auto isDir = [](const char* path) { return NLIBCFileIsDir(Sys(path).c_str()) == 1; };

  if (isReg(paths::kIpsecBin)) rm(paths::kOldIpsecBin);
  else if (isReg(paths::kOldIpsecBin)) mv(paths::kOldIpsecBin, paths::kIpsecBin);
  if (!isDir(paths::kIpsecDir)) Shell(Tool(paths::kBinMkdir) + " -p " + Word(paths::kIpsecDir));
  if (isDir(paths::kIpsecLib)) rm(paths::kOldIpsecLib);
  else if (isDir(paths::kOldIpsecLib)) mv(paths::kOldIpsecLib, paths::kIpsecLib);
  if (isDir(paths::kIpsecLibexec)) rm(paths::kOldIpsecLibexec);
  else if (isDir(paths::kOldIpsecLibexec)) mv(paths::kOldIpsecLibexec, paths::kIpsecLibexec);
  return 0;
}

int UpdateRemovePreload(void) {
  if (NLIBCExec(paths::kBinRm, "-f", Sys(paths::kLdSoPreload).c_str(), nullptr, nullptr) < 0)
    SYSLOG(LOG_ERR, "Fail to remove [%s]", paths::kLdSoPreload);
  // The profile is replaced whole: a failed copy leaves the old one, never an empty one.
  if (corelib::files::CopyFileOver(Sys(paths::kDefaultsProfile).c_str(), Sys(paths::kEtcProfile).c_str()) !=
      0)
    SYSLOG(LOG_ERR, "Fail to cp [%s] to [%s]", paths::kDefaultsProfile, paths::kEtcProfile);
  if (NLIBCExec(paths::kBinRm, "-f", Sys(paths::kAdminProfile).c_str(), nullptr, nullptr) < 0)
    SYSLOG(LOG_ERR, "Fail to remove [%s]", paths::kAdminProfile);
  return 0;
}

}  // extern "C"
