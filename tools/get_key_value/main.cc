// get_key_value FILE KEY: prints the value of KEY in the key/value file FILE (usage below). The
// appliance's scripts and the storage queries call it.
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "corelib/nlibc_file.h"
#include "tools/out_of_memory.h"

namespace {

constexpr char kUsage[] =
    "usage: get_key_value FILE KEY\n"
    "Prints the value of KEY in the key/value file FILE (lines KEY=\"value\" or KEY=value),\n"
    "followed by a newline.\n"
    "Exit status: 0 the key is there with a value (KEY=\"\" prints an empty line), 1 the key is\n"
    "absent or has no value, 2 a usage error or a file that cannot be read, 23 out of memory.\n";

}  // namespace

int main(int argc, char** argv) try {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc != 3) {
    std::fprintf(stderr, "get_key_value: give a file and a key (get_key_value --help shows the usage)\n");
    return 2;
  }
  // The first call, with no buffer, only measures: a negative result means the file cannot be
  // read, and zero means there is nothing to print.
  int needed = NLIBCFileGetKeyValue(argv[1], argv[2], nullptr, 0, 0);
  if (needed < 0) {
    std::fprintf(stderr, "get_key_value: cannot read %s\n", argv[1]);
    return 2;
  }
  if (needed == 0) return 1;
  // One byte beyond the measured length holds the terminating NUL.
  std::vector<char> value(static_cast<size_t>(needed) + 1);
  int got = NLIBCFileGetKeyValue(argv[1], argv[2], value.data(), static_cast<int>(value.size()), 0);
  // The file can change between the two calls, so a second result of 0 or less is mapped to 1 or
  // 2, like the first.
  if (got <= 0) return got < 0 ? 2 : 1;
  std::printf("%s\n", value.data());
  return 0;
} catch (const std::bad_alloc&) {
  return tools::OutOfMemory("get_key_value");
}
