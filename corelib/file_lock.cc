// Named locks: advisory flock locks on the lock files under /tmp/lock, nested per process.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>

#include "corelib/nlibc_err.h"
#include "corelib/nlibc_file.h"
#include "file_rewrite.h"
#include "platform/paths.h"
#include "platform/root.h"
#include "platform/safe_file.h"

namespace {

struct NamedLock {
  FILE* stream;  // open while this process holds the lock
  const char* path;
  uint32_t mask;
  int refs;
  int mode;  // flock operation it is held with
};

// Table order is the order locks are taken in; it is shared with the appliance's other programs.
NamedLock lock_table[] = {
    {nullptr, paths::kLockKivoinfo, 0x800, 0, 0},
    {nullptr, paths::kLockPw, 0x10, 0, 0},
    {nullptr, paths::kLockGr, 0x20, 0, 0},
    {nullptr, paths::kLockRc, 0x80, 0, 0},
    {nullptr, paths::kLockHost, 0x100, 0, 0},
    {nullptr, paths::kLockSmb, 0x40, 0, 0},
    {nullptr, paths::kLockExports, 0x200, 0, 0},
    {nullptr, paths::kLockNw, 0x400, 0, 0},
    {nullptr, paths::kLockApple, 0x1000, 0, 0},
    {nullptr, paths::kLockSnmp, 0x2000, 0, 0},
    {nullptr, paths::kLockWin, 0x4000, 0, 0},
    {nullptr, paths::kLockTapebkp, 0x8000, 0, 0},
    {nullptr, paths::kLockConnect, 0x10000, 0, 0},
    {nullptr, paths::kLockUsbidmap, 0x20000, 0, 0},
    {nullptr, paths::kLockDuseruid, 0x40000, 0, 0},
    {nullptr, paths::kLockDusergid, 0x80000, 0, 0},
    {nullptr, paths::kLockFstab, 0x100000, 0, 0},
    {nullptr, paths::kLockHotswap, 0x200000, 0, 0},
    {nullptr, paths::kLockSpace, 0x400000, 0, 0},
    {nullptr, paths::kLockTtys1, 0x800000, 0, 0},
    {nullptr, paths::kLockSrvmgr, 0x1000000, 0, 0},
    {nullptr, paths::kLockKivomount, 0x2000000, 0, 0},
    {nullptr, paths::kLockLunbkptask, 0x4000000, 0, 0},
    {nullptr, paths::kLockLunbkpEnv, 0x8000000, 0, 0},
    {nullptr, paths::kLockPkg, 0x10000000, 0, 0},
    {nullptr, paths::kLockFtpCurrlog, 0x20000000, 0, 0},
    {nullptr, paths::kLockSshdRefernce, 0x40000000, 0, 0},
    {nullptr, paths::kLockSftpCurrlog, 0x80000000u, 0, 0},
};

constexpr uint32_t kOperationBits = 0xF;

bool IsShared(int mode) { return (mode & (LOCK_SH | LOCK_EX)) == LOCK_SH; }
bool IsExclusive(int mode) { return (mode & (LOCK_SH | LOCK_EX)) == LOCK_EX; }

// Creates /tmp/lock and every lock file when missing. The folder must be this user's own (root
// on the appliance): one that another user made or replaced is refused, never used, since that
// user could swap the lock files inside it. 0, or -1 with the record set.
int PrepareLockFiles() {
  if (!platform::EnsureOwnDir(platform::SysPath(paths::kLockDir), 0755)) {
    NLIBC_ERR_SET(NLIBC_ERR_MKDIR);
    return -1;
  }
  for (const NamedLock& row : lock_table) {
    std::string path = platform::SysPath(row.path);
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1) continue;
    int fd = platform::OpenInPlace(path, O_WRONLY, 0644);
    if (fd < 0) {
      NLIBC_ERR_SET(NLIBC_ERR_OPEN);
      return -1;
    }
    close(fd);
  }
  return 0;
}

// The lock file's read stream, opened without following a link or blocking on a FIFO.
FILE* OpenLockFile(const char* name) {
  int fd = platform::OpenInPlace(platform::SysPath(name), O_RDONLY, 0644);
  if (fd < 0) return nullptr;
  FILE* stream = fdopen(fd, "r");
  if (!stream) close(fd);
  return stream;
}

void Forget(NamedLock& row) {
  row.stream = nullptr;
  row.refs = 0;
  row.mode = 0;
}

// What one attempt has taken so far; undone on destruction (failure, or an exception) unless
// the attempt succeeded: new holds are released, added references dropped.
class Taken {
 public:
  Taken() = default;
  Taken(const Taken&) = delete;
  Taken& operator=(const Taken&) = delete;
  ~Taken() {
    if (kept_) return;
    for (size_t i = 0; i < opened_count_; ++i) {
      flock(fileno(opened_[i]->stream), LOCK_UN);
      fclose(opened_[i]->stream);
      Forget(*opened_[i]);
    }
    for (size_t i = 0; i < counted_count_; ++i) --counted_[i]->refs;
  }
  void Opened(NamedLock& row) { opened_[opened_count_++] = &row; }
  void Counted(NamedLock& row) { counted_[counted_count_++] = &row; }
  void Keep() { kept_ = true; }

 private:
  static constexpr size_t kRows = sizeof lock_table / sizeof lock_table[0];
  NamedLock* opened_[kRows] = {};
  NamedLock* counted_[kRows] = {};
  size_t opened_count_ = 0;
  size_t counted_count_ = 0;
  bool kept_ = false;
};

enum class Attempt { kHeld, kBusy, kRefused };

Attempt TryOnce(uint32_t masks, int operation) {
  Taken taken;
  for (NamedLock& row : lock_table) {
    if ((row.mask & masks) == 0) continue;
    if (row.stream) {
      // A shared hold cannot stand for an exclusive one, and converting it would drop the
      // shared hold that an outer caller still relies on.
      if (IsShared(row.mode) && IsExclusive(operation)) return Attempt::kRefused;
      ++row.refs;
      taken.Counted(row);
      continue;
    }
    FILE* stream = OpenLockFile(row.path);
    if (!stream) return Attempt::kBusy;
    row.stream = stream;
    row.refs = 1;
    row.mode = operation;
    taken.Opened(row);
    if (flock(fileno(stream), operation) != 0) return Attempt::kBusy;
  }
  taken.Keep();
  return Attempt::kHeld;
}

}  // namespace

extern "C" {

int NLIBCFileLock(int request, int timeout) try {
  uint32_t bits = static_cast<uint32_t>(request);
  int operation = static_cast<int>(bits & kOperationBits);
  int base = operation & ~LOCK_NB;
  if ((base != LOCK_SH && base != LOCK_EX) || timeout < 0) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  if (PrepareLockFiles() != 0) return -1;
  uint32_t masks = bits & ~kOperationBits;
  // Waiting is counted in units of 10 ms, 5 per try, up to 100 per second of timeout.
  long waited = 0;
  for (;;) {
    Attempt attempt = TryOnce(masks, operation);
    if (attempt == Attempt::kHeld) return 0;
    if (attempt == Attempt::kRefused || timeout == 0) break;
    usleep(50000);
    waited += 5;
    if (waited > 100L * timeout) break;
  }
  NLIBC_ERR_SET(NLIBC_ERR_LOCK);
  return -1;
} catch (const std::bad_alloc&) {
  return corelib::files::OutOfMemory();
}

int NLIBCFileUnlock(int mask) {
  uint32_t masks = static_cast<uint32_t>(mask) & ~kOperationBits;
  int result = 0;
  for (NamedLock& row : lock_table) {
    if ((row.mask & masks) == 0 || !row.stream) continue;
    if (row.refs > 1) {
      --row.refs;
      continue;
    }
    if (flock(fileno(row.stream), LOCK_UN) != 0) {
      NLIBC_ERR_SET(NLIBC_ERR_UNLOCK);
      result = -1;
    }
    if (fclose(row.stream) != 0) result = -1;
    Forget(row);
  }
  return result;
}

void NLIBCFileLockCloseAll(void) {
  // Only the descriptors go: an explicit LOCK_UN here would release the parent's lock too,
  // since parent and child share the open file.
  for (NamedLock& row : lock_table) {
    if (!row.stream) continue;
    fclose(row.stream);
    Forget(row);
  }
}

int NLIBCINFOSetKeyValue(const char* key, const char* value) {
  if (!key || !value) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  if (NLIBCFileLock(NLIBC_LOCK_KIVOINFO | NLIBC_LOCK_EX | NLIBC_LOCK_NB, 5) != 0) return -1;
  std::string path = platform::SysPath(paths::kKivoinfo);
  if (NLIBCFileSetKeyValue(path.c_str(), key, value, "%s=\"%s\"\n") < 0) {
    int code = NLIBCErrGet();
    const char* file = NLIBCErrGetFile();
    int line = NLIBCErrGetLine();
    NLIBCFileUnlock(NLIBC_LOCK_KIVOINFO);
    NLIBCErrSet(code, file, line);  // report the write's failure, not the release's outcome
    return -1;
  }
  return NLIBCFileUnlock(NLIBC_LOCK_KIVOINFO) == 0 ? 0 : -1;
}

}  // extern "C"
