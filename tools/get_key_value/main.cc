// get_key_value FILE KEY: prints the value of KEY in the key/value file FILE followed by a
// newline. Exit status 0 when the key has a value, 1 when it is absent or has none, 2 on a
// usage error or an unreadable file. The appliance's scripts and the storage queries call it.
#include <cstdio>
#include <vector>

#include "corelib/nlibc_file.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: get_key_value FILE KEY\n");
    return 2;
  }
  int needed = NLIBCFileGetKeyValue(argv[1], argv[2], nullptr, 0, 0);
  if (needed < 0) return 2;
  if (needed == 0) return 1;
  std::vector<char> value(static_cast<size_t>(needed) + 1);
  int got = NLIBCFileGetKeyValue(argv[1], argv[2], value.data(), static_cast<int>(value.size()), 0);
  if (got <= 0) return got < 0 ? 2 : 1;
  std::printf("%s\n", value.data());
  return 0;
}
