// Inside a string list block: the item offsets after the header, the texts they point at, and
// the two orders a list can be kept in. Private to the list and hash sources.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

#include "corelib/nlibc_list.h"

namespace corelib::lists {

inline constexpr int kHeaderBytes = static_cast<int>(sizeof(NLIBC_SZLIST));  // 24
inline constexpr int kItemBytes = 4;
inline constexpr int kMinCapacity = 512;

static_assert(sizeof(NLIBC_SZLIST) == 24, "the list header is six 32-bit words");

inline char* Base(NLIBC_SZLIST* list) { return reinterpret_cast<char*>(list); }
inline const char* Base(const NLIBC_SZLIST* list) { return reinterpret_cast<const char*>(list); }
inline std::int32_t* Items(NLIBC_SZLIST* list) {
  return reinterpret_cast<std::int32_t*>(Base(list) + kHeaderBytes);
}
inline const std::int32_t* Items(const NLIBC_SZLIST* list) {
  return reinterpret_cast<const std::int32_t*>(Base(list) + kHeaderBytes);
}
inline const char* Text(const NLIBC_SZLIST* list, int index) {
  return Base(list) + Items(list)[index];
}
inline bool IsPlaceholder(const NLIBC_SZLIST* list, int index) {
  return Items(list)[index] == list->emptyItem;
}

// How a list is kept: sortMode 0x1 wins over 0x10 when both are set.
enum class Order { kNone, kByte, kCase };
inline Order OrderOf(int sortMode) {
  if (sortMode & NLIBC_LIST_SORT_BYTE) return Order::kByte;
  if (sortMode & NLIBC_LIST_SORT_CASE) return Order::kCase;
  return Order::kNone;
}

// Comparison under an order (kNone compares bytes). Empty when a text is not UTF-8 under the
// case-insensitive order: such a comparison stops a search or merge.
std::optional<int> Compare(Order order, const char* a, const char* b);

// Case-insensitive comparison: both texts upper-cased and ordered by the collator of the
// current locale. Empty when either is not UTF-8.
std::optional<int> CaseCompare(const char* a, const char* b);

// Bisection over a list kept in `order`: the index of an equal item, or the insertion point.
struct Bisection {
  int index = 0;
  bool found = false;
};
std::optional<Bisection> Bisect(const NLIBC_SZLIST* list, const char* text, Order order);

// First item equal to `text` under `order`'s comparison, using bisection when the list is kept
// in that order; placeholders never match. -1 when absent; empty when the comparison failed.
std::optional<int> Lookup(const NLIBC_SZLIST* list, const char* text, Order order);

// Owns a block from malloc/calloc until released to a caller.
struct FreeBlock {
  void operator()(void* block) const { std::free(block); }
};
using ListPtr = std::unique_ptr<NLIBC_SZLIST, FreeBlock>;

}  // namespace corelib::lists
