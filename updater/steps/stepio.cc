/*
 * Maps system paths and tool paths through the platform root, and fills simple "%s" patterns for
 * the migration steps. SysFmt fills the pattern first and then maps the result. MachineTool maps a
 * path only inside a sandbox.
 */
#include "stepio.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "corelib/file_copy.h"
#include "platform/root.h"

namespace steps {

std::string Sys(std::string_view path) { return platform::SysPath(path); }

namespace {
// Replaces only the first `parts` "%s" sequences, in order: the first with a, the second with b.
// Any other '%' is copied as is. For example, "/x/%s/%s.conf" with "lbr0" and "lbr0" gives
// "/x/lbr0/lbr0.conf".
std::string Fill(const char* pattern, std::string_view a, std::string_view b, int parts) {
  std::string out;
  std::string_view p(pattern);
  int used = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] == '%' && i + 1 < p.size() && p[i + 1] == 's' && used < parts) {
      out += used == 0 ? a : b;
      ++used;
      ++i;
    } else {
      out += p[i];
    }
  }
  return out;
}
}  // namespace

std::string SysFmt(const char* pattern, std::string_view a) { return Sys(Fill(pattern, a, {}, 1)); }
std::string SysFmt(const char* pattern, std::string_view a, std::string_view b) {
  return Sys(Fill(pattern, a, b, 2));
}

std::string MachineTool(std::string_view path) {
  if (platform::InSandbox()) return platform::SysPath(path);
  return std::string(path);
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

int WriteWhole(const std::string& path, std::string_view content) {
  return corelib::files::WriteFileOver(path.c_str(), content, 0644) == 0 ? 0 : -1;
}

}  // namespace steps
