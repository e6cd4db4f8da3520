// String lists: one block holding a header, the item offsets growing upwards and the texts
// growing downwards from the end of the block.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corelib/nlibc_err.h"
#include "corelib/nlibc_list.h"
#include "list_block.h"

using namespace corelib::lists;

namespace {

// A fresh block of `capacity` bytes holding no item. Zeroed so that a packed copy never
// carries stale heap bytes into a file.
NLIBC_SZLIST* NewBlock(int capacity) {
  auto* list = static_cast<NLIBC_SZLIST*>(std::calloc(static_cast<std::size_t>(capacity), 1));
  if (list == nullptr) return nullptr;
  list->capacity = capacity;
  list->count = 0;
  list->free = capacity - kHeaderBytes;
  list->sortMode = 0;
  list->stringStart = capacity;
  // The last byte is NUL either from calloc or as the terminator of the first text packed at the
  // end, so an offset of emptyItem always reads as an empty text.
  list->emptyItem = capacity - 1;
  return list;
}

// True when `text` points into this block, i.e. it is one of the list's own items or lies
// somewhere in its storage.
bool Inside(const NLIBC_SZLIST* list, const char* text) {
  const char* base = Base(list);
  return text >= base && text < base + list->capacity;
}

// A failed comparison (a case compare that cannot proceed) reports "not equal" and raises
// `failed`, so the caller can tell a mismatch from an error.
bool Equal(Order order, const char* a, const char* b, bool* failed) {
  const auto c = Compare(order, a, b);
  if (!c) {
    *failed = true;
    return false;
  }
  return *c == 0;
}

// Find under `order`: -1 with 0x2000 when absent, or with 0x0D00 when the comparison failed.
int FindIn(const NLIBC_SZLIST* list, const char* text, Order order) {
  const auto found = Lookup(list, text, order);
  if (!found) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  if (*found < 0) NLIBC_ERR_SET(NLIBC_ERR_NOT_FOUND);
  return *found;
}

}  // namespace

namespace corelib::lists {

// Byte order folds strcmp into -1, 0 or 1; case order defers to CaseCompare, whose empty result is
// passed on as a failure.
std::optional<int> Compare(Order order, const char* a, const char* b) {
  if (order == Order::kCase) return CaseCompare(a, b);
  const int c = std::strcmp(a, b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Binary search that also yields the insertion point. For items "a","c","e" and text "d": middle 1
// ("c" < "d") gives low 2, then middle 2 ("e" > "d") gives high 1, so the result is {2, false},
// and inserting at 2 keeps the order.
std::optional<Bisection> Bisect(const NLIBC_SZLIST* list, const char* text, Order order) {
  int low = 0;
  int high = list->count - 1;
  while (low <= high) {
    const int middle = low + (high - low) / 2;
    const auto c = Compare(order, text, Text(list, middle));
    if (!c) return std::nullopt;
    if (*c < 0) {
      high = middle - 1;
    } else if (*c > 0) {
      low = middle + 1;
    } else {
      return Bisection{middle, true};
    }
  }
  return Bisection{low, false};
}

std::optional<int> Lookup(const NLIBC_SZLIST* list, const char* text, Order order) {
  // Bisection is used only when the list is kept sorted in the very order asked for; otherwise a
  // linear scan that skips placeholders finds the first equal item.
  if (order != Order::kNone && OrderOf(list->sortMode) == order) {
    const auto b = Bisect(list, text, order);
    if (!b) return std::nullopt;
    return b->found ? b->index : -1;
  }
  bool failed = false;
  for (int i = 0; i < list->count; ++i) {
    if (IsPlaceholder(list, i)) continue;
    if (Equal(order, text, Text(list, i), &failed)) return i;
    if (failed) return std::nullopt;
  }
  return -1;
}

}  // namespace corelib::lists

extern "C" {

NLIBC_SZLIST* NLIBCSzListAlloc(int size) {
  if (size < 0) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return nullptr;
  }
  NLIBC_SZLIST* list = NewBlock(std::max(size, kMinCapacity));
  if (list == nullptr) NLIBC_ERR_SET(NLIBC_ERR_OUT_OF_MEMORY);
  return list;
}

void NLIBCSzListFree(NLIBC_SZLIST* list) { std::free(list); }

NLIBC_SZLIST* NLIBCSzListExpand(NLIBC_SZLIST* list) {
  if (list == nullptr) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return nullptr;
  }
  // Doubling a capacity above INT32_MAX / 2 would overflow int, so it is reported as out of
  // memory.
  if (list->capacity > std::numeric_limits<std::int32_t>::max() / 2) {
    NLIBC_ERR_SET(NLIBC_ERR_OUT_OF_MEMORY);
    return nullptr;
  }
  NLIBC_SZLIST* bigger = NewBlock(list->capacity * 2);
  if (bigger == nullptr) {
    NLIBC_ERR_SET(NLIBC_ERR_OUT_OF_MEMORY);
    return nullptr;
  }
  bigger->count = list->count;
  bigger->sortMode = list->sortMode;
  // Texts are packed anew from the end of the block, in item order; removed texts are dropped.
  int start = bigger->capacity;
  // Offsets are relative to the block, so every item gets a fresh offset in the bigger block;
  // placeholders are pointed at the new block's last byte.
  for (int i = 0; i < list->count; ++i) {
    if (IsPlaceholder(list, i)) {
      Items(bigger)[i] = bigger->emptyItem;
      continue;
    }
    const char* text = Text(list, i);
    const int bytes = static_cast<int>(std::strlen(text)) + 1;
    start -= bytes;
    std::memcpy(Base(bigger) + start, text, static_cast<std::size_t>(bytes));
    Items(bigger)[i] = start;
  }
  bigger->stringStart = start;
  // Free space is what lies between the header plus `count` offsets and the lowest packed text.
  bigger->free = start - kHeaderBytes - kItemBytes * bigger->count;
  std::free(list);
  return bigger;
}

int NLIBCSzListInsert(NLIBC_SZLIST** plist, int index, const char* text) {
  if (plist == nullptr || *plist == nullptr || text == nullptr || index < 0) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  NLIBC_SZLIST* list = *plist;
  const Order order = OrderOf(list->sortMode);
  // On a sorted list the caller's index is ignored and the item goes to its bisected place.
  if (order != Order::kNone) {
    const auto b = Bisect(list, text, order);
    if (!b) {
      NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
      return -1;
    }
    index = b->index;
  }
  // An item of this list (pushed back into it) would not survive the expansion of its block.
  std::optional<std::string> textCopy;
  // Expansion frees the old block, so a text taken from it is copied out first.
  if (Inside(list, text)) text = textCopy.emplace(text).c_str();
  const std::size_t length = std::strlen(text);
  // Bytes needed: the text with its NUL and one offset, plus one offset per gap placeholder. With
  // count 2, index 5 and text "ab", that is 3 bytes plus four offsets (placeholders 2..4 and the
  // item at 5).
  std::int64_t needed = static_cast<std::int64_t>(length) + 1 + kItemBytes;
  if (index > list->count) needed += std::int64_t{kItemBytes} * (index - list->count);
  // Keeps `needed` and the header inside the int range that block sizes use.
  if (needed > std::numeric_limits<std::int32_t>::max() - kHeaderBytes) {
    NLIBC_ERR_SET(NLIBC_ERR_OUT_OF_MEMORY);
    return -1;
  }
  // Each expansion doubles the block. If one fails, *plist still holds the last good block,
  // because NLIBCSzListExpand leaves its input intact on failure.
  while (list->free < needed) {
    NLIBC_SZLIST* bigger = NLIBCSzListExpand(list);
    if (bigger == nullptr) return -1;
    *plist = list = bigger;
  }
  list->stringStart -= static_cast<int>(length) + 1;
  std::memcpy(Base(list) + list->stringStart, text, length + 1);
  std::int32_t* items = Items(list);
  // Offsets from `index` up are shifted one place to open a slot.
  if (index < list->count) {
    std::memmove(items + index + 1, items + index,
                 static_cast<std::size_t>(list->count - index) * kItemBytes);
    ++list->count;
  } else {
    // An index past the end fills indices count..index-1 with placeholders, and count becomes
    // index + 1.
    std::fill(items + list->count, items + index, list->emptyItem);
    list->count = index + 1;
  }
  items[index] = list->stringStart;
  // `needed` already includes the placeholder offsets, so free space stays exact.
  list->free -= static_cast<int>(needed);
  return index;
}

int NLIBCSzListPush(NLIBC_SZLIST** plist, const char* text) {
  if (plist == nullptr || *plist == nullptr) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  // Pushing is inserting at the end; on a sorted list NLIBCSzListInsert replaces that index with
  // the sorted place.
  return NLIBCSzListInsert(plist, (*plist)->count, text);
}

const char* NLIBCSzListGet(const NLIBC_SZLIST* list, int index) {
  if (list == nullptr || index < 0 || index >= list->count) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return nullptr;
  }
  return Text(list, index);
}

int NLIBCSzListFind(const NLIBC_SZLIST* list, const char* text) {
  if (list == nullptr || text == nullptr || OrderOf(list->sortMode) == Order::kCase) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  return FindIn(list, text, Order::kByte);
}

int NLIBCSzListCaseFind(const NLIBC_SZLIST* list, const char* text) {
  if (list == nullptr || text == nullptr || OrderOf(list->sortMode) == Order::kByte) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  return FindIn(list, text, Order::kCase);
}

const char* NLIBCSzListRemove(NLIBC_SZLIST* list, int index) {
  if (list == nullptr || index < 0 || index >= list->count) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return nullptr;
  }
  const char* text = Text(list, index);
  std::int32_t* items = Items(list);
  // Later offsets slide down by one; the removed text's bytes are not reused until a clear or an
  // expansion.
  std::memmove(items + index, items + index + 1,
               static_cast<std::size_t>(list->count - index - 1) * kItemBytes);
  --list->count;
  list->free += kItemBytes;  // the text stays in the block until it is cleared or expanded
  return text;
}

const char* NLIBCSzListRemoveFirst(NLIBC_SZLIST* list) { return NLIBCSzListRemove(list, 0); }

const char* NLIBCSzListRemoveLast(NLIBC_SZLIST* list) {
  // A null or empty list gives index -1, which NLIBCSzListRemove refuses with 0x0D00.
  return NLIBCSzListRemove(list, list == nullptr ? -1 : list->count - 1);
}

void NLIBCSzListClear(NLIBC_SZLIST* list) {
  if (list == nullptr) return;
  // Resetting stringStart to the block's end reclaims every text at once; stale offsets past count
  // are simply ignored.
  list->count = 0;
  list->stringStart = list->capacity;
  list->free = list->capacity - kHeaderBytes;
}

}  // extern "C"
