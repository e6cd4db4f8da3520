// The time server configuration.
#include "netadmin/ntp.h"

#include <string>

#include "corelib/nlibc_err.h"
#include "corelib/nlibc_file.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/root.h"

// Logs which step failed, with the source file name, the line and the current library error code.
// `what` is pasted into the format string, so it must be a string literal.
#define NTP_LOG(what)                                                                                     \
  ::platform::Log(LOG_ERR, "%s (%d) Failed to " what " line in ntp.conf (0x%x)", __FILE_NAME__, __LINE__, \
                  NLIBCErrGet())

extern "C" int NtpConfLineUpdate(const char* szPattern, const char* szLine) {
  if (!szPattern) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  const std::string conf = platform::SysPath(paths::kNtpConf);
  // A null line means removal of the line matching the pattern. A pattern that matches nothing
  // still returns 0, as the NTP test's "absent" case expects.
  if (!szLine) {
    if (NLIBCFileSetLine(conf.c_str(), szPattern, nullptr, 0) < 0) {
      NTP_LOG("remove");
      return -1;
    }
    return 0;
  }
  char line[1024];
  const int found = NLIBCFileGetLine(conf.c_str(), szPattern, line, sizeof line, 0);
  if (found < 0) {
    NTP_LOG("get");
    return -1;
  }
  // When a match exists, that line is replaced in place. When nothing matches, the new line is
  // appended at the end of the file.
  if (found > 0) {
    if (NLIBCFileSetLine(conf.c_str(), szPattern, szLine, 0) < 0) {
      NTP_LOG("set");
      return -1;
    }
  } else if (NLIBCFileAddLine(conf.c_str(), nullptr, szLine, NLIBC_LINE_AFTER) <= 0) {
    NTP_LOG("add");
    return -1;
  }
  return 0;
}
