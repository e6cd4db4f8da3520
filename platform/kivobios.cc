/*
 * Asks the BIOS driver whether the expansion unit is supported: by an ioctl when the path is a
 * character device, else by reading the "eunit_support" line of the regular file that stands in
 * for it in a sandbox. The descriptor is closed either way, and errno is kept from the request
 * across the close.
 */
#include "platform/kivobios.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/paths.h"
#include "platform/root.h"

namespace platform {
namespace {

constexpr unsigned long kEunitSupportRequest = _IOR('K', 0x29, int);  // 0x40044B29 on the board

// A sandbox board answers from "<name>=<value>" lines of the file.
int SimulatedAnswer(int fd, const char* name, int* answer) {
  std::string text;
  char buf[512];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  // The key includes the '=', so "eunit_support" does not match a longer name such as
  // "eunit_support_x". The first matching line wins, and atoi takes its leading digits.
  std::string key = std::string(name) + "=";
  for (size_t pos = 0; pos < text.size();) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    if (line.compare(0, key.size(), key) == 0) {
      *answer = std::atoi(line.c_str() + key.size());
      return 0;
    }
    pos = end + 1;
  }
  errno = ENOTTY;
  return -1;
}

}  // namespace

int KivoBiosEunitSupport(int* answer) {
  int fd = open(SysPath(paths::kKivoBios).c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  int rc;
  if (fstat(fd, &st) == 0 && S_ISCHR(st.st_mode)) rc = ioctl(fd, kEunitSupportRequest, answer) == 0 ? 0 : -1;
  else rc = SimulatedAnswer(fd, "eunit_support", answer);
  int saved = errno;
  close(fd);
  errno = saved;
  return rc;
}

}  // namespace platform
