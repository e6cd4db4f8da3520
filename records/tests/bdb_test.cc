#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "corelib/nlibc_err.h"
#include "platform/root.h"
#include "records/nlibc_bdb.h"
#include "testsupport/sandbox.h"

namespace {

using testsupport::SandboxRoot;

std::string Unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return out;
}

// Key -> value pairs as db_dump185 reads them from the file (values as stored: scrambled).
std::vector<std::pair<std::string, std::string>> Dump185(const std::string& file) {
  std::string cmd = "db_dump185 '" + file + "'";
  FILE* p = popen(cmd.c_str(), "r");
  EXPECT_NE(p, nullptr);
  std::vector<std::string> lines;
  char buf[65536];
  bool body = false;
  while (p && fgets(buf, sizeof buf, p)) {
    std::string line(buf);
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
    while (!line.empty() && line.front() == ' ') line.erase(0, 1);
    if (body && line != "DATA=END") lines.push_back(line);
    if (line == "HEADER=END") body = true;
  }
  EXPECT_EQ(p ? pclose(p) : -1, 0);
  std::vector<std::pair<std::string, std::string>> out;
  for (size_t i = 0; i + 1 < lines.size(); i += 2) out.emplace_back(Unhex(lines[i]), Unhex(lines[i + 1]));
  return out;
}

std::string Unscramble(const std::string& stored) {
  std::string out(stored.size(), '\0');
  NLIBCBdbScramble(stored.data(), out.data(), static_cast<int>(stored.size()));
  return out;
}

struct Db {
  PNLIBC_BDB h;
  explicit Db(const char* path, int dup = 0) : h(Open(path, dup)) {}
  static PNLIBC_BDB Open(const char* path, int dup) {
    testsupport::MakeDirs(platform::SysPath("/tmp"));
    return NLIBCBdbOpen(path, O_RDWR | O_CREAT, dup);
  }
  ~Db() { NLIBCBdbClose(h); }
};

std::string Get(PNLIBC_BDB h, std::string_view key) {
  void* buf = nullptr;
  int size = 0;
  std::string out = "<missing>";
  if (NLIBCBdbGet(h, key.data(), static_cast<int>(key.size()), &buf, &size) == 0) {
    out.assign(static_cast<char*>(buf), static_cast<size_t>(size));
  }
  std::free(buf);
  return out;
}

void Set(PNLIBC_BDB h, std::string_view key, std::string_view value) {
  ASSERT_EQ(
      NLIBCBdbSet(h, key.data(), static_cast<int>(key.size()), value.data(), static_cast<int>(value.size())),
      0);
}

// Every record in key order, markers included.
std::vector<std::pair<std::string, std::string>> Walk(PNLIBC_BDB h, int skip) {
  std::vector<std::pair<std::string, std::string>> out;
  void* key = nullptr;
  void* value = nullptr;
  int cbKey = 0, cbValue = 0;
  NLIBCBdbCursorSetType(h, NLIBC_BDB_CURSOR_FIRST);
  while (NLIBCBdbCursorGet(h, skip, &key, &cbKey, &value, &cbValue) == 0) {
    out.emplace_back(std::string(static_cast<char*>(key), static_cast<size_t>(cbKey)),
                     std::string(static_cast<char*>(value), static_cast<size_t>(cbValue)));
    NLIBCBdbCursorSetType(h, NLIBC_BDB_CURSOR_NEXT);
  }
  EXPECT_EQ(NLIBCErrGet(), NLIBC_BDB_ERR_END);
  std::free(key);
  std::free(value);
  return out;
}

TEST(RecordDb, RoundTripAndDbDump185ReadsTheFile) {
  SandboxRoot root;
  std::string big(5000, 'x');  // spans overflow pages
  {
    Db db("/tmp/test.db");
    ASSERT_NE(db.h, nullptr);
    Set(db.h, std::string("PUBLIC\0", 7), "share record");
    Set(db.h, "alpha", big);
    Set(db.h, "empty", "");
    ASSERT_EQ(NLIBCBdbConfSyncTimeSet(db.h, 0x01020304), 0);
  }
  size_t records = 4;
  {
    Db db("/tmp/test.db");
    EXPECT_EQ(Get(db.h, std::string("PUBLIC\0", 7)), "share record");
    EXPECT_EQ(Get(db.h, "PUBLIC"), "<missing>");  // the NUL is part of the key
    EXPECT_EQ(Get(db.h, "alpha"), big);
    EXPECT_EQ(Get(db.h, "empty"), "");
#ifdef UPDATER_TARGET_BUILD
    // The host's 1.85 library (db_dump185's) swaps the reference of a value on overflow pages at
    // the wrong place in a file of the other byte order (unless the key is 4 bytes long), so it
    // cannot read that record of a board-written file; the board's own library carries the fix
    // (the next test reads such a record the other way).
    ASSERT_EQ(NLIBCBdbDelete(db.h, "alpha", 5), 0);
    records = 3;
#endif
  }
  auto dumped = Dump185(root.Path("/tmp/test.db"));
  std::map<std::string, std::string> byKey(dumped.begin(), dumped.end());
  ASSERT_EQ(byKey.size(), records);
  EXPECT_NE(byKey[std::string("PUBLIC\0", 7)], "share record");  // stored scrambled
  EXPECT_EQ(Unscramble(byKey[std::string("PUBLIC\0", 7)]), "share record");
  if (records == 4) {
    EXPECT_EQ(Unscramble(byKey["alpha"]), big);
  }
  int32_t t = 0x01020304;
  EXPECT_EQ(Unscramble(byKey["#KIVO@SYNC@TIME"]), std::string(reinterpret_cast<char*>(&t), 4));
}

// 1.85 writes a file in the byte order of the machine that creates it and records that order in
// the header; a reader of the other order swaps. The board (big-endian) and this machine's build
// share files both ways: db_dump185 above reads what the board writes, and here the board reads
// a file written by the host build (data/little_endian_1_85.db: "PUBLIC\0" -> "share record",
// "alpha" -> 5000 x "x" on overflow pages, sync time 0x01020304).
TEST(RecordDb, ByteOrderOfTheFileIsTheWritersAndBothOrdersAreRead) {
  SandboxRoot root;
  const std::string hostFile = testsupport::ReadFile(testsupport::SourceDir() + "/records/tests/data/little_endian_1_85.db");
  ASSERT_EQ(hostFile.substr(0, 4), std::string("\x62\x31\x05\x00", 4));  // btree magic, little-endian
  root.Write("/tmp/host.db", hostFile);
  {
    Db db("/tmp/host.db");
    ASSERT_NE(db.h, nullptr);
    EXPECT_EQ(Get(db.h, std::string("PUBLIC\0", 7)), "share record");
    EXPECT_EQ(Get(db.h, "alpha"), std::string(5000, 'x'));
  }
  {
    Db db("/tmp/native.db");
    ASSERT_NE(db.h, nullptr);
    Set(db.h, "k", "v");
  }
  const uint32_t magic = 0x053162;
  EXPECT_EQ(root.Read("/tmp/native.db").substr(0, 4), std::string(reinterpret_cast<const char*>(&magic), 4));
}

TEST(RecordDb, MarkerRecordsHoldOneValueEvenWithDuplicates) {
  SandboxRoot root;
  Db db("/tmp/dup.db", 1);
  ASSERT_NE(db.h, nullptr);
  Set(db.h, "user", "one");
  Set(db.h, "user", "two");  // ordinary keys may repeat
  ASSERT_EQ(NLIBCBdbConfSyncTimeSet(db.h, 10), 0);
  ASSERT_EQ(NLIBCBdbConfSyncTimeSet(db.h, 20), 0);
  ASSERT_EQ(NLIBCBdbDeprecatedSet(db.h, 1), 0);
  ASSERT_EQ(NLIBCBdbDeprecatedSet(db.h, 0), 0);
  std::vector<std::string> keys;
  for (auto& [k, v] : Walk(db.h, 0)) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"#KIVO@DEPRECATED" + std::string(1, '\0'), "#KIVO@SYNC@TIME",
                                            "user", "user"}));
  int32_t t = 0;
  ASSERT_EQ(NLIBCBdbConfSyncTimeGet(db.h, &t), 0);
  EXPECT_EQ(t, 20);
  EXPECT_EQ(NLIBCBdbDeprecatedGet(db.h), 0);
  EXPECT_EQ(NLIBCBdbIsNeedToRebuild(db.h, 20), 0);
  EXPECT_EQ(NLIBCBdbIsNeedToRebuild(db.h, 21), 1);
}

TEST(RecordDb, MissingValuesAndMarkers) {
  SandboxRoot root;
  Db db("/tmp/m.db");
  char original[] = "keep";
  void* buf = original;
  int size = 4;
  EXPECT_EQ(NLIBCBdbGet(db.h, "nope", 4, &buf, &size), -1);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_NOT_FOUND);
  EXPECT_EQ(buf, static_cast<void*>(original));
  EXPECT_STREQ(original, "keep");
  EXPECT_EQ(size, 4);
  EXPECT_EQ(NLIBCBdbDelete(db.h, "nope", 4), -1);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_NOT_FOUND);
  EXPECT_EQ(NLIBCBdbDeprecatedGet(db.h), -1);
  EXPECT_EQ(NLIBCBdbIsNeedToRebuild(db.h, 1), -1);
  EXPECT_EQ(NLIBCBdbCursorSetType(db.h, 6), -1);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(NLIBCBdbCursorSetType(db.h, 0), -1);
}

TEST(RecordDb, CursorSkipsMarkers) {
  SandboxRoot root;
  Db db("/tmp/c.db");
  Set(db.h, "b", "2");
  Set(db.h, "c", "3");
  void* key = nullptr;
  void* value = nullptr;
  int cbKey = 0, cbValue = 0;
  // No marker first: the handle stays in "first" mode.
  NLIBCBdbCursorSetType(db.h, NLIBC_BDB_CURSOR_FIRST);
  ASSERT_EQ(NLIBCBdbCursorGet(db.h, 1, &key, &cbKey, &value, &cbValue), 0);
  EXPECT_EQ(std::string(static_cast<char*>(key), 1), "b");
  EXPECT_EQ(db.h->cursorType, NLIBC_BDB_CURSOR_FIRST);
  // A marker first: skipped, and the handle moves on to "next".
  ASSERT_EQ(NLIBCBdbConfSyncTimeSet(db.h, 5), 0);
  NLIBCBdbCursorSetType(db.h, NLIBC_BDB_CURSOR_FIRST);
  ASSERT_EQ(NLIBCBdbCursorGet(db.h, 1, &key, &cbKey, &value, &cbValue), 0);
  EXPECT_EQ(std::string(static_cast<char*>(key), static_cast<size_t>(cbKey)), "b");
  EXPECT_EQ(std::string(static_cast<char*>(value), static_cast<size_t>(cbValue)), "2");
  EXPECT_EQ(db.h->cursorType, NLIBC_BDB_CURSOR_NEXT);
  // From the last record backwards.
  NLIBCBdbCursorSetType(db.h, NLIBC_BDB_CURSOR_LAST);
  ASSERT_EQ(NLIBCBdbCursorGet(db.h, 1, &key, &cbKey, &value, &cbValue), 0);
  EXPECT_EQ(std::string(static_cast<char*>(key), 1), "c");
  // Positioned at a marker key: walks on to the first record that is not one.
  std::free(key);
  key = strdup("#");
  cbKey = 1;
  NLIBCBdbCursorSetType(db.h, NLIBC_BDB_CURSOR_SET);
  ASSERT_EQ(NLIBCBdbCursorGet(db.h, 1, &key, &cbKey, &value, &cbValue), 0);
  EXPECT_EQ(std::string(static_cast<char*>(key), 1), "b");
  std::free(key);
  std::free(value);
  EXPECT_EQ(Walk(db.h, 1).size(), 2u);
  EXPECT_EQ(Walk(db.h, 0).size(), 3u);
}

TEST(RecordDb, ScramblingIsItsOwnInverseAndPositionDependent) {
  std::string input(70000, 'A');
  for (size_t i = 0; i < input.size(); i += 7) input[i] = static_cast<char>(i);
  std::string once(input.size(), '\0'), twice(input.size(), '\0');
  NLIBCBdbScramble(input.data(), once.data(), static_cast<int>(input.size()));
  NLIBCBdbScramble(once.data(), twice.data(), static_cast<int>(once.size()));
  EXPECT_EQ(twice, input);
  EXPECT_NE(once[1], once[2]);        // equal input bytes, different positions
  EXPECT_NE(once[1], once[1 + 256]);  // and different high counters
  // Another key material scrambles differently (and still inverts).
  NLIBC_BDB_SCRAMBLE_SETTING other = *NLIBCBdbScrambleSettingGet();
  other.keyText = "another key";
  ASSERT_EQ(NLIBCBdbScrambleSettingSet(&other), 0);
  std::string otherOnce(input.size(), '\0');
  NLIBCBdbScramble(input.data(), otherOnce.data(), static_cast<int>(input.size()));
  EXPECT_NE(otherOnce, once);
  NLIBCBdbScramble(otherOnce.data(), twice.data(), static_cast<int>(input.size()));
  EXPECT_EQ(twice, input);
  other.salt = "x";
  EXPECT_EQ(NLIBCBdbScrambleSettingSet(&other), -1);
  ASSERT_EQ(NLIBCBdbScrambleSettingSet(nullptr), 0);
  NLIBCBdbScramble(input.data(), twice.data(), static_cast<int>(input.size()));
  EXPECT_EQ(twice, once);
  // The model's settings file overrides the built-in key material.
  {
    SandboxRoot root;
    root.Write("/etc.defaults/kivocrypt.conf", "db_key_text=\"another key\"\n");
    ASSERT_EQ(NLIBCBdbScrambleSettingSet(nullptr), 0);
    NLIBCBdbScramble(input.data(), twice.data(), static_cast<int>(input.size()));
    EXPECT_EQ(twice, otherOnce);
    EXPECT_STREQ(NLIBCBdbScrambleSettingGet()->keyText, "another key");
  }
  ASSERT_EQ(NLIBCBdbScrambleSettingSet(nullptr), 0);
  NLIBCBdbScramble(input.data(), twice.data(), static_cast<int>(input.size()));
  EXPECT_EQ(twice, once);
}

TEST(RecordDb, FileThatIsNotABtreeIsRemoved) {
  SandboxRoot root;
  root.Write("/tmp/bad.db", std::string(9000, 'z'));
  EXPECT_EQ(NLIBCBdbOpen("/tmp/bad.db", O_RDWR, 0), nullptr);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_BDB_ERR_FORMAT);
  EXPECT_FALSE(root.Exists("/tmp/bad.db"));
  Db again("/tmp/bad.db");
  EXPECT_NE(again.h, nullptr);
  EXPECT_EQ(NLIBCBdbOpen("/tmp/none.db", O_RDWR, 0), nullptr);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_BDB_ERR_NO_FILE);
  EXPECT_EQ(NLIBCBdbOpen("", O_RDWR, 0), nullptr);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_BAD_PARAMETER);
}

TEST(RecordDb, FileSyncTime) {
  SandboxRoot root;
  Db db("/tmp/f.db");
  root.Write("/etc/passwd", "x\n");
  struct utimbuf times = {1000, 123456};
  utime(root.Path("/etc/passwd").c_str(), &times);
  ASSERT_EQ(NLIBCBdbFileSyncTimeSet(db.h, "/etc/passwd"), 0);
  int32_t t = 123456;
  EXPECT_EQ(Get(db.h, std::string("#KIVO@SYNC@TIME@/etc/passwd") + '\0'),
            std::string(reinterpret_cast<char*>(&t), 4));
  EXPECT_EQ(NLIBCBdbFileSyncTimeSet(db.h, std::string(239, 'a').c_str()), -1);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_BDB_ERR_STAT);  // fits, but missing
  EXPECT_EQ(NLIBCBdbFileSyncTimeSet(db.h, std::string(240, 'a').c_str()), -1);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_BDB_ERR_KEY_TOO_LONG);
}

}  // namespace
