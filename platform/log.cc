#include "platform/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
namespace {

std::optional<std::string>& LogFileSlot() {
  static std::optional<std::string> path;
  return path;
}

const std::string& LogFile() {
  auto& slot = LogFileSlot();
  if (!slot) {
    const char* env = std::getenv("UPDATER_LOG");
    slot = env ? env : "";
  }
  return *slot;
}

void AppendCopy(int priority, std::string_view message) {
  const std::string& path = LogFile();
  if (path.empty()) return;
  std::string line = std::to_string(priority) + " ";
  line.append(message).append("\n");
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  // One write per line keeps lines from several processes whole in append mode.
  ssize_t ignored = write(fd, line.data(), line.size());
  (void)ignored;
  close(fd);
}

}  // namespace

void SetLogFile(std::string path) { LogFileSlot() = std::move(path); }

void VLog(int priority, const char* format, va_list args) {
  int saved_errno = errno;  // "%m" must see the caller's errno
  va_list copy;
  va_copy(copy, args);
  char small[512];
  errno = saved_errno;
  int n = vsnprintf(small, sizeof small, format, args);
  // A message never throws: the lines written when memory has run out are logged too, as far
  // as the small buffer holds them.
  std::string message;
  std::string_view text = n < 0 ? std::string_view(format)
                                : std::string_view(small, std::min(static_cast<size_t>(n), sizeof small - 1));
  try {
    if (n >= 0 && static_cast<size_t>(n) >= sizeof small) {
      std::vector<char> big(static_cast<size_t>(n) + 1);
      errno = saved_errno;
      vsnprintf(big.data(), big.size(), format, copy);
      message.assign(big.data(), static_cast<size_t>(n));
      text = message;
    }
  } catch (const std::bad_alloc&) {
  }
  va_end(copy);
  syslog(priority, "%s", text.data());  // each of the three ends in a NUL
  try {
    AppendCopy(priority, text);
  } catch (const std::bad_alloc&) {
  }
  errno = saved_errno;
}

void Log(int priority, const char* format, ...) {
  va_list args;
  va_start(args, format);
  VLog(priority, format, args);
  va_end(args);
}

}  // namespace platform
