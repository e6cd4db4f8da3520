// String lists: layout and accounting of the block, insertion and sorted modes, search,
// removal, joining, splitting, intersection and union, and the packed form.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "corelib/nlibc_err.h"
#include "corelib/nlibc_list.h"

namespace {

// Owns one list block and frees it on destruction. Copying is deleted so that two owners never
// free the same block. The list field stays public because growing calls take its address and may
// store a new block there.
struct OwnedList {
  explicit OwnedList(int size = 0) : list(NLIBCSzListAlloc(size)) {}
  // The sort mode is set before any text is pushed. With a sorted mode each push lands at its
  // sorted place; with mode 0 the texts keep the given order.
  OwnedList(std::initializer_list<const char*> texts, int mode = 0) : list(NLIBCSzListAlloc(0)) {
    NLIBCSzListSort(list, mode);
    for (const char* t : texts) NLIBCSzListPush(&list, t);
  }
  ~OwnedList() { NLIBCSzListFree(list); }
  OwnedList(const OwnedList&) = delete;
  OwnedList& operator=(const OwnedList&) = delete;
  NLIBC_SZLIST* list;
};

// Reads every index below count through Get, so placeholders appear as empty strings in the
// result.
std::vector<std::string> Texts(const NLIBC_SZLIST* list) {
  std::vector<std::string> out;
  for (int i = 0; i < list->count; ++i) out.emplace_back(NLIBCSzListGet(list, i));
  return out;
}

using Texts_t = std::vector<std::string>;

// Every byte is accounted for: header, item offsets, texts, free.
void ExpectAccounted(const NLIBC_SZLIST* list) {
  // Offsets grow up from the 24-byte header, 4 bytes per item, and texts grow down to stringStart,
  // so free is the gap between them. The packed test shows it: stringStart 507 and two items give
  // 507 - 24 - 8 = 475. emptyItem is the block's last byte, the NUL that placeholders point at.
  EXPECT_EQ(list->free, list->stringStart - 24 - 4 * list->count);
  EXPECT_EQ(list->emptyItem, list->capacity - 1);
}

// Requests below 512 are raised to 512, while larger ones such as 1000 are kept as given, not
// rounded up. A fresh block's free space is everything but the header.
TEST(ListAlloc, CapacityIsAtLeast512) {
  struct Case {
    int asked, capacity;
  } cases[] = {{0, 512}, {100, 512}, {512, 512}, {1000, 1000}};
  for (const auto& c : cases) {
    OwnedList l(c.asked);
    ASSERT_NE(l.list, nullptr);
    EXPECT_EQ(l.list->capacity, c.capacity) << c.asked;
    EXPECT_EQ(l.list->free, c.capacity - 24) << c.asked;
    EXPECT_EQ(l.list->count, 0);
    EXPECT_EQ(l.list->sortMode, 0);
  }
  // A negative size gives no block and sets the error code.
  EXPECT_EQ(NLIBCSzListAlloc(-1), nullptr);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_BAD_PARAMETER);
}

TEST(ListInsert, PushAppendsAndInsertShifts) {
  OwnedList l{"one", "three"};
  // Insert returns the index the text landed at, and "three" moves from index 1 to 2.
  EXPECT_EQ(NLIBCSzListInsert(&l.list, 1, "two"), 1);
  EXPECT_EQ(NLIBCSzListInsert(&l.list, 0, "zero"), 0);
  EXPECT_EQ(Texts(l.list), (Texts_t{"zero", "one", "two", "three"}));
  // Each insertion costs its text, its NUL and one 4-byte offset.
  EXPECT_EQ(l.list->free, 512 - 24 - (4 + 4) - (6 + 4) - (4 + 4) - (5 + 4));
  ExpectAccounted(l.list);
}

TEST(ListInsert, IndexBeyondTheEndFillsPlaceholders) {
  OwnedList l{"a", "b"};
  const int freeBefore = l.list->free;
  // Index 5 with two items fills indexes 2 to 4 with placeholders before storing "f" at 5.
  EXPECT_EQ(NLIBCSzListInsert(&l.list, 5, "f"), 5);
  EXPECT_EQ(l.list->count, 6);
  // 18 bytes: "f" and its NUL (2), its offset (4), and three placeholder offsets (12).
  // Placeholders take no text bytes because they share the empty item.
  EXPECT_EQ(freeBefore - l.list->free, 2 + 4 + 3 * 4);
  EXPECT_EQ(Texts(l.list), (Texts_t{"a", "b", "", "", "", "f"}));
  EXPECT_EQ(NLIBCSzListFind(l.list, ""), -1);  // placeholders are not items
  // Sorting removes the placeholders, so count drops from 6 to 3.
  ASSERT_EQ(NLIBCSzListSort(l.list, NLIBC_LIST_SORT_BYTE), 0);
  EXPECT_EQ(Texts(l.list), (Texts_t{"a", "b", "f"}));
  ExpectAccounted(l.list);
}

TEST(ListInsert, BadArgumentsChangeNothing) {
  OwnedList l{"a"};
  NLIBC_SZLIST* null_list = nullptr;
  // Each refused call returns -1, and the list keeps its single item.
  EXPECT_EQ(NLIBCSzListInsert(&l.list, -1, "x"), -1);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(NLIBCSzListPush(&l.list, nullptr), -1);
  // A null list behind the pointer and a null pointer itself are both refused.
  EXPECT_EQ(NLIBCSzListPush(&null_list, "x"), -1);
  EXPECT_EQ(NLIBCSzListPush(nullptr, "x"), -1);
  EXPECT_EQ(Texts(l.list), (Texts_t{"a"}));
  // Index 1 equals count, so it is out of range just as -1 is.
  EXPECT_EQ(NLIBCSzListGet(l.list, 1), nullptr);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(NLIBCSzListGet(l.list, -1), nullptr);
}

TEST(ListInsert, GrowsByDoublingAndUpdatesTheCallersPointer) {
  OwnedList l;
  std::vector<std::string> pushed;
  // For 200 pushes the text bytes with NULs are 10×7 + 90×8 + 100×9 = 1690. Adding 800 bytes of
  // offsets and the header gives 2514, more than 2048.
  for (int i = 0; i < 200; ++i) {
    pushed.push_back("item-" + std::to_string(i));
    // In mode 0 a push appends, so it returns i. Passing the address lets each growth store the
    // new block in l.list.
    ASSERT_EQ(NLIBCSzListPush(&l.list, pushed.back().c_str()), i);
  }
  EXPECT_EQ(Texts(l.list), pushed);
  EXPECT_EQ(l.list->capacity, 4096);  // 200 items of ~12 bytes: 512 -> 1024 -> 2048 -> 4096
  ExpectAccounted(l.list);
}

// An item of the list given back to it must be copied before the block is replaced.
TEST(ListInsert, OwnItemSurvivesTheGrowthItCauses) {
  const std::string item(300, 'q');
  struct Case {
    const char* name;
    int index;  // -1: push
  } cases[] = {{"push", -1}, {"insert at 0", 0}, {"insert beyond the end", 3}};
  for (const auto& c : cases) {
    // One 300-byte item costs 305 of the 488 free bytes, leaving 183. A second copy cannot fit, so
    // the call must grow the block to 1024.
    OwnedList l{item.c_str()};
    ASSERT_EQ(l.list->capacity, 512);
    // own points into the block that the call is about to replace.
    const char* own = NLIBCSzListGet(l.list, 0);
    const int at = c.index < 0 ? NLIBCSzListPush(&l.list, own)
                               : NLIBCSzListInsert(&l.list, c.index, own);
    ASSERT_GE(at, 0) << c.name;
    EXPECT_EQ(l.list->capacity, 1024) << c.name;
    EXPECT_EQ(NLIBCSzListGet(l.list, at), item) << c.name;
    // The earlier copy sits at index 1 when the new one went to index 0, and at index 0 otherwise.
    // With index 3, placeholders fill indexes 1 and 2.
    EXPECT_EQ(NLIBCSzListGet(l.list, at == 0 ? 1 : 0), item) << c.name;
    ExpectAccounted(l.list);
  }
}

TEST(ListExpand, DropsRemovedTextsAndKeepsPlaceholders) {
  OwnedList l{"keep", "gone"};
  // "last" lands at index 3 with a placeholder at 2. Removing "gone" shifts them to 2 and 1.
  NLIBCSzListInsert(&l.list, 3, "last");
  NLIBCSzListRemove(l.list, 1);
  // Expand returns a block of twice the capacity. The test stores it in l.list so that the
  // destructor frees it.
  NLIBC_SZLIST* bigger = NLIBCSzListExpand(l.list);
  ASSERT_NE(bigger, nullptr);
  l.list = bigger;
  EXPECT_EQ(l.list->capacity, 1024);
  EXPECT_EQ(Texts(l.list), (Texts_t{"keep", "", "last"}));
  EXPECT_EQ(l.list->free, 1024 - 24 - 3 * 4 - 5 - 5);  // "gone" is not carried over
  EXPECT_EQ(NLIBCSzListFind(l.list, ""), -1);
  ExpectAccounted(l.list);
}

// In byte mode "B" (0x42) sorts before "a" (0x61), while case mode ignores case, so "C" follows
// "b". In the unicode case the text led by byte 0xC3 lands between "Alpha" and "zeta", where plain
// byte order would put it last.
TEST(ListSorted, InsertsAtTheSortedPlace) {
  struct Case {
    const char* name;
    int mode;
    std::vector<const char*> pushed;
    Texts_t expected;
  } cases[] = {
      {"byte", NLIBC_LIST_SORT_BYTE, {"b", "a", "b"}, {"a", "b", "b"}},
      {"byte puts upper case first", NLIBC_LIST_SORT_BYTE, {"b", "B", "a"}, {"B", "a", "b"}},
      {"case", NLIBC_LIST_SORT_CASE, {"b", "C", "a"}, {"a", "b", "C"}},
      {"case, unicode", NLIBC_LIST_SORT_CASE, {"zeta", "\xC3\xA9t\xC3\xA9", "Alpha"},
       {"Alpha", "\xC3\xA9t\xC3\xA9", "zeta"}},
  };
  for (const auto& c : cases) {
    OwnedList l;
    // The mode is set on the empty list, so every following push inserts at its sorted place.
    NLIBCSzListSort(l.list, c.mode);
    for (const char* t : c.pushed) ASSERT_GE(NLIBCSzListPush(&l.list, t), 0) << c.name;
    EXPECT_EQ(Texts(l.list), c.expected) << c.name;
  }
}

TEST(ListSorted, SortingAnUnsortedList) {
  OwnedList byte{"pear", "Apple", "fig"};
  // Sorting an unsorted list reorders it and records the mode in sortMode.
  ASSERT_EQ(NLIBCSzListSort(byte.list, NLIBC_LIST_SORT_BYTE), 0);
  EXPECT_EQ(byte.list->sortMode, NLIBC_LIST_SORT_BYTE);
  EXPECT_EQ(Texts(byte.list), (Texts_t{"Apple", "fig", "pear"}));

  OwnedList caseless{"pear", "apple", "Fig"};
  ASSERT_EQ(NLIBCSzListSort(caseless.list, NLIBC_LIST_SORT_CASE), 0);
  EXPECT_EQ(Texts(caseless.list), (Texts_t{"apple", "Fig", "pear"}));
  // Switching to the other order sorts again, so that searches keep working.
  ASSERT_EQ(NLIBCSzListSort(caseless.list, NLIBC_LIST_SORT_BYTE), 0);
  // Byte order puts "Fig" first because upper case letters have lower byte values than lower case
  // ones.
  EXPECT_EQ(Texts(caseless.list), (Texts_t{"Fig", "apple", "pear"}));
  // A byte-sorted list answers a byte Find, here at index 2.
  EXPECT_EQ(NLIBCSzListFind(caseless.list, "pear"), 2);
  // Mode 0 keeps the items where they are.
  ASSERT_EQ(NLIBCSzListSort(caseless.list, 0), 0);
  EXPECT_EQ(Texts(caseless.list), (Texts_t{"Fig", "apple", "pear"}));
}

TEST(ListSorted, TextThatIsNotUtf8IsRefusedInCaseMode) {
  OwnedList l{"ok", "bad\xFF"};
  // One text that is not UTF-8 makes the whole sort fail. The mode stays 0 and the order is
  // unchanged.
  EXPECT_EQ(NLIBCSzListSort(l.list, NLIBC_LIST_SORT_CASE), -1);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(l.list->sortMode, 0);
  EXPECT_EQ(Texts(l.list), (Texts_t{"ok", "bad\xFF"}));

  OwnedList sorted({"ok"}, NLIBC_LIST_SORT_CASE);
  // A case-sorted list refuses the same text on push, so count stays 1.
  EXPECT_EQ(NLIBCSzListPush(&sorted.list, "bad\xFF"), -1);
  EXPECT_EQ(sorted.list->count, 1);
}

TEST(ListFind, ByteAndCaseSearches) {
  struct Case {
    const char* name;
    int mode;
    bool caseless;
    const char* text;
    int expected;
  } cases[] = {
      {"unsorted", 0, false, "b", 1},
      {"unsorted, absent", 0, false, "B", -1},
      {"byte sorted", NLIBC_LIST_SORT_BYTE, false, "c", 2},
      {"byte sorted, absent", NLIBC_LIST_SORT_BYTE, false, "bb", -1},
      {"caseless unsorted", 0, true, "B", 1},
      {"caseless sorted", NLIBC_LIST_SORT_CASE, true, "C", 2},
      {"caseless, full case mapping", 0, true, "STRASSE", 3},
  };
  for (const auto& c : cases) {
    // The literal is split after "\x9F" so that "e" is not read as another hex digit of the
    // escape.
    OwnedList l({"a", "b", "c", "stra\xC3\x9F" "e"}, c.mode);
    // "B" and "bb" are absent for Find because bytes must match exactly. CaseFind ignores case,
    // and its last case matches "STRASSE" to the item at index 3.
    const int found = c.caseless ? NLIBCSzListCaseFind(l.list, c.text)
                                 : NLIBCSzListFind(l.list, c.text);
    EXPECT_EQ(found, c.expected) << c.name;
  }
}

TEST(ListFind, RefusedOnTheOtherSortedMode) {
  OwnedList caseless({"a"}, NLIBC_LIST_SORT_CASE);
  // The item exists, yet Find on a case-sorted list and CaseFind on a byte-sorted list both fail
  // with BAD_PARAMETER.
  EXPECT_EQ(NLIBCSzListFind(caseless.list, "a"), -1);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_BAD_PARAMETER);
  OwnedList byte({"a"}, NLIBC_LIST_SORT_BYTE);
  EXPECT_EQ(NLIBCSzListCaseFind(byte.list, "a"), -1);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_BAD_PARAMETER);
}

TEST(ListRemove, ReturnsTheTextAndGivesBackOnlyTheOffset) {
  OwnedList l{"first", "middle", "last"};
  const int freeBefore = l.list->free;
  // Remove hands back the text still stored in the block. Only the 4-byte offset returns to free;
  // the text bytes stay until the block is rebuilt, for example by Expand.
  EXPECT_STREQ(NLIBCSzListRemove(l.list, 1), "middle");
  EXPECT_EQ(l.list->free, freeBefore + 4);
  EXPECT_STREQ(NLIBCSzListRemoveLast(l.list), "last");
  EXPECT_STREQ(NLIBCSzListRemoveFirst(l.list), "first");
  // With all three items gone, RemoveFirst fails with BAD_PARAMETER. RemoveLast on a null list
  // also returns null.
  EXPECT_EQ(NLIBCSzListRemoveFirst(l.list), nullptr);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(NLIBCSzListRemoveLast(nullptr), nullptr);
}

TEST(ListClear, KeepsCapacityAndSortMode) {
  OwnedList l({"x", "y"}, NLIBC_LIST_SORT_BYTE);
  // Clear resets count and free to a fresh block's values but keeps capacity and sort mode.
  NLIBCSzListClear(l.list);
  EXPECT_EQ(l.list->count, 0);
  EXPECT_EQ(l.list->free, 512 - 24);
  EXPECT_EQ(l.list->sortMode, NLIBC_LIST_SORT_BYTE);
  NLIBCSzListPush(&l.list, "z");
  NLIBCSzListPush(&l.list, "b");
  // Because the sort mode was kept, "z" and then "b" still come out in byte order.
  EXPECT_EQ(Texts(l.list), (Texts_t{"b", "z"}));
  ExpectAccounted(l.list);
}

TEST(ListJoin, JoinsWithTheSeparatorAndGrowsTheBuffer) {
  OwnedList l{"x", "y"};
  char* buf = nullptr;
  int size = 0;
  // Join allocates when given a null buffer with size 0 and stores the size it chose. Here 5 = 2
  // items × (1 text byte + 1 separator byte) + 1.
  EXPECT_EQ(NLIBCSzListJoin(l.list, ",", &buf, &size), 5);
  EXPECT_STREQ(buf, "x,y");
  EXPECT_EQ(size, 5);
  // A large enough buffer is reused, and its old text fully overwritten.
  std::strcpy(buf, "####");
  // "####" with its NUL fills all 5 bytes, so any leftover byte would show in the next result.
  NLIBCSzListRemoveLast(l.list);
  // 4 = 1 × (1 + 2) + 1 fits the 5-byte buffer, so buf is kept and size stays 5.
  EXPECT_EQ(NLIBCSzListJoin(l.list, ", ", &buf, &size), 4);
  EXPECT_STREQ(buf, "x");
  EXPECT_EQ(size, 5);
  // The buffer that Join allocated is released with std::free.
  std::free(buf);
}

TEST(ListJoin, EmptyListAndBadArguments) {
  OwnedList empty;
  char text[] = "keep";
  char* buf = text;
  int size = 5;
  // An empty list gives 0 and leaves both buffer and size untouched.
  EXPECT_EQ(NLIBCSzListJoin(empty.list, ",", &buf, &size), 0);
  EXPECT_STREQ(text, "keep");

  OwnedList l{"x"};
  EXPECT_EQ(NLIBCSzListJoin(l.list, nullptr, &buf, &size), -1);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(NLIBCSzListJoin(l.list, ",", nullptr, &size), -1);
  char* null_buf = nullptr;  // a null buffer is only taken with size 0 (then allocated)
  EXPECT_EQ(NLIBCSzListJoin(l.list, ",", &null_buf, &size), -1);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(null_buf, nullptr);
  size = -1;
  // A negative size is refused, and the buffer is left as it was.
  EXPECT_EQ(NLIBCSzListJoin(l.list, ",", &buf, &size), -1);
  EXPECT_STREQ(text, "keep");
}

TEST(ListStrSep, SplitsAtEveryDelimiter) {
  struct Case {
    const char* text;
    const char* delims;
    Texts_t expected;
  } cases[] = {
      {"a,b,c", ",", {"a", "b", "c"}},
      {"a,,b", ",", {"a", "", "b"}},
      {",", ",", {"", ""}},
      {"", ",", {""}},
      {"a b;c", " ;", {"a", "b", "c"}},
      {"no delimiter", ",", {"no delimiter"}},
  };
  for (const auto& c : cases) {
    // Each list starts with "before", which shows that the parts are appended rather than
    // replacing the items.
    OwnedList l{"before"};
    // Every delimiter byte ends a part, so n delimiters give n + 1 parts, empty ones included. ","
    // gives two empty parts, and "" gives one.
    EXPECT_EQ(NLIBCStrSep(c.text, c.delims, &l.list), static_cast<int>(c.expected.size()))
        << c.text;
    Texts_t expected{"before"};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(Texts(l.list), expected) << c.text;
  }
  // The text split may be an item of the list that the parts grow.
  // The second part's push grows the block while the third part is still to be cut.
  const std::string own = std::string(250, 'a') + "," + std::string(250, 'b') + ",c";
  OwnedList mine{own.c_str()};
  ASSERT_EQ(mine.list->capacity, 1024);
  // The source text lives in the block that the second push replaces.
  EXPECT_EQ(NLIBCStrSep(NLIBCSzListGet(mine.list, 0), ",", &mine.list), 3);
  EXPECT_EQ(mine.list->capacity, 2048);
  EXPECT_EQ(Texts(mine.list), (Texts_t{own, std::string(250, 'a'), std::string(250, 'b'), "c"}));

  OwnedList l;
  // A null text or null delimiters return -1.
  EXPECT_EQ(NLIBCStrSep(nullptr, ",", &l.list), -1);
  EXPECT_EQ(NLIBCStrSep("a", nullptr, &l.list), -1);
}

// And keeps list 1's items that are also in list 2, in list 1's order. Or appends list 2's items
// missing from list 1, each once, at sorted places when list 1 is sorted. A case-sorted list on
// either side makes the comparison caseless.
TEST(ListAndOr, CombineTwoLists) {
  struct Case {
    const char* name;
    bool isAnd;
    int mode1, mode2;
    std::vector<const char*> list1, list2;
    Texts_t expected;
  } cases[] = {
      {"and keeps list 1's order", true, 0, 0, {"d", "a", "c", "b"}, {"b", "d", "x"}, {"d", "b"}},
      {"and, both sorted", true, NLIBC_LIST_SORT_BYTE, NLIBC_LIST_SORT_BYTE,
       {"a", "b", "c", "d"}, {"b", "d", "e"}, {"b", "d"}},
      {"and, caseless", true, NLIBC_LIST_SORT_CASE, 0, {"Alpha", "beta"}, {"ALPHA", "gamma"},
       {"Alpha"}},
      {"or adds list 2's new items once", false, 0, 0, {"a", "b"}, {"c", "a", "c", "d"},
       {"a", "b", "c", "d"}},
      {"or into a sorted list", false, NLIBC_LIST_SORT_BYTE, 0, {"b", "d"}, {"c", "a"},
       {"a", "b", "c", "d"}},
      {"or, caseless", false, 0, NLIBC_LIST_SORT_CASE, {"Alpha"}, {"ALPHA", "beta"},
       {"Alpha", "beta"}},
  };
  for (const auto& c : cases) {
    // Each case runs in place (mode 0) and with NLIBC_LIST_NEW, which returns a new list and
    // leaves list 1 alone.
    for (int mode : {0, NLIBC_LIST_NEW}) {
      OwnedList a(std::initializer_list<const char*>{}, c.mode1);
      OwnedList b(std::initializer_list<const char*>{}, c.mode2);
      for (const char* t : c.list1) NLIBCSzListPush(&a.list, t);
      for (const char* t : c.list2) NLIBCSzListPush(&b.list, t);
      const Texts_t original = Texts(a.list);
      // Or takes list 1's address because adding items may grow it. And only drops items and takes
      // the list itself.
      NLIBC_SZLIST* result =
          c.isAnd ? NLIBCSzListAnd(a.list, b.list, mode) : NLIBCSzListOr(&a.list, b.list, mode);
      ASSERT_NE(result, nullptr) << c.name;
      EXPECT_EQ(Texts(result), c.expected) << c.name << " mode " << mode;
      if (mode == NLIBC_LIST_NEW) {
        EXPECT_NE(result, a.list) << c.name;
        EXPECT_EQ(Texts(a.list), original) << c.name;
        // A NLIBC_LIST_NEW result is a separate block that the caller must free.
        NLIBCSzListFree(result);
      } else {
        // In place, the result is list 1's own block.
        EXPECT_EQ(result, a.list) << c.name;
        ExpectAccounted(a.list);
      }
    }
  }
}

TEST(ListAndOr, OrGrowsListOneInPlace) {
  OwnedList a{"start"};
  OwnedList b;
  // "entry-0" to "entry-99" cost 12 or 13 bytes each with NUL and offset, over 1200 bytes, far
  // beyond a 512-byte block.
  for (int i = 0; i < 100; ++i) NLIBCSzListPush(&b.list, ("entry-" + std::to_string(i)).c_str());
  NLIBC_SZLIST* result = NLIBCSzListOr(&a.list, b.list, 0);
  // Or stores the grown block through &a.list and returns that same pointer.
  ASSERT_EQ(result, a.list);
  EXPECT_EQ(a.list->count, 101);
  EXPECT_GT(a.list->capacity, 512);
}

TEST(ListAndOr, DifferentSortModesAreRefused) {
  OwnedList a({"a"}, NLIBC_LIST_SORT_BYTE);
  OwnedList b({"a"}, NLIBC_LIST_SORT_CASE);
  // Byte and case modes cannot be combined, while an unsorted list pairs with either, as the cases
  // above show.
  EXPECT_EQ(NLIBCSzListAnd(a.list, b.list, 0), nullptr);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(NLIBCSzListOr(&a.list, b.list, 0), nullptr);
  // The refused Or leaves list 1 as it was.
  EXPECT_EQ(Texts(a.list), (Texts_t{"a"}));
}

// The packed form is what record databases hold: header words, then offsets from the start of
// the block, in the machine's byte order.
TEST(ListPack, PackedBytesAreTheBlockWithOffsets) {
  OwnedList l{"ab", "c"};
  // The packed size must be at least the capacity; 511 is refused below.
  void* packed = NLIBCListDBPack(l.list, 512);
  ASSERT_NE(packed, nullptr);
  // The words in order are capacity, count, free, sort mode, stringStart, emptyItem, then one
  // offset per item. "ab" sits at 509 to 511, so its NUL is the shared last byte, and "c" sits at
  // 507. Free is 507 - 24 - 2 × 4 = 475.
  const std::int32_t expected_words[] = {512, 2, 512 - 24 - 7 - 6, 0, 512 - 5, 511, 509, 507};
  EXPECT_EQ(std::memcmp(packed, expected_words, sizeof expected_words), 0);
  EXPECT_EQ(std::memcmp(static_cast<char*>(packed) + 507, "c\0ab\0", 5), 0);

  // The unpacked list is its own block: packed is freed at once, and the list is still read and
  // grown afterwards.
  NLIBC_SZLIST* back = NLIBCListDBUnpack(packed, 512);
  std::free(packed);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(Texts(back), (Texts_t{"ab", "c"}));
  ASSERT_EQ(NLIBCSzListPush(&back, "more"), 2);  // an unpacked list is a working list
  // 100 pushes of 9 bytes each force the unpacked block to grow.
  for (int i = 0; i < 100; ++i) ASSERT_GE(NLIBCSzListPush(&back, "grow"), 0);
  EXPECT_STREQ(NLIBCSzListGet(back, 0), "ab");
  NLIBCSzListFree(back);

  EXPECT_EQ(NLIBCListDBPack(l.list, 511), nullptr);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_BAD_PARAMETER);
}

TEST(ListPack, UnsoundBytesAreRefused) {
  OwnedList l{"ab", "c"};
  // This fills index 2 with a placeholder and puts "d" at 3, so the words hold capacity 512, count
  // 4 and four offsets from word 6 on.
  NLIBCSzListInsert(&l.list, 3, "d");  // one placeholder at index 2
  struct Case {
    const char* name;
    int word;  // index of the 32-bit word to change
    std::int32_t value;
  } cases[] = {
      {"capacity beyond the bytes", 0, 4096},
      {"count reaching into the texts", 1, 200},
      {"negative count", 1, -1},
      {"free overlapping the items", 2, 480},
      {"string area before the items", 4, 24},
      {"string area beyond the block", 4, 513},
      {"empty item not the last byte", 5, 510},
      {"item beyond the block", 6, 600},
      {"item inside the free space", 7, 100},
      {"negative item", 6, -5},
  };
  for (const auto& c : cases) {
    // Word-typed storage lets single header words be overwritten. 512 bytes is the whole block
    // because its capacity is 512.
    std::vector<std::int32_t> words(512 / 4);
    std::memcpy(words.data(), l.list, 512);
    words[static_cast<std::size_t>(c.word)] = c.value;
    // Each case changes one word in a fresh copy, and every one must be rejected.
    EXPECT_EQ(NLIBCListDBUnpack(words.data(), 512), nullptr) << c.name;
    EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_BAD_PARAMETER) << c.name;
  }
  std::vector<char> bytes(512);
  std::memcpy(bytes.data(), l.list, 512);
  bytes[511] = 'x';  // the last byte must end every text
  EXPECT_EQ(NLIBCListDBUnpack(bytes.data(), 512), nullptr);
  // 20 bytes cannot even hold the 24-byte header.
  EXPECT_EQ(NLIBCListDBUnpack(bytes.data(), 20), nullptr);
  // Unaligned input is fine.
  std::vector<char> shifted(513);
  // Starting one byte in, the header words are not 4-byte aligned.
  std::memcpy(shifted.data() + 1, l.list, 512);
  NLIBC_SZLIST* back = NLIBCListDBUnpack(shifted.data() + 1, 512);
  ASSERT_NE(back, nullptr);
  // The placeholder survives the round trip as an empty item.
  EXPECT_EQ(Texts(back), (Texts_t{"ab", "c", "", "d"}));
  NLIBCSzListFree(back);
}

TEST(ListUtf8Upper, UpperCasesUnicode) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"abc", "ABC"},
      {"Mixed 123", "MIXED 123"},
      {"stra\xC3\x9F" "e", "STRASSE"},     // full case mapping lengthens the text
      {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89"},
      {"", ""},
  };
  for (const auto& c : cases) {
    char buf[64];
    // The return value is the byte length of the result without its NUL.
    EXPECT_EQ(NLIBCUnicodeUTF8StrUpper(c.in, buf, sizeof buf), static_cast<int>(std::strlen(c.out)))
        << c.in;
    EXPECT_STREQ(buf, c.out);
  }
  char same[] = "in place";
  // Input and output may be the same buffer.
  EXPECT_EQ(NLIBCUnicodeUTF8StrUpper(same, same, sizeof same), 8);
  EXPECT_STREQ(same, "IN PLACE");
}

TEST(ListUtf8Upper, Failures) {
  char buf[4];
  EXPECT_EQ(NLIBCUnicodeUTF8StrUpper("abcd", buf, sizeof buf), -1);  // no room for the NUL
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_BUFFER_SMALL);
  // A lead byte with no continuation byte is not UTF-8 and gives BAD_PARAMETER rather than
  // BUFFER_SMALL.
  EXPECT_EQ(NLIBCUnicodeUTF8StrUpper("\xC3", buf, sizeof buf), -1);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(NLIBCUnicodeUTF8StrUpper(nullptr, buf, sizeof buf), -1);
  // A zero-size buffer is refused.
  EXPECT_EQ(NLIBCUnicodeUTF8StrUpper("a", buf, 0), -1);
}

TEST(ListStrGet, FormatsIntoANewText) {
  // StrGet formats like printf into a newly allocated text, which is released with NLIBCStrFree.
  char* text = NLIBCStrGet("%s/%s/%d", "/volume1", "share", 7);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "/volume1/share/7");
  NLIBCStrFree(text);
  const std::string longText(5000, 'x');
  // A 5000-byte result comes back whole.
  text = NLIBCStrGet("%s", longText.c_str());
  EXPECT_EQ(std::string(text), longText);
  NLIBCStrFree(text);
  // NLIBCStrFree accepts null.
  NLIBCStrFree(nullptr);
}

}  // namespace
