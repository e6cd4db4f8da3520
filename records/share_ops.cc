// The share operations: each takes the share lock, opens the default share database, works and
// closes it again.
#include <strings.h>

#include <cstring>
#include <set>
#include <sstream>
#include <new>
#include <string>

#include "corelib/nlibc_err.h"
#include "corelib/nlibc_file.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/root.h"
#include "records/kivo_share.h"
#include "share_internal.h"
#include "file_rewrite.h"

namespace records {

int ShareLock(bool exclusive) {
  const int mode = exclusive ? NLIBC_LOCK_EX : NLIBC_LOCK_SH;
  if (NLIBCFileLock(NLIBC_LOCK_SMB | mode | NLIBC_LOCK_NB, 5) < 0) {
    NLIBC_ERR_SET(0x0400);
    return -1;
  }
  return 0;
}

int ShareUnlock() {
  if (NLIBCFileUnlock(NLIBC_LOCK_SMB) < 0) {
    NLIBC_ERR_SET(0x0500);
    return -1;
  }
  return 0;
}

}  // namespace records

namespace {

enum class Access { kRead, kWrite };

// Runs `work` with the share lock held and the default database open. The result is work's,
// or -1 when the lock or the database cannot be had or the lock cannot be released. Readers
// share the lock; a writer holds it alone, since each process keeps its own page cache of the
// database and its writes would otherwise overwrite another writer's pages.
template <typename Work>
int WithShareDb(Access access, Work work) {
  if (records::ShareLock(access == Access::kWrite) < 0) return -1;
  int ret = -1;
  PNLIBC_BDB db = KIVOShareDBOpenDefault();
  if (db) {
    try {
      ret = work(db);
    } catch (const std::bad_alloc&) {
      ret = corelib::files::OutOfMemory();
    }
    const int err = NLIBCErrGet();
    const char* file = NLIBCErrGetFile();
    const int line = NLIBCErrGetLine();
    KIVOShareDBClose(db);
    NLIBCErrSet(err, file, line);
  }
  if (records::ShareUnlock() < 0) return -1;
  return ret;
}

// Mount points of the volumes, from the kernel's mount table (none without one). False (record
// set) when the table cannot be read: a part of it would give USB and eSATA shares out as
// ordinary ones.
bool MountPoints(std::set<std::string>* points) {
  corelib::files::LoadedFile table;
  if (corelib::files::LoadFile(platform::SysPath(paths::kProcMounts).c_str(), table, NLIBC_ERR_READ) ==
      corelib::files::LoadResult::kFailed)
    return false;
  std::istringstream in(table.data);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string device, point;
    if (words >> device >> point) points->insert(point);
  }
  return true;
}

bool OnVolumeRoot(const char* path, const char* prefix, const std::set<std::string>& mounts) {
  return std::strncmp(path, prefix, std::strlen(prefix)) == 0 && mounts.count(path) > 0;
}

int ShareType(const KIVOSHARE* s, const std::set<std::string>& mounts) {
  int type = 0;
  const int enc = s->status & (KIVO_SHARE_STATUS_ENCRYPTED | KIVO_SHARE_STATUS_ENC_SHOWN);
  const bool usb = OnVolumeRoot(s->path, "/volumeUSB", mounts);
  const bool sata = OnVolumeRoot(s->path, "/volumeSATA", mounts);
  if (usb) type |= KIVO_SHARE_TYPE_USB;
  if (sata) type |= KIVO_SHARE_TYPE_SATA;
  if (enc == (KIVO_SHARE_STATUS_ENCRYPTED | KIVO_SHARE_STATUS_ENC_SHOWN)) type |= KIVO_SHARE_TYPE_ENC_SHOWN;
  if (enc == KIVO_SHARE_STATUS_ENCRYPTED) type |= KIVO_SHARE_TYPE_ENC;
  if (!usb && !sata && !(s->status & KIVO_SHARE_STATUS_ENCRYPTED)) type |= KIVO_SHARE_TYPE_NORMAL;
  return type;
}

bool IsHome(const char* name) { return strcasecmp(name, "home") == 0; }

// Every text of a share becomes part of one line of smb.conf: a line break would start a line
// (or a section) of its own, and a bracket in the name would end the section header early.
bool IsWritable(const KIVOSHARE* s) {
  const char* texts[] = {s->name, s->comment, s->path, s->invalidUsers, s->writeList, s->readList};
  for (const char* t : texts) {
    if (t && std::strpbrk(t, "\r\n")) return false;
  }
  return !std::strpbrk(s->name, "[]") && *s->name;
}

// Read, change and write back under one exclusive hold, so that no other writer's change of
// the same share falls between the read and the write (the nested operations count the hold).
int SetStatusBit(const char* name, int32_t bit, int on, bool onlyWhenChanged) {
  if (records::ShareLock(true) < 0) return -1;
  PKIVOSHARE share = nullptr;
  int ret = KIVOShareGet(name, &share);
  if (ret == 0) {
    const int32_t before = share->status;
    share->status = on ? (before | bit) : (before & ~bit);
    if (!onlyWhenChanged || share->status != before) ret = KIVOShareSet(name, share, 0);
  }
  KIVOShareFree(share);
  const int err = NLIBCErrGet();
  const char* file = NLIBCErrGetFile();
  const int line = NLIBCErrGetLine();
  if (records::ShareUnlock() < 0) return -1;
  if (ret < 0) NLIBCErrSet(err, file, line);
  return ret;
}

}  // namespace

extern "C" {

int KIVOShareGet(const char* szName, PKIVOSHARE* ppShare) {
  if (!szName || !ppShare) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  return WithShareDb(Access::kRead, [&](PNLIBC_BDB db) { return KIVOShareDBGet(db, szName, ppShare); });
}

int KIVOShareEnum(NLIBC_SZLIST** ppList, int mask) try {
  if (!ppList || !*ppList || mask < 1 || mask > KIVO_SHARE_TYPE_ALL) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  std::set<std::string> mounts;
  if (!MountPoints(&mounts)) return -1;
  return WithShareDb(Access::kRead, [&](PNLIBC_BDB db) {
    int count = 0;
    PKIVOSHARE share = nullptr;
    NLIBCBdbCursorSetType(db, NLIBC_BDB_CURSOR_FIRST);
    int ret = 0;
    while (KIVOShareDBCursorGet(db, &share) == 0) {
      NLIBCBdbCursorSetType(db, NLIBC_BDB_CURSOR_NEXT);
      if (!(ShareType(share, mounts) & mask)) continue;
      if (NLIBCSzListPush(ppList, share->name) < 0) {
        ret = -1;
        break;
      }
      ++count;
    }
    if (ret == 0 && NLIBCErrGet() != NLIBC_BDB_ERR_END) ret = -1;
    KIVOShareFree(share);
    return ret < 0 ? -1 : count;
  });
} catch (const std::bad_alloc&) {
  return corelib::files::OutOfMemory();
}

int KIVOSharePathGet(const char* szName, char* szPath, int cbPath) {
  if (!szName || !szPath || cbPath <= 0) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  PKIVOSHARE share = nullptr;
  if (KIVOShareGet(szName, &share) < 0) return -1;
  int ret = 0;
  if (!*share->path) {
    SYSLOG(LOG_ERR, "Cannot get the path of %s.", szName);
    NLIBC_ERR_SET(NLIBC_ERR_NOT_FOUND);
    ret = -1;
  } else if (std::strlen(share->path) >= static_cast<size_t>(cbPath)) {
    NLIBC_ERR_SET(NLIBC_ERR_BUFFER_SMALL);
    ret = -1;
  } else {
    std::strcpy(szPath, share->path);
  }
  KIVOShareFree(share);
  return ret;
}

int KIVOShareRecycleStatusSet(const char* szName, int on) {
  if (!szName) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  if (IsHome(szName)) return NLIBCINFOSetKeyValue("enable_homeshare_recyclebin", on == 1 ? "yes" : "no");
  return SetStatusBit(szName, KIVO_SHARE_STATUS_RECYCLE_BIN, on == 1, false);
}

int KIVOShareRecycleAdminOnlySet(const char* szName, int on) {
  if (!szName) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  if (IsHome(szName)) return 0;
  return SetStatusBit(szName, KIVO_SHARE_STATUS_RECYCLE_ADMIN_ONLY, on == 1, true);
}

int KIVOShareSet(const char* szName, const KIVOSHARE* share, int flags) {
  (void)flags;
  if (!szName || !share || !share->name || !share->path || share->path[0] != '/' || !IsWritable(share)) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  return WithShareDb(Access::kWrite, [&](PNLIBC_BDB db) {
    if (KIVOShareDBSet(db, szName, share) < 0) return -1;
    return KIVOShareDBDump(&db);
  });
}

}  // extern "C"
