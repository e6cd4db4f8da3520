/*
 * Loads a file whole into a LoadedFile, and replaces a file whole by writing a temporary sibling.
 * The sibling is synchronised, given an owner and mode, closed, renamed over the target, and then
 * the directory is synchronised. A table of pending errno values, one per ReplaceStep, lets tests
 * make one step fail. Each check consumes its entry. TempFile owns the temporary name and
 * descriptor, and its destructor removes the file on every early return of ReplaceFile until
 * MarkRenamed is called.
 */
#include "file_rewrite.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

#include "corelib/nlibc_err.h"
#include "platform/log.h"
#include "platform/safe_file.h"

namespace corelib::files {
namespace {

// Must equal the number of ReplaceStep enumerators (seven, kCreateTemp to kRename), since each
// step indexes this table by its numeric value.
constexpr size_t kSteps = 7;
// Zero means no fault is pending for that step.
std::array<int, kSteps> pending_faults{};

// True (errno set) when a test asked this step to fail.
bool Faulted(ReplaceStep step) {
  // Taken by reference so that the entry is reset after firing: an injected fault fails one call,
  // and the step behaves normally afterwards.
  int& error = pending_faults[static_cast<size_t>(step)];
  if (error == 0) return false;
  errno = error;
  error = 0;
  return true;
}

bool WriteAll(int fd, std::string_view data) {
  if (Faulted(ReplaceStep::kWrite)) return false;
  return platform::WriteAll(fd, data);
}

// umask cannot be read without setting it, so 022 is set briefly and the previous mask is restored
// and returned.
mode_t CurrentUmask() {
  mode_t mask = umask(022);
  umask(mask);
  return mask;
}

// Examples: "a/b.conf" gives "a", "/etc" gives "/", and "b.conf" gives ".".
std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Makes the rename itself survive a power cut.
void SyncDirectory(const std::string& path) {
  std::string dir = DirectoryOf(path);
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Only logged: the rename has already happened, so the replacement still counts as done.
  if (fd < 0 || fsync(fd) != 0) {
    SYSLOG(LOG_WARNING, "fsync of directory %s failed: %m", dir.c_str());
  }
  if (fd >= 0) close(fd);
}

// The temporary copy: removed on destruction unless it has been renamed into place.
class TempFile {
 public:
  // mkostemp rewrites the six X's of name_ in place, so name() holds the created file's real name.
  // After an injected fault fd_ stays -1 and created() is false.
  explicit TempFile(const char* path) : name_(std::string(path) + ".XXXXXX") {
    if (Faulted(ReplaceStep::kCreateTemp)) return;
    fd_ = mkostemp(name_.data(), O_CLOEXEC);
  }
  ~TempFile() {
    if (fd_ >= 0) close(fd_);
    // closed_ keeps created() true after Close, so a file that was closed but not renamed is still
    // unlinked.
    if (!renamed_ && created()) unlink(name_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  bool created() const { return fd_ >= 0 || closed_; }
  int fd() const { return fd_; }
  const std::string& name() const { return name_; }
  // fd_ is cleared before closing so that the destructor never closes the descriptor again, even
  // when close fails.
  bool Close() {
    int fd = fd_;
    fd_ = -1;
    closed_ = true;
    if (Faulted(ReplaceStep::kClose)) {
      close(fd);
      return false;
    }
    return close(fd) == 0;
  }
  void MarkRenamed() { renamed_ = true; }

 private:
  std::string name_;
  int fd_ = -1;
  bool closed_ = false;
  bool renamed_ = false;
};

}  // namespace

// An error of 0 leaves the step with no pending fault.
void FailNextReplaceStep(ReplaceStep step, int error) {
  pending_faults[static_cast<size_t>(step)] = error;
}

void ClearReplaceFaults() { pending_faults.fill(0); }

int OutOfMemory() {
  NLIBC_ERR_SET(NLIBC_ERR_OUT_OF_MEMORY);
  return -1;
}

LoadResult LoadFile(const char* path, LoadedFile& file, int read_error) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return LoadResult::kMissing;
    NLIBC_ERR_SET(NLIBC_ERR_OPEN);
    return LoadResult::kFailed;
  }
  LoadResult result = LoadResult::kLoaded;
  if (fstat(fd, &file.st) != 0) {
    NLIBC_ERR_SET(NLIBC_ERR_STAT);
    result = LoadResult::kFailed;
  } else if (S_ISDIR(file.st.st_mode)) {
    NLIBC_ERR_SET(NLIBC_ERR_OPEN);
    result = LoadResult::kFailed;
  } else if (S_ISREG(file.st.st_mode) && static_cast<uintmax_t>(file.st.st_size) > file.data.max_size()) {
    // More than a string holds (a 32-bit system): out of memory, not a length_error exception.
    NLIBC_ERR_SET(NLIBC_ERR_OUT_OF_MEMORY);
    result = LoadResult::kFailed;
  } else {
    file.data.clear();
    // Only regular files have a meaningful st_size. The file may still grow while being read,
    // which the check before each append catches.
    if (S_ISREG(file.st.st_mode)) file.data.reserve(static_cast<size_t>(file.st.st_size));
    char chunk[65536];
    for (;;) {
      ssize_t n = read(fd, chunk, sizeof chunk);
      // A read interrupted by a signal is retried rather than reported.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        NLIBCErrSet(read_error, __FILE_NAME__, __LINE__);
        result = LoadResult::kFailed;
        break;
      }
      if (n == 0) break;
      if (static_cast<size_t>(n) > file.data.max_size() - file.data.size()) {
        NLIBC_ERR_SET(NLIBC_ERR_OUT_OF_MEMORY);  // grew past what a string holds while read
        result = LoadResult::kFailed;
        break;
      }
      file.data.append(chunk, static_cast<size_t>(n));
    }
  }
  close(fd);
  return result;
}

bool LoadExistingFile(const char* path, LoadedFile& file, int read_error) {
  LoadResult loaded = LoadFile(path, file, read_error);
  // Turns a missing file into a failure, with the same record as an unopenable one.
  if (loaded == LoadResult::kMissing) NLIBC_ERR_SET(NLIBC_ERR_OPEN);
  return loaded == LoadResult::kLoaded;
}

int ReplaceFile(const char* path, const struct stat* original, std::string_view content, mode_t new_mode,
                bool exact_mode, ReplaceStep* failed) {
  auto fail = [failed](ReplaceStep step, int code) {
    if (failed) *failed = step;
    NLIBCErrSet(code, __FILE_NAME__, __LINE__);
    return -1;
  };
  // Every return below before MarkRenamed leaves the destructor to unlink the temporary file, so
  // the target is untouched.
  TempFile temp(path);
  if (!temp.created()) return fail(ReplaceStep::kCreateTemp, NLIBC_ERR_OPEN);
  if (!WriteAll(temp.fd(), content)) return fail(ReplaceStep::kWrite, NLIBC_ERR_WRITE);
  if (Faulted(ReplaceStep::kSync) || fsync(temp.fd()) != 0) return fail(ReplaceStep::kSync, NLIBC_ERR_WRITE);
  if (original) {
    // Owner first: changing it clears the set-id bits that the mode then restores.
    if (Faulted(ReplaceStep::kChown) || fchown(temp.fd(), original->st_uid, original->st_gid) != 0)
      return fail(ReplaceStep::kChown, NLIBC_ERR_WRITE);
    // The original's mode wins over new_mode and exact_mode. Masking with 07777 drops the file
    // type bits, so 0100644 becomes 0644.
    new_mode = original->st_mode & 07777;
  } else if (!exact_mode) {
    // For example, 0666 with a umask of 022 becomes 0644.
    new_mode &= ~CurrentUmask();
  }
  if (Faulted(ReplaceStep::kChmod) || fchmod(temp.fd(), new_mode) != 0)
    return fail(ReplaceStep::kChmod, NLIBC_ERR_WRITE);
  // A close failure aborts before the rename, as a write failure does.
  if (!temp.Close()) return fail(ReplaceStep::kClose, NLIBC_ERR_WRITE);
  if (Faulted(ReplaceStep::kRename) || rename(temp.name().c_str(), path) != 0)
    return fail(ReplaceStep::kRename, NLIBC_ERR_RENAME);
  // The file now lives at the path, so the destructor must not unlink it.
  temp.MarkRenamed();
  SyncDirectory(path);
  return 0;
}

}  // namespace corelib::files
