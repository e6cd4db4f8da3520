#include "platform/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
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

void AppendCopy(int priority, const std::string& message) {
  const std::string& path = LogFile();
  if (path.empty()) return;
  std::string line = std::to_string(priority) + " " + message + "\n";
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
  std::string message;
  if (n < 0) {
    message = format;
  } else if (static_cast<size_t>(n) < sizeof small) {
    message.assign(small, static_cast<size_t>(n));
  } else {
    std::vector<char> big(static_cast<size_t>(n) + 1);
    errno = saved_errno;
    vsnprintf(big.data(), big.size(), format, copy);
    message.assign(big.data(), static_cast<size_t>(n));
  }
  va_end(copy);
  syslog(priority, "%s", message.c_str());
  AppendCopy(priority, message);
  errno = saved_errno;
}

void Log(int priority, const char* format, ...) {
  va_list args;
  va_start(args, format);
  VLog(priority, format, args);
  va_end(args);
}

}  // namespace platform
