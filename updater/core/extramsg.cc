// "extramsg" of the message file: the one sentence the web installer shows the user.
#include <string>

#include "corelib/nlibc_file.h"
#include "platform/paths.h"
#include "platform/root.h"
#include "platform/safe_file.h"
#include "updater/status.h"

extern "C" int UPDTExtraMsgSet(const char* message) {
  std::string file = platform::SysPath(paths::kUpdateMessage);
  // Its other lines are carried over: a link or FIFO planted in /tmp is never read through.
  if (!platform::ClearForRewrite(file)) return -1;
  return NLIBCFileSetKeyValue(file.c_str(), "extramsg", message, "%s=\"%s\"\n") == 1 ? 0 : -1;
}
