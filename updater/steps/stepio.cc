#include "stepio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/root.h"

namespace steps {

std::string Sys(std::string_view path) { return platform::SysPath(path); }

namespace {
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
  mode_t mode = 0644;
  struct stat st;
  if (stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
  std::string tmp = path + ".XXXXXX";
  int fd = mkstemp(tmp.data());
  if (fd < 0) return -1;
  bool ok = true;
  size_t done = 0;
  while (ok && done < content.size()) {
    ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  ok = ok && fchmod(fd, mode) == 0 && fsync(fd) == 0;
  int saved = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (ok && rename(tmp.c_str(), path.c_str()) != 0) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    unlink(tmp.c_str());
    errno = saved;
    return -1;
  }
  return 0;
}

}  // namespace steps
