#include "corelib/file_copy.h"

#include <sys/stat.h>

#include <new>

#include "corelib/nlibc_err.h"
#include "file_rewrite.h"

namespace corelib::files {
namespace {

WriteFailure FromStep(ReplaceStep step) {
  switch (step) {
    case ReplaceStep::kCreateTemp:
      return WriteFailure::kCreate;
    case ReplaceStep::kWrite:
      return WriteFailure::kWrite;
    case ReplaceStep::kSync:
      return WriteFailure::kSync;
    case ReplaceStep::kChown:
    case ReplaceStep::kChmod:
    case ReplaceStep::kClose:
      return WriteFailure::kClose;
    case ReplaceStep::kRename:
      return WriteFailure::kRename;
  }
  return WriteFailure::kWrite;
}

// Loads a regular file of `size` bytes (any size when -1); `follow`: also through a link. The
// caller's error record is left as it was.
bool LoadRegular(const char* path, off_t size, bool follow, LoadedFile& file) try {
  struct stat st {};
  if ((follow ? stat(path, &st) : lstat(path, &st)) != 0 || !S_ISREG(st.st_mode) ||
      (size >= 0 && st.st_size != size))
    return false;
  const int saved = NLIBCErrGet();
  const char* file_name = NLIBCErrGetFile();
  const int line = NLIBCErrGetLine();
  const bool loaded = LoadFile(path, file, NLIBC_ERR_READ) == LoadResult::kLoaded && S_ISREG(file.st.st_mode);
  NLIBCErrSet(saved, file_name, line);
  return loaded;
} catch (const std::bad_alloc&) {
  return false;  // thrown before the load set anything
}

}  // namespace

bool FileHolds(const char* target, std::string_view content) {
  LoadedFile file;
  return LoadRegular(target, static_cast<off_t>(content.size()), false, file) && file.data == content;
}

bool SameContent(const char* source, const char* target) {
  LoadedFile file;
  return LoadRegular(source, -1, true, file) && FileHolds(target, file.data);
}

int WriteFileOver(const char* target, std::string_view content, mode_t new_mode, WriteFailure* failed) {
  if (failed) *failed = WriteFailure::kNone;
  // Only a regular file passes on its owner and mode; a link at the name is replaced, never
  // followed (what it points to may belong to anyone).
  struct stat st {};
  const bool regular = lstat(target, &st) == 0 && S_ISREG(st.st_mode);
  ReplaceStep step{};
  if (ReplaceFile(target, regular ? &st : nullptr, content, new_mode, false, &step) == 0) return 0;
  if (failed) *failed = FromStep(step);
  return -1;
}

int CopyFileOver(const char* source, const char* target, WriteFailure* failed) try {
  if (failed) *failed = WriteFailure::kNone;
  // Checked before the open too: opening a FIFO for reading would wait for a writer.
  struct stat st {};
  if (stat(source, &st) != 0 || !S_ISREG(st.st_mode)) {
    NLIBC_ERR_SET(NLIBC_ERR_OPEN);
    return -1;
  }
  LoadedFile file;
  if (!LoadExistingFile(source, file, NLIBC_ERR_READ)) return -1;
  if (!S_ISREG(file.st.st_mode)) {
    NLIBC_ERR_SET(NLIBC_ERR_OPEN);
    return -1;
  }
  return WriteFileOver(target, file.data, file.st.st_mode & 07777, failed);
} catch (const std::bad_alloc&) {
  return OutOfMemory();  // the source is held whole; the target is untouched
}

}  // namespace corelib::files
