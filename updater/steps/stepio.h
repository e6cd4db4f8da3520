// Small helpers shared by the migration steps: system paths, tools and whole-file writes.
#pragma once

#include <string>
#include <string_view>

namespace steps {

// Where the system's path lives (see platform::SysPath).
std::string Sys(std::string_view path);

// The system's pattern (one or two "%s") filled with names, then mapped.
std::string SysFmt(const char* pattern, std::string_view a);
std::string SysFmt(const char* pattern, std::string_view a, std::string_view b);

// A program that changes the machine itself (host name, init daemon). In a sandbox only the
// sandbox's own copy is ever run (a missing copy simply fails to execute), never the host's.
std::string MachineTool(std::string_view path);

// True when `path` (already mapped) exists, whatever its kind.
bool Exists(const std::string& path);

// Replaces the file at `path` (already mapped) by `content` through a temporary file in the
// same folder and a rename (corelib::files::WriteFileOver), keeping the old file's owner and
// permission bits (0644 less the umask for a new file).
// Returns 0, or -1 with errno set; the old file is left whole on failure.
int WriteWhole(const std::string& path, std::string_view content);

}  // namespace steps
