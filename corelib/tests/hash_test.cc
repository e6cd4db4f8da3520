// String hashes: home slots read as big-endian words, probing past removed keys, the growth
// points of the slot table and the string area, and writing a hash as a section.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "corelib/nlibc_err.h"
#include "corelib/nlibc_list.h"

namespace {

struct OwnedHash {
  explicit OwnedHash(int size = 0) : hash(NLIBCSzHashAlloc(size)) {}
  ~OwnedHash() { NLIBCSzHashFree(hash); }
  OwnedHash(const OwnedHash&) = delete;
  OwnedHash& operator=(const OwnedHash&) = delete;
  NLIBC_SZHASH* hash;
};

std::vector<std::string> Keys(const NLIBC_SZHASH* hash) {
  NLIBC_SZLIST* list = NLIBCSzListAlloc(0);
  EXPECT_EQ(NLIBCSzHashEnumKey(hash, &list), hash->count);
  std::vector<std::string> keys;
  for (int i = 0; i < list->count; ++i) keys.emplace_back(NLIBCSzListGet(list, i));
  NLIBCSzListFree(list);
  return keys;
}

// The section text that NLIBCSzHashToFile writes.
std::string Section(const char* name, const NLIBC_SZHASH* hash, const char* format,
                    int* result = nullptr) {
  char* text = nullptr;
  std::size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  const int r = NLIBCSzHashToFile(out, name, hash, format);
  if (result != nullptr) *result = r;
  std::fclose(out);
  std::string s(text, size);
  std::free(text);
  return s;
}

TEST(HashAlloc, Starts) {
  OwnedHash h(100);
  ASSERT_NE(h.hash, nullptr);
  EXPECT_EQ(h.hash->slots, 31);
  EXPECT_EQ(h.hash->capacity, 512);
  EXPECT_EQ(h.hash->free, 512);
  EXPECT_EQ(h.hash->count, 0);
  OwnedHash big(4000);
  EXPECT_EQ(big.hash->capacity, 4000);
  EXPECT_EQ(NLIBCSzHashAlloc(-1), nullptr);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_BAD_PARAMETER);
}

// The home slot sums big-endian words whatever the host's byte order, so these hold on the
// little-endian build machine exactly as on the big-endian appliance.
TEST(HashSlots, HomeSlotOfAKey) {
  struct Case {
    const char* key;
    int slot;
  } cases[] = {
      {"a", 2},       // 61 00 00 00
      {"b", 18},      // 62 00 00 00
      {"c", 3},       // 63 00 00 00
      {"ab", 12},     // 61 62 00 00
      {"abcde", 9},   // 61 62 63 64 + 65 00 00 00
      {"key1", 17},   // 6B 65 79 31
      {"", 0},
  };
  for (const auto& c : cases) {
    OwnedHash h;
    EXPECT_EQ(NLIBCSzHashSetValue(&h.hash, c.key, "v"), c.slot) << c.key;
  }
}

TEST(HashSlots, KeysEnumerateAndWriteInSlotOrder) {
  OwnedHash h;
  for (const char* k : {"a", "b", "c"}) NLIBCSzHashSetValue(&h.hash, k, k);
  EXPECT_EQ(Keys(h.hash), (std::vector<std::string>{"a", "c", "b"}));
  EXPECT_EQ(Section("general", h.hash, nullptr), "[general]\na=a\nc=c\nb=b\n");
}

TEST(HashSlots, ProbingPassesRemovedKeys) {
  // "a" and "bt" share home slot 2; "c" lives at home 3.
  OwnedHash h;
  EXPECT_EQ(NLIBCSzHashSetValue(&h.hash, "a", "1"), 2);
  EXPECT_EQ(NLIBCSzHashSetValue(&h.hash, "bt", "2"), 3);
  EXPECT_EQ(NLIBCSzHashSetValue(&h.hash, "c", "3"), 4);
  EXPECT_STREQ(NLIBCSzHashRemoveKey(h.hash, "a"), "1");
  EXPECT_EQ(h.hash->count, 2);
  EXPECT_STREQ(NLIBCSzHashGetValue(h.hash, "bt"), "2");
  EXPECT_STREQ(NLIBCSzHashGetValue(h.hash, "c"), "3");
  EXPECT_EQ(NLIBCSzHashGetValue(h.hash, "a"), nullptr);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_NOT_FOUND);
  // A key found along the probe path is updated where it is.
  EXPECT_EQ(NLIBCSzHashSetValue(&h.hash, "bt", "22"), 3);
  // The removed home slot is not reused: "a" goes to the first free slot after it.
  EXPECT_EQ(NLIBCSzHashSetValue(&h.hash, "a", "4"), 5);
  EXPECT_EQ(Keys(h.hash), (std::vector<std::string>{"bt", "c", "a"}));
  // A new key whose home is a removed-key marker takes the first keyless slot after it.
  EXPECT_EQ(NLIBCSzHashSetValue(&h.hash, "cl", "5"), 6);
}

TEST(HashGrowth, SlotTableGrowsAtTheFixedPoints) {
  OwnedHash h(100000);  // plenty of string room: only the slot count decides
  std::vector<std::string> keys;
  for (int i = 0; i < 400; ++i) {
    keys.push_back("key" + std::to_string(i));
    ASSERT_GE(NLIBCSzHashSetValue(&h.hash, keys.back().c_str(), std::to_string(i).c_str()), 0);
    const int n = i + 1;
    const int expected = n <= 24 ? 31 : n <= 90 ? 119 : n <= 354 ? 471 : 1879;
    ASSERT_EQ(h.hash->slots, expected) << n << " keys";
  }
  EXPECT_EQ(h.hash->capacity, 100000);  // growing the slots keeps the string area
  for (int i = 0; i < 400; ++i) {
    ASSERT_STREQ(NLIBCSzHashGetValue(h.hash, keys[static_cast<std::size_t>(i)].c_str()),
                 std::to_string(i).c_str());
  }
}

TEST(HashGrowth, TwentyFifthKeyRebuildsWith119Slots) {
  OwnedHash h;
  for (int i = 0; i < 24; ++i) NLIBCSzHashSetValue(&h.hash, ("k" + std::to_string(i)).c_str(), "v");
  const NLIBC_SZHASH* before = h.hash;
  EXPECT_EQ(h.hash->slots, 31);
  NLIBCSzHashSetValue(&h.hash, "k24", "v");
  EXPECT_NE(h.hash, before);
  EXPECT_EQ(h.hash->slots, 119);
  EXPECT_EQ(h.hash->count, 25);
}

TEST(HashGrowth, StringAreaGrowsByTheAverageEntry) {
  OwnedHash h;
  const std::string big(600, 'v');
  // Needed 1 + 600 + 2 = 603 bytes, no key yet: 512 + 31 * 603 + 603.
  NLIBCSzHashSetValue(&h.hash, "k", big.c_str());
  EXPECT_EQ(h.hash->capacity, 512 + 32 * 603);
  EXPECT_EQ(h.hash->slots, 31);
  EXPECT_EQ(NLIBCSzHashGetValue(h.hash, "k"), big);

  // With keys present the average is capacity / count.
  OwnedHash h2;
  for (const char* k : {"a", "b"}) NLIBCSzHashSetValue(&h2.hash, k, std::string(200, 'x').c_str());
  NLIBCSzHashSetValue(&h2.hash, "c", std::string(200, 'y').c_str());  // needs 203 of 106 free
  EXPECT_EQ(h2.hash->capacity, 512 + (31 - 2) * (512 / 2) + 203);
  EXPECT_EQ(Keys(h2.hash), (std::vector<std::string>{"a", "c", "b"}));
}

TEST(HashValue, ShorterValuesOverwriteInPlace) {
  OwnedHash h;
  NLIBCSzHashSetValue(&h.hash, "key", "long value");
  const int freeAfterSet = h.hash->free;
  EXPECT_EQ(freeAfterSet, 512 - 4 - 11);
  NLIBCSzHashSetValue(&h.hash, "key", "short");
  EXPECT_EQ(h.hash->free, freeAfterSet);
  EXPECT_STREQ(NLIBCSzHashGetValue(h.hash, "key"), "short");
  NLIBCSzHashSetValue(&h.hash, "key", "a longer value");
  EXPECT_EQ(h.hash->free, freeAfterSet - 15);
  EXPECT_STREQ(NLIBCSzHashGetValue(h.hash, "key"), "a longer value");
  EXPECT_EQ(h.hash->count, 1);
}

TEST(HashValue, ValueTakenFromTheSameHashSurvivesARebuild) {
  OwnedHash h;
  const std::string big(400, 'b');
  NLIBCSzHashSetValue(&h.hash, "source", big.c_str());
  // The value points into the block that this call replaces.
  NLIBCSzHashSetValue(&h.hash, "copy", NLIBCSzHashGetValue(h.hash, "source"));
  EXPECT_EQ(NLIBCSzHashGetValue(h.hash, "copy"), big);
}

TEST(HashValue, BadArguments) {
  OwnedHash h;
  NLIBC_SZHASH* none = nullptr;
  EXPECT_EQ(NLIBCSzHashSetValue(&h.hash, nullptr, "v"), -1);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(NLIBCSzHashSetValue(&h.hash, "k", nullptr), -1);
  EXPECT_EQ(NLIBCSzHashSetValue(&none, "k", "v"), -1);
  EXPECT_EQ(NLIBCSzHashGetValue(nullptr, "k"), nullptr);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(NLIBCSzHashRemoveKey(h.hash, "absent"), nullptr);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_NOT_FOUND);
  EXPECT_EQ(NLIBCSzHashEnumKey(nullptr, nullptr), -1);
  EXPECT_EQ(h.hash->count, 0);
}

TEST(HashClear, EmptiesTheHashAndItsStringArea) {
  OwnedHash h;
  for (const char* k : {"a", "b", "c"}) NLIBCSzHashSetValue(&h.hash, k, "v");
  NLIBCSzHashClear(h.hash);
  EXPECT_EQ(h.hash->count, 0);
  EXPECT_EQ(h.hash->free, 512);
  EXPECT_EQ(NLIBCSzHashGetValue(h.hash, "a"), nullptr);
  EXPECT_EQ(NLIBCSzHashEnumKey(h.hash, nullptr), 0);
  // Cleared slots are removed-key markers: "a" does not get its home slot 2 back but takes
  // the next keyless slot, the former slot of "c".
  EXPECT_EQ(NLIBCSzHashSetValue(&h.hash, "a", "again"), 3);
  EXPECT_STREQ(NLIBCSzHashGetValue(h.hash, "a"), "again");
}

TEST(HashToFile, LineFormats) {
  OwnedHash h;
  NLIBCSzHashSetValue(&h.hash, "a", "1");
  NLIBCSzHashSetValue(&h.hash, "b", "two words");
  struct Case {
    const char* name;
    const char* section;
    const char* format;
    int result;
    std::string text;
  } cases[] = {
      {"default", "s", nullptr, 2, "[s]\na=1\nb=two words\n"},
      {"no section", nullptr, "%s=%s\n", 2, "a=1\nb=two words\n"},
      {"tab and quotes", "s", "\t%s=\"%s\"\n", 2, "[s]\n\ta=\"1\"\n\tb=\"two words\"\n"},
      {"percent sign", nullptr, "%s=%s%%\n", 2, "a=1%\nb=two words%\n"},
      {"no newline", "s", "%s=%s", -1, ""},
      {"no equals sign", "s", "%s %s\n", -1, ""},
      {"newline before the value", "s", "%s=\n%s", -1, ""},
      {"one string", "s", "%s=\n", -1, ""},
      {"other conversion", "s", "%s=%s %d\n", -1, ""},
      {"third string", "s", "%s=%s %s\n", -1, ""},
  };
  for (const auto& c : cases) {
    int result = 0;
    EXPECT_EQ(Section(c.section, h.hash, c.format, &result), c.text) << c.name;
    EXPECT_EQ(result, c.result) << c.name;
    if (c.result < 0) {
      EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_LINE_FORMAT) << c.name;
    }
  }
  EXPECT_EQ(Section("only", nullptr, nullptr), "[only]\n");
}

TEST(HashToFile, WriteFailure) {
  OwnedHash h;
  NLIBCSzHashSetValue(&h.hash, "a", "1");
  FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  std::setvbuf(full, nullptr, _IONBF, 0);
  EXPECT_EQ(NLIBCSzHashToFile(full, "s", h.hash, nullptr), -1);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_WRITE);
  std::fclose(full);
  EXPECT_EQ(NLIBCSzHashToFile(nullptr, "s", h.hash, nullptr), -1);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_BAD_PARAMETER);
}

}  // namespace
