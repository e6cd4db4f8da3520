// The packed form of a string list, as stored in record databases: the block byte for byte with
// every text position an offset from the start of the block, in the machine's byte order. Our
// blocks hold offsets already, so packing is a copy and unpacking a checked copy.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "corelib/nlibc_err.h"
#include "corelib/nlibc_list.h"
#include "list_block.h"

using namespace corelib::lists;

namespace {

// The packed bytes come from a file: every offset must stay inside the block and every text
// must end inside it, or the list is refused.
bool Sound(const NLIBC_SZLIST* list, int size) {
  const std::int64_t capacity = list->capacity;
  if (capacity <= kHeaderBytes || capacity > size) return false;
  if (list->emptyItem != capacity - 1 || Base(list)[capacity - 1] != '\0') return false;
  if (list->count < 0 || list->free < 0) return false;
  const std::int64_t itemsEnd = kHeaderBytes + std::int64_t{kItemBytes} * list->count;
  if (list->stringStart < itemsEnd || list->stringStart > capacity) return false;
  // Free space may not reach into the items or the texts, or a later insertion would overwrite
  // them.
  if (list->free > list->stringStart - itemsEnd) return false;
  for (int i = 0; i < list->count; ++i) {
    const std::int32_t offset = Items(list)[i];
    // The last byte is NUL, so any text starting inside the string area ends inside the block.
    if (offset != list->emptyItem && (offset < list->stringStart || offset >= capacity)) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" {

void* NLIBCListDBPack(const NLIBC_SZLIST* list, int size) {
  if (list == nullptr || size < list->capacity) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return nullptr;
  }
  void* packed = std::calloc(static_cast<std::size_t>(size), 1);
  if (packed == nullptr) {
    NLIBC_ERR_SET(NLIBC_ERR_OUT_OF_MEMORY);
    return nullptr;
  }
  std::memcpy(packed, list, static_cast<std::size_t>(list->capacity));
  return packed;
}

NLIBC_SZLIST* NLIBCListDBUnpack(const void* packed, int size) {
  if (packed == nullptr || size <= kHeaderBytes) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return nullptr;
  }
  // Copied first: the bytes of a database record need not be aligned for the header words.
  auto* list = static_cast<NLIBC_SZLIST*>(std::malloc(static_cast<std::size_t>(size)));
  if (list == nullptr) {
    NLIBC_ERR_SET(NLIBC_ERR_OUT_OF_MEMORY);
    return nullptr;
  }
  std::memcpy(list, packed, static_cast<std::size_t>(size));
  if (!Sound(list, size)) {
    std::free(list);
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return nullptr;
  }
  return list;
}

}  // extern "C"
