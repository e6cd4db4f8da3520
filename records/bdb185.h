// The 4.4BSD btree library in its 1.85 form (libdb1). The declarations come from db_185.h, whose
// dbopen macro points at the 5.3 compatibility layer; records binds to the 1.85 library's own
// dbopen instead, so the files are the real 1.85 on-disk format that db_dump185 reads.
#pragma once

#include <db_185.h>
#undef dbopen

extern "C" DB* dbopen(const char* file, int flags, int mode, DBTYPE type, const void* openinfo);

namespace records {
inline DB* Dbopen185(const char* file, int flags, int mode, DBTYPE type, const void* openinfo) {
  return dbopen(file, flags, mode, type, openinfo);
}
}  // namespace records
