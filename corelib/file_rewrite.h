// Loading a configuration file whole, and replacing it whole through a temporary file.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

namespace corelib::files {

struct LoadedFile {
  std::string data;
  struct stat st {};
};

enum class LoadResult { kLoaded, kMissing, kFailed };

// Reads `path` whole. kMissing (nothing set) when it does not exist; kFailed with the record
// set: 0x0900 when it cannot be opened or is a directory, 0x2700 when fstat fails,
// `read_error` when reading fails, 0x0200 when it is larger than a string holds.
LoadResult LoadFile(const char* path, LoadedFile& file, int read_error);

// LoadFile for a file that must exist: false with the record set (a missing file is 0x0900).
bool LoadExistingFile(const char* path, LoadedFile& file, int read_error);

// Replaces `path` by `content`: a temporary "<path>.XXXXXX" in the same directory is written,
// synchronised, given the original's owner, group and mode (`original`), or for a new file
// (`original` null) `new_mode` less the umask (or exactly `new_mode` when `exact_mode`), closed
// and renamed over the path; then the directory is synchronised. 0, or -1 with the record set
// (0x0900 temporary file, 0x0B00 write/sync/owner/mode/close, 0x2800 rename); on failure the
// temporary file is gone and the path untouched, and `*failed` (when given) names the step.
enum class ReplaceStep { kCreateTemp, kWrite, kSync, kChown, kChmod, kClose, kRename };
int ReplaceFile(const char* path, const struct stat* original, std::string_view content,
                mode_t new_mode = 0666, bool exact_mode = false, ReplaceStep* failed = nullptr);

// Sets 0x0200 and returns -1: what a function reports when memory runs out.
int OutOfMemory();

// Test seam: makes the next system call of one step of ReplaceFile fail with `error`.
void FailNextReplaceStep(ReplaceStep step, int error);
void ClearReplaceFaults();

}  // namespace corelib::files
