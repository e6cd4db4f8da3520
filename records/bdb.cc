// Record database files: the thin layer over the 1.85 btree library.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bdb185.h"
#include "corelib/nlibc_err.h"
#include "platform/log.h"
#include "platform/root.h"
#include "records/nlibc_bdb.h"
#include "file_rewrite.h"

namespace {

// Size of the buffer the file sync key is formatted into, NUL included; a longer key fails with
// NLIBC_BDB_ERR_KEY_TOO_LONG.
constexpr int kMaxKeyLength = 256;

// Keys beginning with '#' are markers: NLIBCBdbSet deletes them before writing, and the cursor can
// step over them.
bool IsMarker(const void* key, int cbKey) { return cbKey > 0 && static_cast<const char*>(key)[0] == '#'; }

DBT MakeDbt(const void* data, int size) {
  DBT dbt;
  dbt.data = const_cast<void*>(data);
  dbt.size = static_cast<size_t>(size);
  return dbt;
}

// Copies library-owned bytes out into the caller's buffer (one NUL byte more than the data).
int CopyOut(const DBT& from, bool unscramble, void** ppBuf, int* pcbBuf) {
  // The cap keeps len + 1, the size with the trailing NUL, within int.
  if (from.size > static_cast<size_t>(INT32_MAX - 1)) {
    NLIBC_ERR_SET(NLIBC_ERR_OUT_OF_MEMORY);
    return -1;
  }
  const int len = static_cast<int>(from.size);
  // A null buffer counts as capacity 0 and is allocated. Otherwise *pcbBuf is taken as the
  // capacity; on return it holds the data length, one less than the bytes allocated.
  int alloc = *ppBuf ? *pcbBuf : 0;
  if (NLIBCCheckAndRealloc(ppBuf, &alloc, len + 1) < 0) {
    SYSLOG(LOG_ERR, "NLIBCCheckAndRealloc failed. kivoerr=0x%04X", NLIBCErrGet());
    return -1;
  }
  // Zeroing the whole buffer leaves a NUL after the data, so the result reads as a C string.
  std::memset(*ppBuf, 0, static_cast<size_t>(alloc));
  // Values are stored scrambled and are unscrambled here; keys are copied as they are.
  if (unscramble) {
    NLIBCBdbScramble(from.data, *ppBuf, len);
  } else if (len > 0) {
    std::memcpy(*ppBuf, from.data, static_cast<size_t>(len));
  }
  *pcbBuf = len;
  return 0;
}

// EIO and EINTR from a failed read get their own codes; anything else gets the generic get error.
int ReadError(int err) {
  if (err == EIO) return NLIBC_BDB_ERR_IO;
  if (err == EINTR) return NLIBC_BDB_ERR_INTR;
  return NLIBC_BDB_ERR_GET;
}

// Succeeds only if the stored value is exactly 4 bytes; otherwise it returns -1 with
// NLIBC_BDB_ERR_GET and leaves *out untouched. The buffer from NLIBCBdbGet is freed on every path.
int MarkerIntGet(PNLIBC_BDB pBdb, const char* key, int cbKey, int32_t* out) {
  void* buf = nullptr;
  int size = 0;
  int ret = NLIBCBdbGet(pBdb, key, cbKey, &buf, &size);
  if (ret == 0 && size != static_cast<int>(sizeof(int32_t))) {
    NLIBC_ERR_SET(NLIBC_BDB_ERR_GET);
    ret = -1;
  }
  if (ret == 0) std::memcpy(out, buf, sizeof(int32_t));
  std::free(buf);
  return ret;
}

// The int32 is stored in host byte order through NLIBCBdbSet, so it is scrambled like any value,
// and a '#' key is deleted before the put.
int MarkerIntSet(PNLIBC_BDB pBdb, const char* key, int cbKey, int32_t value) {
  return NLIBCBdbSet(pBdb, key, cbKey, &value, static_cast<int>(sizeof value));
}

}  // namespace

extern "C" {

// Returns 0 untouched when the buffer exists and holds at least cbNeed bytes. Otherwise it
// reallocates to exactly cbNeed (1 for zero) and zeroes all of it, so old contents are not kept;
// on failure *ppBuf and *pcbAlloc stay as they were.
int NLIBCCheckAndRealloc(void** ppBuf, int* pcbAlloc, int cbNeed) {
  if (!ppBuf || !pcbAlloc || cbNeed < 0) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  if (*ppBuf && *pcbAlloc >= cbNeed) return 0;
  const size_t size = cbNeed > 0 ? static_cast<size_t>(cbNeed) : 1;
  void* grown = std::realloc(*ppBuf, size);
  if (!grown) {
    NLIBC_ERR_SET(NLIBC_ERR_OUT_OF_MEMORY);
    return -1;
  }
  std::memset(grown, 0, size);
  *ppBuf = grown;
  *pcbAlloc = static_cast<int>(size);
  return 0;
}

// The path is mapped through SysPath, and the function-try-block hands a bad_alloc from building
// it to the out-of-memory handler. The handle comes from calloc and is released with free in
// NLIBCBdbClose.
PNLIBC_BDB NLIBCBdbOpen(const char* szPath, int flags, int dup) try {
  if (!szPath || !*szPath) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return nullptr;
  }
  const std::string path = platform::SysPath(szPath);
  auto* handle = static_cast<PNLIBC_BDB>(std::calloc(1, sizeof(NLIBC_BDB)));
  if (!handle) {
    NLIBC_ERR_SET(NLIBC_ERR_OUT_OF_MEMORY);
    return nullptr;
  }
  BTREEINFO info;
  std::memset(&info, 0, sizeof info);
  // The R_DUP info is passed only when dup is 1, letting the btree hold several records per key;
  // otherwise the library defaults apply.
  info.flags = R_DUP;
  handle->pDb = records::Dbopen185(path.c_str(), flags, 0666, DB_BTREE, dup == 1 ? &info : nullptr);
  if (!handle->pDb) {
    // errno is saved at once, before the logging and unlink below can change it.
    const int err = errno;
    switch (err) {
      case ENOENT:
        NLIBC_ERR_SET(NLIBC_BDB_ERR_NO_FILE);
        break;
      case EACCES:
        NLIBC_ERR_SET(NLIBC_BDB_ERR_ACCESS);
        break;
      case EINVAL:
        NLIBC_ERR_SET(NLIBC_BDB_ERR_FORMAT);
        // An EINVAL open is treated as a file in the wrong format, and that file is deleted.
        unlink(path.c_str());
        SYSLOG(LOG_ERR, "[%s] format error, remove it.", szPath);
        break;
      case ENOSPC:
        NLIBC_ERR_SET(NLIBC_BDB_ERR_NO_SPACE);
        break;
      default:
        // Restored so %m prints the open error.
        errno = err;
        SYSLOG(LOG_NOTICE, "errno=%d/%m, dbopen failed.", err);
        NLIBC_ERR_SET(NLIBC_BDB_ERR_OPEN);
        break;
    }
    std::free(handle);
    return nullptr;
  }
  // As root the file is set to 0666 afterwards, since the mode given at open is reduced by the
  // umask; a chmod failure is only logged.
  if (geteuid() == 0 && chmod(path.c_str(), 0666) != 0) {
    SYSLOG(LOG_ERR, "errno=%d/%m, chmod failed.", errno);
  }
  handle->cursorType = NLIBC_BDB_CURSOR_NEXT;
  return handle;
} catch (const std::bad_alloc&) {
  corelib::files::OutOfMemory();
  return nullptr;
}

int NLIBCBdbClose(PNLIBC_BDB pBdb) {
  if (!pBdb) return 0;
  // Returns 0 even when the library's close fails: the failure shows only in the log and the error
  // code, and the handle is freed either way.
  if (pBdb->pDb && pBdb->pDb->close(pBdb->pDb) != 0) {
    SYSLOG(LOG_ERR, "errno=%d/%m, db->close failed.", errno);
    NLIBC_ERR_SET(errno == EIO ? static_cast<int>(NLIBC_BDB_ERR_IO) : static_cast<int>(NLIBC_ERR_WRITE));
  }
  std::free(pBdb);
  return 0;
}

int NLIBCBdbGet(PNLIBC_BDB pBdb, const void* pKey, int cbKey, void** ppValue, int* pcbValue) {
  if (!pBdb || !pBdb->pDb || !pKey || cbKey <= 0 || !ppValue || !pcbValue) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  DBT key = MakeDbt(pKey, cbKey);
  DBT value = MakeDbt(nullptr, 0);
  const int ret = pBdb->pDb->get(pBdb->pDb, &key, &value, 0);
  // get returns 1 for an absent key, reported as NLIBC_ERR_NOT_FOUND without logging; other
  // failures are logged.
  if (ret == 1) {
    NLIBC_ERR_SET(NLIBC_ERR_NOT_FOUND);
    return -1;
  }
  if (ret != 0) {
    const int err = errno;
    SYSLOG(LOG_ERR, "errno=%d/%m, db->get failed.", err);
    NLIBC_ERR_SET(ReadError(err));
    return -1;
  }
  // On success *ppValue holds the unscrambled value plus a NUL, and *pcbValue its length.
  return CopyOut(value, true, ppValue, pcbValue);
}

int NLIBCBdbSet(PNLIBC_BDB pBdb, const void* pKey, int cbKey, const void* pValue, int cbValue) try {
  if (!pBdb || !pBdb->pDb || !pKey || cbKey <= 0 || (!pValue && cbValue > 0) || cbValue < 0) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  // The value is scrambled into a temporary copy, so pValue is never changed; a zero-length value
  // with a null pValue is allowed.
  std::vector<unsigned char> scrambled(static_cast<size_t>(cbValue));
  NLIBCBdbScramble(pValue, scrambled.data(), cbValue);
  DBT key = MakeDbt(pKey, cbKey);
  // A marker is deleted before the put, so even a database opened with duplicates keeps one record
  // per marker. del returning 1 for an absent key is not an error here.
  if (IsMarker(pKey, cbKey) && pBdb->pDb->del(pBdb->pDb, &key, 0) < 0) {
    SYSLOG(LOG_ERR, "errno=%d/%m, db->del failed.", errno);
    NLIBC_ERR_SET(NLIBC_BDB_ERR_DEL);
    return -1;
  }
  DBT value = MakeDbt(scrambled.data(), cbValue);
  if (pBdb->pDb->put(pBdb->pDb, &key, &value, 0) != 0) {
    const int err = errno;
    SYSLOG(LOG_ERR, "errno=%d/%m, db->put failed.", err);
    NLIBC_ERR_SET(err == EIO      ? NLIBC_BDB_ERR_IO
                  : err == EINTR  ? NLIBC_BDB_ERR_INTR
                  : err == ENOSPC ? NLIBC_BDB_ERR_NO_SPACE
                                  : NLIBC_BDB_ERR_PUT);
    return -1;
  }
  return 0;
} catch (const std::bad_alloc&) {
  return corelib::files::OutOfMemory();
}

int NLIBCBdbDelete(PNLIBC_BDB pBdb, const void* pKey, int cbKey) {
  if (!pBdb || !pBdb->pDb || !pKey || cbKey <= 0) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  DBT key = MakeDbt(pKey, cbKey);
  const int ret = pBdb->pDb->del(pBdb->pDb, &key, 0);
  if (ret == 1) {
    NLIBC_ERR_SET(NLIBC_ERR_NOT_FOUND);
    return -1;
  }
  if (ret != 0) {
    const int err = errno;
    SYSLOG(LOG_ERR, "errno=%d/%m, db->del failed.", err);
    NLIBC_ERR_SET(err == EINTR    ? NLIBC_BDB_ERR_INTR
                  : err == EIO    ? NLIBC_BDB_ERR_IO
                  : err == ENOSPC ? NLIBC_BDB_ERR_NO_SPACE
                                  : NLIBC_BDB_ERR_DEL);
    return -1;
  }
  return 0;
}

// Any type from NLIBC_BDB_CURSOR_SET to NLIBC_BDB_CURSOR_PREV in enum order is accepted; it stays
// until changed here or by a marker skip in NLIBCBdbCursorGet.
int NLIBCBdbCursorSetType(PNLIBC_BDB pBdb, int type) {
  if (!pBdb || type < NLIBC_BDB_CURSOR_SET || type > NLIBC_BDB_CURSOR_PREV) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  pBdb->cursorType = type;
  return 0;
}

int NLIBCBdbCursorGet(PNLIBC_BDB pBdb, int skipMarker, void** ppKey, int* pcbKey, void** ppValue,
                      int* pcbValue) {
  if (!pBdb || !pBdb->pDb || !ppKey || !pcbKey || !ppValue || !pcbValue) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  // With SET, the caller's *ppKey and *pcbKey give the key to position at, so they must be filled
  // in.
  if (pBdb->cursorType == NLIBC_BDB_CURSOR_SET && (!*ppKey || *pcbKey <= 0)) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  // The loop repeats only when skipMarker is 1 and the record read has a '#' key.
  for (;;) {
    // R_NEXT serves NLIBC_BDB_CURSOR_NEXT and any other value.
    unsigned flag = R_NEXT;
    DBT key = MakeDbt(nullptr, 0);
    switch (pBdb->cursorType) {
      case NLIBC_BDB_CURSOR_SET:
        flag = R_CURSOR;
        key = MakeDbt(*ppKey, *pcbKey);
        break;
      case NLIBC_BDB_CURSOR_FIRST:
        flag = R_FIRST;
        break;
      case NLIBC_BDB_CURSOR_LAST:
        flag = R_LAST;
        break;
      case NLIBC_BDB_CURSOR_PREV:
        flag = R_PREV;
        break;
      default:
        break;
    }
    DBT value = MakeDbt(nullptr, 0);
    const int ret = pBdb->pDb->seq(pBdb->pDb, &key, &value, flag);
    // seq returns 1 when there is no record in the chosen direction, reported as
    // NLIBC_BDB_ERR_END.
    if (ret == 1) {
      NLIBC_ERR_SET(NLIBC_BDB_ERR_END);
      return -1;
    }
    if (ret != 0) {
      const int err = errno;
      SYSLOG(LOG_ERR, "errno=%d/%m, db->seq failed.", err);
      NLIBC_ERR_SET(ReadError(err));
      return -1;
    }
    // The library's key points into its own page: copy before the caller's key buffer moves.
    const bool marker = key.size > 0 && static_cast<const char*>(key.data)[0] == '#';
    // If the value copy then fails, *ppKey already holds the new key.
    if (CopyOut(key, false, ppKey, pcbKey) < 0) return -1;
    if (CopyOut(value, true, ppValue, pcbValue) < 0) return -1;
    if (skipMarker != 1 || !marker) return 0;
    // After a skipped marker, FIRST and SET go on as NEXT and LAST as PREV, so the marker is not
    // read again. With skipMarker 1 and FIRST, a first record "#x" is skipped and the type stays
    // NEXT after return.
    if (pBdb->cursorType == NLIBC_BDB_CURSOR_FIRST) {
      pBdb->cursorType = NLIBC_BDB_CURSOR_NEXT;
    } else if (pBdb->cursorType == NLIBC_BDB_CURSOR_LAST) {
      pBdb->cursorType = NLIBC_BDB_CURSOR_PREV;
    } else if (pBdb->cursorType == NLIBC_BDB_CURSOR_SET) {
      // Positioned once; go on from there.
      pBdb->cursorType = NLIBC_BDB_CURSOR_NEXT;
    }
  }
}

int NLIBCBdbConfSyncTimeSet(PNLIBC_BDB pBdb, int32_t syncTime) {
  // sizeof minus one leaves the string's NUL out of the key.
  return MarkerIntSet(pBdb, NLIBC_BDB_KEY_SYNC_TIME, sizeof(NLIBC_BDB_KEY_SYNC_TIME) - 1, syncTime);
}

int NLIBCBdbConfSyncTimeGet(PNLIBC_BDB pBdb, int32_t* pSyncTime) {
  if (!pSyncTime) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  return MarkerIntGet(pBdb, NLIBC_BDB_KEY_SYNC_TIME, sizeof(NLIBC_BDB_KEY_SYNC_TIME) - 1, pSyncTime);
}

int NLIBCBdbDeprecatedSet(PNLIBC_BDB pBdb, int32_t value) {
  // The length here is the full sizeof, so the NUL is part of the key; NLIBCBdbDeprecatedGet uses
  // the same length and reaches the same record.
  return MarkerIntSet(pBdb, NLIBC_BDB_KEY_DEPRECATED, sizeof(NLIBC_BDB_KEY_DEPRECATED), value);
}

int NLIBCBdbDeprecatedGet(PNLIBC_BDB pBdb) try {
  if (!pBdb || !pBdb->pDb) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  int32_t value = 0;
  // Another process sets the mark in the file while this handle may still hold the mark's page
  // in its own cache: read it through a fresh handle on the same open file. This handle's own
  // changes are written out first so that the fresh one sees them.
  NLIBC_BDB fresh{};
  const int fd = pBdb->pDb->fd(pBdb->pDb);
  if (fd >= 0 && pBdb->pDb->sync(pBdb->pDb, 0) == 0) {
    // /proc/self/fd reopens the very file this handle has open. If sync or the reopen fails, the
    // mark is read through this handle instead.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    fresh.pDb = records::Dbopen185(self.c_str(), O_RDONLY, 0, DB_BTREE, nullptr);
  }
  const int ret =
      MarkerIntGet(fresh.pDb ? &fresh : pBdb, NLIBC_BDB_KEY_DEPRECATED, sizeof(NLIBC_BDB_KEY_DEPRECATED), &value);
  if (fresh.pDb) fresh.pDb->close(fresh.pDb);
  // fresh lives on the stack, so it is closed through the library's close, not NLIBCBdbClose.
  return ret < 0 ? -1 : value;
} catch (const std::bad_alloc&) {
  return corelib::files::OutOfMemory();
}

int NLIBCBdbFileSyncTimeSet(PNLIBC_BDB pBdb, const char* szFile) try {
  if (!pBdb || !szFile) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  char key[kMaxKeyLength];
  const int len = std::snprintf(key, sizeof key, NLIBC_BDB_KEY_FILE_SYNC_TIME, szFile);
  // snprintf returns the length it would have written, so a value of 256 or more means the key was
  // cut.
  if (len < 0 || len >= static_cast<int>(sizeof key)) {
    NLIBC_ERR_SET(NLIBC_BDB_ERR_KEY_TOO_LONG);
    return -1;
  }
  struct stat st;
  // stat follows links on the root-mapped path; the mtime is cut to int32, and the key length len
  // + 1 includes the NUL.
  if (stat(platform::SysPath(szFile).c_str(), &st) != 0) {
    NLIBC_ERR_SET(NLIBC_BDB_ERR_STAT);
    return -1;
  }
  return MarkerIntSet(pBdb, key, len + 1, static_cast<int32_t>(st.st_mtime));
} catch (const std::bad_alloc&) {
  return corelib::files::OutOfMemory();
}

// Returns 1 when the stored time differs from syncTime, 0 when equal, and -1 when it cannot be
// read, including when it was never stored. A stored 100 against syncTime 100 gives 0.
int NLIBCBdbIsNeedToRebuild(PNLIBC_BDB pBdb, int32_t syncTime) {
  int32_t stored = 0;
  if (NLIBCBdbConfSyncTimeGet(pBdb, &stored) < 0) return -1;
  return stored != syncTime ? 1 : 0;
}

}  // extern "C"
