// dbopen of the target build, which has no Berkeley DB 1.85 library: no database opens.
#include <cerrno>

#include "bdb185.h"

extern "C" DB* dbopen(const char*, int, int, DBTYPE, const void*) {
  errno = ENOSYS;
  return nullptr;
}
