// Sorting string lists, and the intersection and union of two lists.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "corelib/nlibc_err.h"
#include "corelib/nlibc_list.h"
#include "list_block.h"
#include "list_unicode.h"

using namespace corelib::lists;

namespace {

// The item offsets of `list` without placeholders, in `order`. Empty when a text cannot be
// ordered (not UTF-8 under the case-insensitive order).
std::optional<std::vector<std::int32_t>> SortedItems(const NLIBC_SZLIST* list, Order order) {
  std::vector<std::int32_t> items;
  items.reserve(static_cast<std::size_t>(list->count));
  for (int i = 0; i < list->count; ++i) {
    if (!IsPlaceholder(list, i)) items.push_back(Items(list)[i]);
  }
  const char* base = Base(list);
  if (order == Order::kByte) {
    std::stable_sort(items.begin(), items.end(), [base](std::int32_t a, std::int32_t b) {
      return std::strcmp(base + a, base + b) < 0;
    });
    return items;
  }
  // Collation keys once per item, so the sort compares plain bytes.
  std::vector<std::pair<std::string, std::int32_t>> keyed;
  keyed.reserve(items.size());
  for (std::int32_t offset : items) {
    auto key = CaseSortKey(base + offset);
    if (!key) return std::nullopt;
    keyed.emplace_back(std::move(*key), offset);
  }
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < keyed.size(); ++i) items[i] = keyed[i].second;
  return items;
}

// The comparison that decides whether two items of two lists are equal.
Order EqualityOf(const NLIBC_SZLIST* a, const NLIBC_SZLIST* b) {
  if (OrderOf(a->sortMode) == Order::kCase || OrderOf(b->sortMode) == Order::kCase) {
    return Order::kCase;
  }
  return Order::kByte;
}

// Two lists kept in different orders cannot be combined.
bool Compatible(const NLIBC_SZLIST* a, const NLIBC_SZLIST* b) {
  const Order oa = OrderOf(a->sortMode);
  const Order ob = OrderOf(b->sortMode);
  return oa == Order::kNone || ob == Order::kNone || oa == ob;
}

// A new list of `capacity` holding `list`'s items in its order, with its sort mode.
NLIBC_SZLIST* CopyItems(const NLIBC_SZLIST* list, int capacity,
                        const std::vector<int>& indexes) {
  NLIBC_SZLIST* copy = NLIBCSzListAlloc(capacity);
  if (copy == nullptr) return nullptr;
  for (int i : indexes) {
    if (NLIBCSzListPush(&copy, Text(list, i)) < 0) {
      NLIBCSzListFree(copy);
      return nullptr;
    }
  }
  copy->sortMode = list->sortMode;  // the items came in that order already
  return copy;
}

}  // namespace

extern "C" {

int NLIBCSzListSort(NLIBC_SZLIST* list, int mode) {
  if (list == nullptr) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  const Order order = OrderOf(mode);
  // A list kept in another order is sorted again: setting a new mode without re-sorting would
  // leave bisection searching items in the wrong order.
  if (order != Order::kNone && OrderOf(list->sortMode) != order) {
    const auto sorted = SortedItems(list, order);
    if (!sorted) {
      NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
      return -1;
    }
    std::copy(sorted->begin(), sorted->end(), Items(list));
    list->free += kItemBytes * (list->count - static_cast<int>(sorted->size()));
    list->count = static_cast<int>(sorted->size());
  }
  list->sortMode = mode;
  return 0;
}

NLIBC_SZLIST* NLIBCSzListAnd(NLIBC_SZLIST* list1, const NLIBC_SZLIST* list2, int mode) {
  if (list1 == nullptr || list2 == nullptr || !Compatible(list1, list2)) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return nullptr;
  }
  const Order equality = EqualityOf(list1, list2);
  std::vector<int> kept;
  for (int i = 0; i < list1->count; ++i) {
    const auto found = Lookup(list2, Text(list1, i), equality);
    if (!found) {
      NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
      return nullptr;
    }
    if (*found >= 0) kept.push_back(i);
  }
  if (mode & NLIBC_LIST_NEW) return CopyItems(list1, list1->capacity - list1->free, kept);

  std::int32_t* items = Items(list1);
  for (std::size_t k = 0; k < kept.size(); ++k) items[k] = items[kept[k]];
  list1->free += kItemBytes * (list1->count - static_cast<int>(kept.size()));
  list1->count = static_cast<int>(kept.size());
  return list1;
}

NLIBC_SZLIST* NLIBCSzListOr(NLIBC_SZLIST** plist1, const NLIBC_SZLIST* list2, int mode) {
  if (plist1 == nullptr || *plist1 == nullptr || list2 == nullptr ||
      !Compatible(*plist1, list2)) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return nullptr;
  }
  const Order equality = EqualityOf(*plist1, list2);
  NLIBC_SZLIST* fresh = nullptr;
  if (mode & NLIBC_LIST_NEW) {
    const NLIBC_SZLIST* list1 = *plist1;
    std::vector<int> all(static_cast<std::size_t>(list1->count));
    for (int i = 0; i < list1->count; ++i) all[static_cast<std::size_t>(i)] = i;
    const int capacity = (list1->capacity - list1->free) + (list2->capacity - list2->free);
    fresh = CopyItems(list1, capacity, all);
    if (fresh == nullptr) return nullptr;
  }
  NLIBC_SZLIST** target = fresh != nullptr ? &fresh : plist1;
  for (int i = 0; i < list2->count; ++i) {
    if (IsPlaceholder(list2, i)) continue;
    const char* text = Text(list2, i);
    const auto found = Lookup(*target, text, equality);
    if (!found) NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    if (!found || (*found < 0 && NLIBCSzListPush(target, text) < 0)) {
      NLIBCSzListFree(fresh);
      return nullptr;
    }
  }
  return *target;
}

}  // extern "C"
