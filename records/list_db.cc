// String lists as single records.
#include "records/list_db.h"

#include <cstdlib>
#include <new>
#include <string>

#include "corelib/nlibc_err.h"
#include "corelib/nlibc_list.h"
#include "file_rewrite.h"

extern "C" int NLIBCListDBSet(PNLIBC_BDB pBdb, const char* szName, const NLIBC_SZLIST* pList, int isMarker) try {
  if (!pBdb || !szName || !*szName || !pList) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  // Byte 0 is kept for a marker '#'; the rest is zero-filled room for the upper-cased name at
  // three bytes per input byte, so a NUL always follows the text.
  std::string key(std::string::size_type(1) + std::char_traits<char>::length(szName) * 3 + 4, '\0');
  const int len = NLIBCUnicodeUTF8StrUpper(szName, key.data() + 1, static_cast<int>(key.size() - 1));
  if (len < 0) return -1;
  const char* begin = isMarker ? key.data() : key.data() + 1;
  if (isMarker) key[0] = '#';
  // For "abc", len is 3: cbKey is 4 for "ABC\0", or 5 for "#ABC\0" as a marker.
  const int cbKey = len + 1 + (isMarker ? 1 : 0);  // the NUL is part of the key
  void* packed = NLIBCListDBPack(pList, pList->capacity);
  if (!packed) {
    NLIBC_ERR_SET(NLIBC_ERR_OUT_OF_MEMORY);
    return -1;
  }
  const int ret = NLIBCBdbSet(pBdb, begin, cbKey, packed, pList->capacity);
  std::free(packed);
  return ret;
} catch (const std::bad_alloc&) {
  // Only the key string's allocation can throw here.
  return corelib::files::OutOfMemory();
}
