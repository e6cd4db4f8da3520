// "extramsg" of the message file: the one sentence the web installer shows the user.
#include <string>

#include "corelib/nlibc_file.h"
#include "platform/paths.h"
#include "platform/root.h"
#include "updater/status.h"

extern "C" int UPDTExtraMsgSet(const char* message) {
  std::string file = platform::SysPath(paths::kUpdateMessage);
  return NLIBCFileSetKeyValue(file.c_str(), "extramsg", message, "%s=\"%s\"\n") == 1 ? 0 : -1;
}
