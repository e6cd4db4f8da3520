// Putting new content in place of a system file whole, for code outside the core library:
// readers, a power cut or a failed call see the old file or the new one, never a part of either.
#pragma once

#include <sys/types.h>

#include <string_view>

namespace corelib::files {

// How far a replacement got when it failed (for callers that log each step in their own words).
enum class WriteFailure { kNone, kCreate, kWrite, kSync, kClose, kRename };

// Replaces `target` by `content` through a temporary file beside it (unique name, created
// O_EXCL|O_NOFOLLOW), synchronised and renamed over it. An existing regular file keeps its
// owner, group and mode; anything else at the name (missing, a link, which is replaced, not
// followed) makes a new file of `new_mode` less the umask. 0, or -1 with the error record set
// (0x0900 temporary file, 0x0B00 write, sync, owner, mode or close, 0x2800 rename, so also when
// `target` is a directory) and `*failed` (when given) telling which step; the target is then
// untouched and no temporary file is left.
int WriteFileOver(const char* target, std::string_view content, mode_t new_mode = 0644,
                  WriteFailure* failed = nullptr);

// What `cp -f source target` promises, made safe: the bytes of the regular file `source` replace
// `target` as WriteFileOver does; a new target gets the source's mode less the umask. 0, or -1
// with the record set: 0x0900 when the source cannot be opened or is not a regular file, 0x0A00
// when reading it fails, 0x0200 when memory runs out, then as WriteFileOver.
int CopyFileOver(const char* source, const char* target, WriteFailure* failed = nullptr);

// For writers that run at every boot and leave a file alone that already holds its content:
// true when `target` is a regular file whose bytes are `content`, or are those of the regular
// file `source`. Anything else (missing, a link, a folder, a FIFO, which is never opened, a read
// error) is false and sets no record.
bool FileHolds(const char* target, std::string_view content);
bool SameContent(const char* source, const char* target);

}  // namespace corelib::files
