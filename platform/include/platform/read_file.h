// Reading a small file whole without streams: a read error (a directory, an I/O error) is
// reported, never thrown and never taken for the end of the file.
#pragma once

#include <string>

namespace platform {

// Reads `path` whole into *out. 0, or -1 with errno set (ENOENT when missing, EISDIR for a
// directory); *out is then empty.
int ReadWholeFile(const std::string& path, std::string* out);

}  // namespace platform
