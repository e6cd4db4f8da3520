// The packed-list unpacker reads string lists stored in record database files: any bytes must
// either be refused or give a list that every list operation can use safely.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "corelib/nlibc_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 20) return 0;
  NLIBC_SZLIST* list = NLIBCListDBUnpack(data, static_cast<int>(size));
  if (list == nullptr) return 0;
  std::size_t total = 0;
  for (int i = 0; i < list->count; ++i) total += std::strlen(NLIBCSzListGet(list, i));
  (void)total;
  NLIBCSzListFind(list, "x");
  char* joined = nullptr;
  int joinedSize = 0;
  NLIBCSzListJoin(list, ",", &joined, &joinedSize);
  std::free(joined);
  NLIBCSzListPush(&list, "pushed");
  NLIBCSzListInsert(&list, list->count + 2, "beyond");
  NLIBCSzListRemove(list, 0);
  NLIBCSzListSort(list, NLIBC_LIST_SORT_BYTE);
  void* packed = NLIBCListDBPack(list, list->capacity);
  if (packed != nullptr) {
    NLIBC_SZLIST* again = NLIBCListDBUnpack(packed, list->capacity);
    if (again == nullptr) std::abort();  // a list we made must unpack
    NLIBCSzListFree(again);
    std::free(packed);
  }
  NLIBCSzListFree(list);
  return 0;
}
