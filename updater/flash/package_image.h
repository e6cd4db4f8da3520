// The image files of the patch folder are what they claim: regular files, opened without
// following a link and without waiting on a FIFO, of the size the plan was made with. Private to
// the flash library.
#pragma once

#include <cstdint>

namespace flash {

enum class ImageState { kMissing, kRegular, kRefused };

// What the patch folder holds under `file` (relative to the current directory): nothing, a
// regular file (its size in *size), or anything else (a link, FIFO, device or folder), which is
// refused after a log line.
ImageState PlannedImage(const char* file, int64_t* size);

// True when `path` is still a regular file of `datalen` bytes; false after a log line.
bool ImageUnchanged(const char* path, uint32_t datalen);

}  // namespace flash
