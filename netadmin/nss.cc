// The name-service switch.
#include "netadmin/nss.h"

#include <sstream>
#include <new>
#include <string>
#include <vector>

#include "corelib/nlibc_err.h"
#include "corelib/nlibc_file.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/root.h"
#include "file_rewrite.h"

namespace {

// "passwd:  files winbind" with `drop` taken off and, when `add` is set, `add` appended.
std::string Rewrite(const std::string& line, const std::string& db, const char* drop, const char* add) {
  // Take the line "passwd:  files winbind" with db "passwd", drop "winbind" and add "ldap". The
  // scan skips "passwd:" and both spaces, reads the words files and winbind, drops winbind and
  // appends ldap, giving "passwd:  files ldap".
  size_t at = db.size() + 1;  // past "db:"
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  std::istringstream words(line.substr(at));
  std::vector<std::string> services;
  for (std::string w; words >> w;) {
    // add is filtered out here as well, so it appears once, at the end.
    if (w != drop && (!add || w != add)) services.push_back(w);
  }
  if (add) services.emplace_back(add);
  std::string out = line.substr(0, at);
  // When no whitespace followed the colon, as in the bare "db:" used for a missing line, one space
  // is inserted.
  if (at == db.size() + 1) out += " ";
  for (size_t i = 0; i < services.size(); ++i) out += (i ? " " : "") + services[i];
  return out;
}

int NssSet(const char* service, const char* other, int on) try {
  const std::string conf = platform::SysPath(paths::kNsswitchConf);
  if (!NLIBCFileIsRegular(conf.c_str())) {
    // A copy of the defaults; one that cannot be read whole is not copied at all.
    corelib::files::LoadedFile defaults;
    if (!corelib::files::LoadExistingFile(platform::SysPath(paths::kDefaultsNsswitchConf).c_str(), defaults,
                                          NLIBC_ERR_READ) ||
        corelib::files::ReplaceFile(conf.c_str(), nullptr, defaults.data) < 0)
      return -1;
  }
  for (const std::string db : {"passwd", "shadow", "group"}) {
    const std::string pattern = db + ":";
    char line[1024] = "";
    const int got = NLIBCFileGetLine(conf.c_str(), pattern.c_str(), line, sizeof line, NLIBC_LINE_BEGIN);
    if (got < 0) return -1;
    // A database with no line is rebuilt from the bare "db:" and added as a new line.
    const std::string current = got > 0 ? line : pattern;
    const std::string updated =
        on ? Rewrite(current, db, other, service) : Rewrite(current, db, service, nullptr);
    // An existing line that would not change is left unwritten.
    if (got > 0 && updated == current) continue;
    const int ret = got > 0
                        ? NLIBCFileSetLine(conf.c_str(), pattern.c_str(), updated.c_str(), NLIBC_LINE_BEGIN)
                        : NLIBCFileAddLine(conf.c_str(), nullptr, updated.c_str(), NLIBC_LINE_AFTER);
    // A result of zero or less is a failure; databases already updated in this loop stay updated.
    if (ret <= 0) return -1;
  }
  return 0;
} catch (const std::bad_alloc&) {
  return corelib::files::OutOfMemory();
}

}  // namespace

extern "C" {

// Switching one service on takes the other off the same three lines.
int NssLdapSet(int on) { return NssSet("ldap", "winbind", on); }
int NssWinbindSet(int on) { return NssSet("winbind", "ldap", on); }

}  // extern "C"
