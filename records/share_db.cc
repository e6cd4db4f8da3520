// The share database: opening, building from the configuration file, the staleness check and
// rebuild, and the record operations.
#include <fcntl.h>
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
#include "platform/safe_file.h"
#include "records/kivo_share.h"
#include "records/list_db.h"
#include "share_conf.h"
#include "share_internal.h"
#include "file_rewrite.h"

namespace {

constexpr off_t kMinDbSize = 8192;

bool IsDefaultDb(const char* path) { return platform::SysPath(path) == platform::SysPath(paths::kShareDb); }

const char* SectionGet(void* ctx, const char* key) {
  return static_cast<const records::ConfSection*>(ctx)->Get(key);
}

// Stores every section of the configuration file: shares as share records, the others as list
// records ('#' + upper-cased name; item 0 the name as written, then the lines).
int BuildFromConf(PNLIBC_BDB db, const std::string& conf) {
  // A file that cannot be read whole fails the build: a part of it would build a database
  // without the shares that were not read.
  corelib::files::LoadedFile text;
  if (!corelib::files::LoadExistingFile(conf.c_str(), text, NLIBC_ERR_READ)) return -1;
  const bool supportUsb = records::SupportUsbVolume();
  for (const records::ConfSection& section : records::ParseShareConf(text.data)) {
    if (records::IsReservedSection(section.name)) {
      NLIBC_SZLIST* list = NLIBCSzListAlloc(1024);
      bool ok = list && NLIBCSzListPush(&list, section.name.c_str()) >= 0;
      for (size_t i = 0; ok && i < section.lines.size(); ++i) {
        ok = NLIBCSzListPush(&list, section.lines[i].c_str()) >= 0;
      }
      if (!ok || NLIBCListDBSet(db, section.name.c_str(), list, 1) < 0) {
        SYSLOG(LOG_ERR, "NLIBCListDBSet [%s] failed. kivoerr=0x%04X", section.name.c_str(), NLIBCErrGet());
      }
      NLIBCSzListFree(list);
      continue;
    }
    PKIVOSHARE share = records::ShareFromConf(section.name.c_str(), SectionGet,
                                              const_cast<records::ConfSection*>(&section), supportUsb);
    if (!share || KIVOShareDBSet(db, nullptr, share) < 0) {
      SYSLOG(LOG_ERR, "KIVOShareDBSet failed. kivoerr=0x%04X", NLIBCErrGet());
    }
    KIVOShareFree(share);
  }
  return NLIBCBdbConfSyncTimeSet(db, static_cast<int32_t>(text.st.st_mtime));
}

// BuildFromConf for a handle the caller must close on every path.
int BuildFromConfGuarded(PNLIBC_BDB db) {
  try {
    return BuildFromConf(db, platform::SysPath(paths::kShareConf));
  } catch (const std::bad_alloc&) {
    return corelib::files::OutOfMemory();
  }
}

void ReplaceHandle(PNLIBC_BDB* ppBdb, PNLIBC_BDB handle) {
  if (*ppBdb && *ppBdb != handle) NLIBCBdbClose(*ppBdb);
  *ppBdb = handle;
}

// The database in /tmp is used only when it is a regular file of its own, owned by this user
// (root on the appliance) or by root; anything else at the name (a link, a FIFO, a file another
// user planted) is removed, so that the database is built again from the configuration file.
// Its mode stays 0666, which the appliance's other programs rely on: its records are trusted as
// they are. False when the name cannot be cleared.
bool ClearUntrustedDefaultDb() {
  const std::string db = platform::SysPath(paths::kShareDb);
  if (platform::CheckTrusted(db, true) != platform::Trust::kRefused) return true;
  if (unlink(db.c_str()) == 0 || errno == ENOENT) return true;
  NLIBC_ERR_SET(NLIBC_ERR_OPEN);
  return false;
}

// Opens the default database afresh into *ppBdb.
int ReopenDefault(PNLIBC_BDB* ppBdb) {
  PNLIBC_BDB handle = NLIBCBdbOpen(paths::kShareDb, O_RDWR, 0);
  if (!handle) {
    SYSLOG(LOG_ERR, "NLIBCBdbOpen [%s] failed. kivoerr=0x%04X", paths::kShareDb, NLIBCErrGet());
    NLIBC_ERR_SET(NLIBC_ERR_OPEN);
    return -1;
  }
  ReplaceHandle(ppBdb, handle);
  return 0;
}

}  // namespace

extern "C" {

int KIVOShareDBOpen(PNLIBC_BDB* ppBdb, const char* szPath) try {
  if (!ppBdb || !szPath || !*szPath) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  const bool isDefault = IsDefaultDb(szPath);
  if (isDefault && !ClearUntrustedDefaultDb()) return -1;
  PNLIBC_BDB handle = NLIBCBdbOpen(szPath, O_RDWR, 0);
  if (handle) {
    ReplaceHandle(ppBdb, handle);
    return 0;
  }
  if (isDefault) {
    if (KIVOShareDBRebuild() < 0 || !(handle = NLIBCBdbOpen(szPath, O_RDWR, 0))) {
      SYSLOG(LOG_ERR, "share db is still not ready after rebuild");
      return -1;
    }
    ReplaceHandle(ppBdb, handle);
    return 1;
  }
  // A build file: made afresh from the configuration file, created exclusively so that nothing
  // planted at the name is followed.
  unlink(platform::SysPath(szPath).c_str());
  handle = NLIBCBdbOpen(szPath, O_RDWR | O_CREAT | O_EXCL, 0);
  if (!handle) {
    SYSLOG(LOG_ERR, "NLIBCBdbOpen [%s] failed. kivoerr=0x%04X", szPath, NLIBCErrGet());
    return -1;
  }
  if (NLIBCBdbDeprecatedSet(handle, 0) < 0 || BuildFromConfGuarded(handle) < 0) {
    const int err = NLIBCErrGet();
    NLIBCBdbClose(handle);
    NLIBCErrSet(err, NLIBCErrGetFile(), NLIBCErrGetLine());
    return -1;
  }
  NLIBCBdbClose(handle);
  handle = NLIBCBdbOpen(szPath, O_RDWR, 0);
  if (!handle) {
    SYSLOG(LOG_ERR, "NLIBCBdbOpen [%s] failed. kivoerr=0x%04X", szPath, NLIBCErrGet());
    return -1;
  }
  ReplaceHandle(ppBdb, handle);
  return 1;
} catch (const std::bad_alloc&) {
  return corelib::files::OutOfMemory();
}

int KIVOShareDBRebuild(void) try {
  char base[128];
  std::snprintf(base, sizeof base, "%s.%d", paths::kShareDbTmp, static_cast<int>(getpid()));
  // A unique name in /tmp, not one another user can predict and plant first.
  platform::UniqueTemp reserved(platform::SysPath(base));
  if (!reserved.created()) {
    NLIBC_ERR_SET(NLIBC_ERR_OPEN);
    return -1;
  }
  const std::string from = reserved.name();
  unlink(from.c_str());  // the build creates it again, exclusively
  PNLIBC_BDB handle = nullptr;
  if (KIVOShareDBOpen(&handle, from.c_str()) < 0) {
    NLIBC_ERR_SET(NLIBC_ERR_OPEN);
    return -1;  // the reservation removes the build file
  }
  NLIBCBdbClose(handle);
  if (!reserved.RenameOver(platform::SysPath(paths::kShareDb))) {
    const int err = errno;
    NLIBC_ERR_SET(err == EACCES ? 0x0300 : 0x2800);
    return -1;
  }
  return 0;
} catch (const std::bad_alloc&) {
  return corelib::files::OutOfMemory();
}

int KIVOShareDBCheckAndRebuild(PNLIBC_BDB* ppBdb) try {
  if (!ppBdb || !*ppBdb) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  const std::string db = platform::SysPath(paths::kShareDb);
  struct stat st;
  bool rebuild = false;
  if (stat(db.c_str(), &st) != 0) {
    SYSLOG(LOG_ERR, "stat(%s) failed, so rebuild db. (errno=%s)", paths::kShareDb, std::strerror(errno));
    rebuild = true;
  } else if (st.st_size < kMinDbSize) {
    SYSLOG(LOG_ERR, "st_size(%s)=%lld, so rebuild db.", paths::kShareDb, static_cast<long long>(st.st_size));
    rebuild = true;
  } else {
    const int deprecated = NLIBCBdbDeprecatedGet(*ppBdb);
    if (deprecated < 0) return -1;
    if (deprecated == 1) return ReopenDefault(ppBdb) < 0 ? -1 : 1;
    if (deprecated != 0) return deprecated;
    struct stat conf;
    if (stat(platform::SysPath(paths::kShareConf).c_str(), &conf) != 0) {
      const int err = errno;
      NLIBC_ERR_SET(err == EACCES   ? 0x0300
                    : err == ENOMEM ? NLIBC_ERR_OUT_OF_MEMORY
                    : err == ENOENT ? 0x0600
                                    : NLIBC_ERR_STAT);
      return -1;
    }
    rebuild = NLIBCBdbIsNeedToRebuild(*ppBdb, static_cast<int32_t>(conf.st_mtime)) != 0;
  }
  if (!rebuild) return 0;
  if (KIVOShareDBRebuild() < 0) return -1;
  // Whoever still has the replaced file open learns from this mark that it must reopen.
  NLIBCBdbDeprecatedSet(*ppBdb, 1);
  return ReopenDefault(ppBdb) < 0 ? -1 : 1;
} catch (const std::bad_alloc&) {
  return corelib::files::OutOfMemory();
}

PNLIBC_BDB KIVOShareDBOpenDefault(void) {
  PNLIBC_BDB handle = nullptr;
  const int opened = KIVOShareDBOpen(&handle, paths::kShareDb);
  if (opened < 0) return nullptr;
  if (opened == 0 && KIVOShareDBCheckAndRebuild(&handle) < 0) {
    NLIBCBdbClose(handle);
    return nullptr;
  }
  return handle;
}

void KIVOShareDBClose(PNLIBC_BDB pBdb) { NLIBCBdbClose(pBdb); }

int KIVOShareDBGet(PNLIBC_BDB pBdb, const char* szName, PKIVOSHARE* ppShare) try {
  if (!pBdb || !szName || !ppShare) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  std::string key;
  if (!records::ShareKey(szName, &key)) return -1;
  void* value = nullptr;
  int size = 0;
  if (NLIBCBdbGet(pBdb, key.data(), static_cast<int>(key.size()), &value, &size) < 0) {
    std::free(value);
    NLIBC_ERR_SET(KIVO_SHARE_ERR_NOT_FOUND);
    return -1;
  }
  const int ret = KIVOShareDBUnPack(value, size, ppShare);
  std::free(value);
  return ret;
} catch (const std::bad_alloc&) {
  return corelib::files::OutOfMemory();
}

int KIVOShareDBSet(PNLIBC_BDB pBdb, const char* szOldName, const KIVOSHARE* share) try {
  if (!pBdb || !share || !share->name || !*share->name) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  std::string key;
  if (!records::ShareKey(share->name, &key)) return -1;
  std::string oldKey;
  if (szOldName && !records::ShareKey(szOldName, &oldKey)) return -1;
  // A new name must be free, also when a share is renamed onto it.
  if (oldKey != key) {
    void* existing = nullptr;
    int size = 0;
    const int found = NLIBCBdbGet(pBdb, key.data(), static_cast<int>(key.size()), &existing, &size);
    std::free(existing);
    if (found == 0) {
      NLIBC_ERR_SET(KIVO_SHARE_ERR_EXISTS);
      return -1;
    }
  }
  if (szOldName && NLIBCBdbDelete(pBdb, oldKey.data(), static_cast<int>(oldKey.size())) < 0 &&
      NLIBCErrGet() != NLIBC_ERR_NOT_FOUND) {
    return -1;
  }
  int cbPacked = 0;
  void* packed = KIVOShareDBPack(share, &cbPacked);
  if (!packed) return -1;
  const int ret = NLIBCBdbSet(pBdb, key.data(), static_cast<int>(key.size()), packed, cbPacked);
  std::free(packed);
  return ret;
} catch (const std::bad_alloc&) {
  return corelib::files::OutOfMemory();
}

int KIVOShareDBDelete(PNLIBC_BDB pBdb, const char* szName) try {
  if (!pBdb || !szName) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  std::string key;
  if (!records::ShareKey(szName, &key)) return -1;
  if (NLIBCBdbDelete(pBdb, key.data(), static_cast<int>(key.size())) < 0) {
    if (NLIBCErrGet() == NLIBC_ERR_NOT_FOUND) NLIBC_ERR_SET(KIVO_SHARE_ERR_NOT_FOUND);
    return -1;
  }
  return 0;
} catch (const std::bad_alloc&) {
  return corelib::files::OutOfMemory();
}

int KIVOShareDBCursorGet(PNLIBC_BDB pBdb, PKIVOSHARE* ppShare) {
  if (!pBdb || !ppShare) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  void* key = nullptr;
  void* value = nullptr;
  int cbKey = 0, cbValue = 0;
  int ret = NLIBCBdbCursorGet(pBdb, 1, &key, &cbKey, &value, &cbValue);
  if (ret == 0) ret = KIVOShareDBUnPack(value, cbValue, ppShare);
  std::free(key);
  std::free(value);
  return ret;
}

}  // extern "C"
