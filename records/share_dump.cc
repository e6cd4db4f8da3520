// Regenerating the share configuration file from the share database.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "corelib/nlibc_err.h"
#include "corelib/nlibc_list.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/root.h"
#include "records/kivo_share.h"
#include "file_rewrite.h"

namespace {

// Writes "[<item 0>]" and every further item behind a tab.
int ReservedSectionDump(std::string& out, const void* packed, int size) {
  // Unpacks the list record and writes item 0 as a header and each further item as an indented
  // line: a list "Global", "workgroup = X" gives "[Global]\n\tworkgroup = X\n"; a null item is
  // written as an empty line body.
  NLIBC_SZLIST* list = NLIBCListDBUnpack(packed, size);
  if (!list) {
    SYSLOG(LOG_ERR, "errno=%d NLIBCListDBUnpack() failed!!", errno);
    return -1;
  }
  for (int i = 0; i < list->count; ++i) {
    const char* item = NLIBCSzListGet(list, i);
    out += i == 0 ? "[" : "\t";
    out += item ? item : "";
    out += i == 0 ? "]\n" : "\n";
  }
  NLIBCSzListFree(list);
  return 0;
}

// The read and write lists joined, each user once, in the slot order of a string hash.
int RemoveSameUsers(const KIVOSHARE* share, std::string* users) {
  // The comma goes in only when both lists are non-empty, so an empty list adds no empty name at
  // the joint.
  std::string joined = share->readList;
  if (*share->readList && *share->writeList) joined += ",";
  joined += share->writeList;
  NLIBC_SZHASH* hash = NLIBCSzHashAlloc(1024);
  if (!hash) {
    NLIBC_ERR_SET(NLIBC_ERR_OUT_OF_MEMORY);
    return -1;
  }
  size_t start = 0;
  // The bound includes joined.size() so the piece after the last comma is read; empty pieces
  // ("a,,b", or an empty join) are skipped. For read "a,b" and write "b,c" the join is "a,b,b,c"
  // and the hash keeps a, b and c once each.
  while (start <= joined.size()) {
    size_t comma = joined.find(',', start);
    if (comma == std::string::npos) comma = joined.size();
    const std::string name = joined.substr(start, comma - start);
    if (!name.empty() && NLIBCSzHashSetValue(&hash, name.c_str(), "") < 0) {
      NLIBCSzHashFree(hash);
      NLIBC_ERR_SET(NLIBC_ERR_OUT_OF_MEMORY);
      return -1;
    }
    start = comma + 1;
  }
  NLIBC_SZLIST* list = NLIBCSzListAlloc(1024);
  if (!list || NLIBCSzHashEnumKey(hash, &list) < 0) {
    NLIBCSzListFree(list);
    NLIBCSzHashFree(hash);
    NLIBC_ERR_SET(NLIBC_ERR_OUT_OF_MEMORY);
    return -1;
  }
  // The result follows the hash's enumeration order, not the order in the lists.
  users->clear();
  for (int i = 0; i < list->count; ++i) {
    if (i) *users += ",";
    *users += NLIBCSzListGet(list, i);
  }
  NLIBCSzListFree(list);
  NLIBCSzHashFree(hash);
  return 0;
}

// The "guest ok" and "writeable" words of a guest access level.
int ShareFTypeSetToConf(int level, const char** guestOk, const char** writeable) {
  // The bits are tested in a fixed order, so GUEST_NONE outranks RW and RW outranks READ: a level
  // carrying both RW and READ gives "yes"/"yes".
  if (level <= 0) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  if (level & KIVO_SHARE_GUEST_NONE) {
    *guestOk = "no";
    *writeable = "no";
  } else if (level & KIVO_SHARE_GUEST_RW) {
    *guestOk = "yes";
    *writeable = "yes";
  } else if (level & KIVO_SHARE_GUEST_READ) {
    *guestOk = "yes";
    *writeable = "no";
  } else {
    NLIBC_ERR_SET(KIVO_SHARE_ERR_GUEST);
    return -1;
  }
  return 0;
}

// Puts a comma after a non-empty list only, so "nobody,%s%snobody" gives "nobody,a,b,nobody" for
// "a,b" and "nobody,nobody" for an empty list.
const char* Sep(const char* list) { return *list ? "," : ""; }
const char* YesNo(bool b) { return b ? "yes" : "no"; }

// Every failure path frees the unpacked share before returning -1; nothing is appended to `out`
// unless the whole section is built.
int GeneralSectionDump(std::string& out, const void* packed, int size) {
  PKIVOSHARE share = nullptr;
  if (KIVOShareDBUnPack(packed, size, &share) < 0) {
    SYSLOG(LOG_ERR, "KIVOShareDBUnPack() failed!! kivoerr=0x%04X", NLIBCErrGet());
    return -1;
  }
  std::string users;
  if (RemoveSameUsers(share, &users) < 0) {
    SYSLOG(LOG_ERR, "RemoveSameUsers() failed! kivoerr=0x%04X, szUserList=[%s]", NLIBCErrGet(),
           share->readList);
    KIVOShareFree(share);
    return -1;
  }
  const char* guestOk = nullptr;
  const char* writeable = nullptr;
  if (ShareFTypeSetToConf(share->guestAccess, &guestOk, &writeable) < 0) {
    SYSLOG(LOG_ERR, "ShareFTypeSetToConf() failed! kivoerror=0x%04X, session[%s], fType=%d", NLIBCErrGet(),
           share->name, share->guestAccess);
    KIVOShareFree(share);
    return -1;
  }
  const int32_t st = share->status;
  std::string s;
  // Appends one formatted line (a format without arguments is appended as it is).
  auto add = [&s](const char* fmt, auto... args) {
    if constexpr (sizeof...(args) == 0) {
      s += fmt;
    } else {
      // The first call only measures; the buffer gets one more byte for snprintf's NUL, which
      // pop_back then drops. A format that yields nothing or fails adds no line.
      const int n = std::snprintf(nullptr, 0, fmt, args...);
      if (n <= 0) return;
      std::string line(static_cast<size_t>(n) + 1, '\0');
      std::snprintf(line.data(), line.size(), fmt, args...);
      line.pop_back();
      s += line;
    }
  };
  add("[%s]\n", share->name);
  // While the share carries the writing status, its own invalid users go under "forbidden" and
  // "invalid users" holds the fixed list "nobody,@users,nobody".
  if (st & KIVO_SHARE_STATUS_WRITING) {
    add("\tforbidden=nobody,%s%snobody\n", share->invalidUsers, Sep(share->invalidUsers));
    add("\tinvalid users=nobody,@%s,nobody\n", "users");
  } else {
    add("\tinvalid users=nobody,%s%snobody\n", share->invalidUsers, Sep(share->invalidUsers));
  }
  add("\tvalid users=nobody,%s%snobody\n", users.c_str(), Sep(users.c_str()));
  add("\tcomment=\"%s\"\n", share->comment);
  add("\tpath=%s\n", share->path);
  add("\tguest ok=%s\n", guestOk);
  const bool encrypted = st & KIVO_SHARE_STATUS_ENCRYPTED;
  const bool shown = st & KIVO_SHARE_STATUS_ENC_SHOWN;
  // Three cases: unencrypted shares write browseable alone; encrypted but not shown write the
  // stored browseable plus encryption yes/hide; encrypted and shown always write browseable=no
  // plus encryption show/no.
  if (!encrypted) {
    add("\tbrowseable=%s\n", YesNo(share->browseable));
  } else if (!shown) {
    add("\tbrowseable=%s\n", YesNo(share->browseable));
    add("\tencryption=%s\n", share->browseable ? "yes" : "hide");
  } else {
    add("\tbrowseable=no\n");
    add("\tencryption=%s\n", share->browseable ? "show" : "no");
  }
  if (encrypted) {
    if (st & KIVO_SHARE_STATUS_AUTODECRYPT) add("\tautodecrypt=yes\n");
    // A stored key length of 16 stays 16; any other value is written as 32.
    add("\tlenEncKey=%d\n", share->encKeyLen == 16 ? 16 : 32);
  }
  add("\tfileindex=%s\n", YesNo(st & KIVO_SHARE_STATUS_FILEINDEX));
  add("\tmediaindex=%s\n", YesNo(st & KIVO_SHARE_STATUS_MEDIAINDEX));
  add("\tedit kivoacl=%s\n", YesNo(st & KIVO_SHARE_STATUS_EDIT_ACL));
  add("\tenable recycle bin=%s\n", YesNo(st & KIVO_SHARE_STATUS_RECYCLE_BIN));
  add("\trecycle bin admin only=%s\n", YesNo(st & KIVO_SHARE_STATUS_RECYCLE_ADMIN_ONLY));
  add("\thide unreadable=%s\n", YesNo(st & KIVO_SHARE_STATUS_HIDE_UNREADABLE));
  add("\tftp disable list=%s\n", YesNo(share->ftpFlags & KIVO_SHARE_FTP_DISABLE_LIST));
  add("\tftp disable modify=%s\n", YesNo(share->ftpFlags & KIVO_SHARE_FTP_DISABLE_MODIFY));
  add("\tftp disable download=%s\n", YesNo(share->ftpFlags & KIVO_SHARE_FTP_DISABLE_DOWNLOAD));
  add("\tread list=nobody,%s%snobody\n", share->readList, Sep(share->readList));
  add("\twrite list=nobody,%s%snobody\n", share->writeList, Sep(share->writeList));
  add("\twriteable=%s\n", writeable);
  KIVOShareFree(share);
  out += s;
  return 0;
}

bool IsReservedKey(const char* rest, int len) {
  for (const char* r : {"global", "home", "printers"}) {
    // The length must match exactly and the letters are compared without case, so "#GLOBAL"
    // matches and "#GLOBALS" does not.
    if (static_cast<size_t>(len) == std::strlen(r) && strncasecmp(rest, r, static_cast<size_t>(len)) == 0) {
      return true;
    }
  }
  return false;
}

// Walks the database and writes every section into `out`. 0 or -1.
int DumpSections(PNLIBC_BDB db, std::string& out) {
  if (NLIBCBdbCursorSetType(db, NLIBC_BDB_CURSOR_FIRST) < 0) {
    SYSLOG(LOG_ERR, "NLIBCBdbCursorSetType() failed, kivoerr=0x%04X", NLIBCErrGet());
    return -1;
  }
  void* key = nullptr;
  void* value = nullptr;
  int cbKey = 0, cbValue = 0;
  int ret = 0;
  // The cursor moves on at the top of each pass after the first, so a `continue` on a bad key
  // still advances to the next record.
  for (bool first = true;; first = false) {
    if (!first && NLIBCBdbCursorSetType(db, NLIBC_BDB_CURSOR_NEXT) < 0) {
      SYSLOG(LOG_ERR, "NLIBCBdbCursorSetType() failed, kivoerr=0x%04X", NLIBCErrGet());
      ret = -1;
      break;
    }
    if (NLIBCBdbCursorGet(db, 0, &key, &cbKey, &value, &cbValue) < 0) {
      // Reaching the end is the normal way out and leaves ret at 0; any other read failure makes
      // the dump fail.
      if (NLIBCErrGet() != NLIBC_BDB_ERR_END) ret = -1;
      break;
    }
    const char* k = static_cast<const char*>(key);
    if (cbKey <= 0 || !k[0]) {
      SYSLOG(LOG_WARNING, "NLIBCBdbCursorGet() get a NULL key!");
      continue;
    }
    if (k[0] == '#') {
      // strnlen is bounded by the record's key size, so a key without a NUL inside it is not read
      // past its end.
      const int restLen = static_cast<int>(strnlen(k + 1, static_cast<size_t>(cbKey - 1)));
      // Only the three reserved names are written back as sections; every other '#' key is left
      // out of the file.
      if (!IsReservedKey(k + 1, restLen)) continue;  // marker records
      if (ReservedSectionDump(out, value, cbValue) < 0) {
        SYSLOG(LOG_ERR, "ReservedSectionDump() failed! key=%s, kivoerr=0x%04X", k, NLIBCErrGet());
        ret = -1;
        break;
      }
    } else if (GeneralSectionDump(out, value, cbValue) < 0) {
      SYSLOG(LOG_ERR, "GeneralSectionDump() failed!! key=%s, kivoerr=0x%04X", k, NLIBCErrGet());
      ret = -1;
      break;
    }
  }
  std::free(key);
  std::free(value);
  return ret;
}

// The database may now hold a change that the file lacks: without its sync time, the next open
// rebuilds it from the file, which still holds the truth.
void ForgetSyncTime(PNLIBC_BDB db) {
  // The error record is saved first because the delete below may overwrite it; restoring it lets
  // the caller see why the dump failed, not why the cleanup did. A missing sync time counts as
  // already forgotten.
  const int err = NLIBCErrGet();
  const char* file = NLIBCErrGetFile();
  const int line = NLIBCErrGetLine();
  if (NLIBCBdbDelete(db, NLIBC_BDB_KEY_SYNC_TIME, sizeof(NLIBC_BDB_KEY_SYNC_TIME) - 1) < 0 &&
      NLIBCErrGet() != NLIBC_ERR_NOT_FOUND) {
    SYSLOG(LOG_ERR, "cannot drop the sync time of the share db, kivoerr=0x%04X", NLIBCErrGet());
  }
  NLIBCErrSet(err, file, line);
}

int Dump(PNLIBC_BDB db) {
  std::string text;
  // The whole text is built in memory first, so a section that cannot be read leaves the file on
  // disk untouched.
  if (DumpSections(db, text) < 0) return -1;
  const std::string conf = platform::SysPath(paths::kShareConf);
  // The new file keeps the owner and mode of the one it replaces; its temporary file is made
  // under a unique name beside it, so concurrent dumps never share one.
  struct stat original;
  const bool exists = stat(conf.c_str(), &original) == 0;
  // Without an existing file, ReplaceFile gets null and no owner or mode to copy.
  if (corelib::files::ReplaceFile(conf.c_str(), exists ? &original : nullptr, text) < 0) {
    if (NLIBCErrGet() == NLIBC_ERR_WRITE) SYSLOG(LOG_ERR, "fflush failed!! errno=%d/%m", errno);
    return -1;
  }
  struct stat st;
  // The sync time is taken from the file as written, so the database records the same mtime that
  // the staleness check in the open path later reads from the file.
  if (stat(conf.c_str(), &st) != 0) {
    SYSLOG(LOG_ERR, "stat() [%s] failed, errno=%d/%m", paths::kShareConf, errno);
    NLIBC_ERR_SET(NLIBC_ERR_STAT);
    SYSLOG(LOG_ERR, "ShareDbConfSyncTimeSet() failed! kivoerr=0x%04X", NLIBCErrGet());
    return -1;
  }
  if (NLIBCBdbConfSyncTimeSet(db, static_cast<int32_t>(st.st_mtime)) < 0) {
    SYSLOG(LOG_ERR, "NLIBCBdbConfSyncTimeSet() failed!! kivoerr=0x%04X", NLIBCErrGet());
    SYSLOG(LOG_ERR, "ShareDbConfSyncTimeSet() failed! kivoerr=0x%04X", NLIBCErrGet());
    return -1;
  }
  return 0;
}

}  // namespace

extern "C" int KIVOShareDBDump(PNLIBC_BDB* ppBdb) try {
  if (!ppBdb || !*ppBdb) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  // Any failure after the arguments are checked, including one after the file was already
  // replaced, drops the sync time so that the next open rebuilds the database from the file.
  if (Dump(*ppBdb) == 0) return 0;
  ForgetSyncTime(*ppBdb);
  return -1;
} catch (const std::bad_alloc&) {
  // An allocation failure can leave the database changed but the file not, so the sync time is
  // dropped here too.
  if (ppBdb && *ppBdb) ForgetSyncTime(*ppBdb);
  return corelib::files::OutOfMemory();
}
