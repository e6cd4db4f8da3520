// Windows networking: the SMB server's domain membership and its advanced options.
#include "netadmin/wins.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <sstream>
#include <string>

#include "corelib/nlibc_err.h"
#include "corelib/nlibc_file.h"
#include "corelib/nlibc_section.h"
#include "platform/paths.h"
#include "platform/root.h"
#include "file_rewrite.h"

namespace {

// Section lines are written as a tab, then key=value, then a newline. Values are not quoted, so a
// line break inside a value would start a new line.
constexpr char kSectionLine[] = "\t%s=%s\n";

// unique_ptr deleter, so each hash is freed on every return and when a bad_alloc unwinds.
struct HashFree {
  void operator()(NLIBC_SZHASH* h) const { NLIBCSzHashFree(h); }
};
using Hash = std::unique_ptr<NLIBC_SZHASH, HashFree>;

// Reads a section into a new hash: the key count (0 for a missing section), or -1.
int ReadSection(const std::string& file, const char* section, Hash& out) {
  // The hash is allocated before the read and handed to `out` even when the read fails, so `out`
  // always frees it.
  NLIBC_SZHASH* raw = NLIBCSzHashAlloc(1024);
  if (!raw) return -1;
  int keys = NLIBCFileGetSection(file.c_str(), section, &raw);
  out.reset(raw);
  return keys;
}

// The set call may move the hash, so ownership is released around it and taken back afterwards. A
// negative slot means failure.
bool SetValue(Hash& hash, const char* key, const char* value) {
  NLIBC_SZHASH* raw = hash.release();
  int slot = NLIBCSzHashSetValue(&raw, key, value);
  hash.reset(raw);
  return slot >= 0;
}

// Replaces (or appends) the section in `file`; 0 or -1.
int WriteSection(const std::string& file, const char* section, const NLIBC_SZHASH* hash) {
  // A result of 1 means the section was found and replaced. A result of 0 means it is absent, so
  // it is appended, and an append below 1 fails. Any other result is -1.
  int r = NLIBCFileSetSection(file.c_str(), section, nullptr, hash, kSectionLine);
  if (r == 1) return 0;
  if (r == 0) return NLIBCFileAddSection(file.c_str(), section, hash, kSectionLine) >= 1 ? 0 : -1;
  return -1;
}

bool HasLineBreak(const char* text) { return strpbrk(text, "\r\n") != nullptr; }

// Returns 1 only when the key exists and its whole value equals `word`, ignoring case. For
// example, "DIRSORT" gives 1 for dirsort, but "dirsort fruit" gives 0. A missing key gives 0.
int Flag(const NLIBC_SZHASH* hash, const char* key, const char* word) {
  const char* v = NLIBCSzHashGetValue(hash, key);
  return v && strcasecmp(v, word) == 0 ? 1 : 0;
}

const char* YesNo(int flag) { return flag ? "yes" : "no"; }

// The machine's network interface names, as /proc/net/dev lists them ("  eth0: 1234 ...").
// False (record set) when the list cannot be read whole: a part of it would drop interfaces.
bool MachineInterfaces(std::set<std::string>& names) {
  corelib::files::LoadedFile list;
  if (!corelib::files::LoadExistingFile(platform::SysPath(paths::kProcNetDev).c_str(), list, NLIBC_ERR_READ))
    return false;
  std::istringstream in(list.data);
  // Lines without a colon, such as the column headers, are skipped. Only leading blanks are
  // trimmed from the name.
  for (std::string line; std::getline(in, line);) {
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    auto first = name.find_first_not_of(" \t");
    if (first == std::string::npos) continue;
    names.insert(name.substr(first));
  }
  return true;
}

// "register nic" keeps only the machine's own interfaces: `text` filtered into `out`. 0 or -1.
int MachineNics(const char* text, std::string* out) {
  // Splits the comma list, lets WinsNicCheck drop names the machine lacks, and joins the rest with
  // commas. For example, "eth0,eth9" on a machine with only eth0 gives "eth0". The list is freed
  // on every path, including a bad_alloc while joining.
  NLIBC_SZLIST* nics = NLIBCSzListAlloc(1024);
  if (!nics) return -1;
  int ret = 0;
  try {
    if (NLIBCStrSep(text, ",", &nics) < 0 || WinsNicCheck(nics) < 0) {
      ret = -1;
    } else {
      for (int i = 0; i < nics->count; ++i) {
        if (i) *out += ',';
        *out += NLIBCSzListGet(nics, i);
      }
    }
  } catch (const std::bad_alloc&) {
    ret = corelib::files::OutOfMemory();
  }
  NLIBCSzListFree(nics);
  return ret;
}

}  // namespace

extern "C" {

// Security "ads" returns the realm and any other value returns the workgroup; a missing name gives
// "". isDomain is 1 for "ads" or "domain", and isAds may be null. A name that does not fit with
// its NUL fails with buffer-small before either flag is set.
int WINIQuery1(char* buf, int size, int* isDomain, int* isAds) try {
  if (!buf || size <= 0 || !isDomain) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  Hash global;
  if (ReadSection(platform::SysPath(paths::kSmbConf), "global", global) < 0) return -1;
  const char* security = NLIBCSzHashGetValue(global.get(), "security");
  if (!security) {
    NLIBC_ERR_SET(NLIBC_ERR_NOT_FOUND);
    return -1;
  }
  const bool ads = strcasecmp(security, "ads") == 0;
  const char* name = NLIBCSzHashGetValue(global.get(), ads ? "realm" : "workgroup");
  if (!name) name = "";
  if (strlen(name) >= static_cast<size_t>(size)) {
    NLIBC_ERR_SET(NLIBC_ERR_BUFFER_SMALL);
    return -1;
  }
  snprintf(buf, static_cast<size_t>(size), "%s", name);
  *isDomain = ads || strcasecmp(security, "domain") == 0 ? 1 : 0;
  if (isAds) *isAds = ads ? 1 : 0;
  return 0;
} catch (const std::bad_alloc&) {
  return corelib::files::OutOfMemory();
}

int KIVOWinJoin1(const KIVO_WIN_JOIN* request) try {
  // Only the workgroup join kind is handled. The workgroup must be NUL-terminated within its
  // field, non-empty and a single line, since it is written unquoted.
  if (!request || request->joinKind != KIVO_WIN_JOIN_WORKGROUP ||
      memchr(request->szWorkgroup, '\0', sizeof request->szWorkgroup) == nullptr || request->szWorkgroup[0] == '\0' ||
      HasLineBreak(request->szWorkgroup)) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  const std::string file = platform::SysPath(paths::kSmbConf);
  Hash global;
  if (ReadSection(file, "global", global) < 0) return -1;
  // The realm is dropped and security becomes "user". Every other global key is written back as
  // read.
  NLIBCSzHashRemoveKey(global.get(), "realm");
  if (!SetValue(global, "security", "user") || !SetValue(global, "workgroup", request->szWorkgroup)) return -1;
  return WriteSection(file, "global", global.get());
} catch (const std::bad_alloc&) {
  return corelib::files::OutOfMemory();
}

// Any nonzero flag is stored as "yes" under domainjoined, and 0 is stored as "no".
int WinDomainJoinedSet(int flag) { return NLIBCINFOSetKeyValue("domainjoined", YesNo(flag)) < 0 ? -1 : 0; }

int WinsAdvConfGet(KIVO_WINS_ADV_CONF* conf) try {
  if (!conf) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  Hash global;
  if (ReadSection(platform::SysPath(paths::kSmbInfoConf), "global", global) < 0) return -1;
  const NLIBC_SZHASH* h = global.get();
  *conf = KIVO_WINS_ADV_CONF{};
  conf->followSymlinks = Flag(h, "follow symlinks", "yes");
  conf->wideLinks = Flag(h, "wide links", "yes");
  conf->msdfsRoot = Flag(h, "msdfs root", "yes");
  conf->vfsDirsort = Flag(h, "vfs objects", "dirsort");
  conf->enableNt4Enum = Flag(h, "enable nt4 enum", "yes");
  conf->resetOnZeroVc = Flag(h, "reset on zero vc", "yes");
  conf->enableVetoFiles = Flag(h, "enable veto files", "yes");
  conf->serverSigning = Flag(h, "server signing", "yes");
  conf->advancedDomainOption = Flag(h, "advanced_domain_option", "yes");
  const char* v = NLIBCSzHashGetValue(h, "log level");
  // atoi reads a non-numeric log level as 0.
  conf->logLevel = v ? atoi(v) : 0;
  v = NLIBCSzHashGetValue(h, "veto files");
  snprintf(conf->szVetoFiles, sizeof conf->szVetoFiles, "%s", v ? v : "");
  v = NLIBCSzHashGetValue(h, "register nic");
  snprintf(conf->szRegisterNic, sizeof conf->szRegisterNic, "%s", v ? v : "");
  v = NLIBCSzHashGetValue(h, "winbind expand groups");
  // A missing value defaults to 1, and values outside 1 to 99, such as 0 or 150, are also read as
  // 1.
  int groups = v ? atoi(v) : 1;
  conf->winbindExpandGroups = groups >= 1 && groups <= 99 ? groups : 1;
  return 0;
} catch (const std::bad_alloc&) {
  return corelib::files::OutOfMemory();
}

int WinsAdvConfSet(const KIVO_WINS_ADV_CONF* conf, int group) try {
  // Only the domain option group is accepted. register nic must be NUL-terminated within its field
  // and a single line.
  if (!conf || group != KIVO_WINS_ADV_GROUP_DOMAIN ||
      memchr(conf->szRegisterNic, '\0', sizeof conf->szRegisterNic) == nullptr || HasLineBreak(conf->szRegisterNic)) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  std::string registerNic;
  // An empty register nic writes an empty value. Otherwise, names that are not machine interfaces
  // are dropped before writing.
  if (conf->szRegisterNic[0] != '\0' && MachineNics(conf->szRegisterNic, &registerNic) < 0) return -1;

  const std::string file = platform::SysPath(paths::kSmbInfoConf);
  const std::string tmp = platform::SysPath(paths::kSmbInfoConfTmp);
  Hash global;
  if (ReadSection(file, "global", global) < 0) {
    // A missing file is created; any other read failure stops here.
    if (access(file.c_str(), F_OK) == 0) return -1;
    global.reset(NLIBCSzHashAlloc(1024));
    if (!global) return -1;
  }
  char groups[16];
  // 16 bytes hold any int in decimal. The value is written as given, without the 1 to 99 limit
  // that WinsAdvConfGet applies when reading.
  snprintf(groups, sizeof groups, "%d", conf->winbindExpandGroups);
  // Only these five keys change. Every other key read from the section is written back unchanged.
  if (!SetValue(global, "enable nt4 enum", YesNo(conf->enableNt4Enum)) ||
      !SetValue(global, "server signing", YesNo(conf->serverSigning)) ||
      !SetValue(global, "advanced_domain_option", YesNo(conf->advancedDomainOption)) ||
      !SetValue(global, "register nic", registerNic.c_str()) || !SetValue(global, "winbind expand groups", groups))
    return -1;

  // Work on a copy and rename it over the file, so readers see the old or the new options. The
  // copy carries the file's owner and mode (a new file gets 0644 less the umask).
  corelib::files::LoadedFile original;
  const corelib::files::LoadResult loaded = corelib::files::LoadFile(file.c_str(), original, NLIBC_ERR_READ);
  if (loaded == corelib::files::LoadResult::kFailed) return -1;
  const bool exists = loaded == corelib::files::LoadResult::kLoaded;
  if (corelib::files::ReplaceFile(tmp.c_str(), exists ? &original.st : nullptr, original.data, 0644) < 0 ||
      WriteSection(tmp, "global", global.get()) != 0) {
    // The temporary file is removed on any failure, and the real file is left untouched.
    unlink(tmp.c_str());
    return -1;
  }
  // rename swaps in the new file in a single step, so the file is never seen half-written.
  if (rename(tmp.c_str(), file.c_str()) != 0) {
    NLIBC_ERR_SET(NLIBC_ERR_RENAME);
    unlink(tmp.c_str());
    return -1;
  }
  return 0;
} catch (const std::bad_alloc&) {
  return corelib::files::OutOfMemory();
}

// Removes in place every entry that is null or not a machine interface, then returns how many
// remain. Walking from the end keeps the indexes of unvisited entries valid after each removal.
int WinsNicCheck(NLIBC_SZLIST* list) try {
  if (!list) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  std::set<std::string> names;
  if (!MachineInterfaces(names)) return -1;
  // Names are only compared with the machine's list, never used to build a path.
  for (int i = list->count - 1; i >= 0; --i) {
    const char* name = NLIBCSzListGet(list, i);
    if (!name || names.count(name) == 0) NLIBCSzListRemove(list, i);
  }
  return list->count;
} catch (const std::bad_alloc&) {
  return corelib::files::OutOfMemory();
}

}  // extern "C"
