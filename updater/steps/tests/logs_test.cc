/*
 * Tests the log migration steps. The first reads records from ring-buffer log files, the second
 * turns each binary event into a text line using the event template file, and the third fills
 * template parameters. The helpers build the binary forms big-endian. A ring file is 8 header
 * bytes, then the start and end offsets, then the record area at offset 16. A record is a 2-byte
 * length that counts itself, followed by the body. Each test runs with TZ=UTC, an empty template
 * cache and a small template file in the sandbox.
 */
#include "steps/logs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "testsupport/sandbox.h"

namespace {

using testsupport::SandboxRoot;

// High byte first: Be16(0x0102) is "\x01\x02".
std::string Be16(unsigned v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }
std::string Be32(uint32_t v) { return Be16(v >> 16) + Be16(v & 0xFFFF); }

struct Event {
  unsigned level = 1;
  uint32_t time = 0;
  uint32_t id = 0x11100001;
  std::vector<std::string> texts = {"t1", "user", "", "", "", ""};
};

// The fixed part is 22 bytes: level 2, time 4, lengths of texts 0 and 1 at 2 each, id 4, and
// lengths of texts 2 to 5 at 2 each. The six texts follow in order.
std::string Body(const Event& e) {
  const auto& t = e.texts;
  return Be16(e.level) + Be32(e.time) + Be16(static_cast<unsigned>(t[0].size())) +
         Be16(static_cast<unsigned>(t[1].size())) + Be32(e.id) + Be16(static_cast<unsigned>(t[2].size())) +
         Be16(static_cast<unsigned>(t[3].size())) + Be16(static_cast<unsigned>(t[4].size())) +
         Be16(static_cast<unsigned>(t[5].size())) + t[0] + t[1] + t[2] + t[3] + t[4] + t[5];
}

// Record("aa") is "\x00\x04aa": the length covers its own two bytes.
std::string Record(const std::string& body) { return Be16(static_cast<unsigned>(body.size() + 2)) + body; }

std::string Ring(uint32_t start, uint32_t end, const std::string& area) {
  return std::string(8, 'H') + Be32(start) + Be32(end) + area;
}

// Each returned body gets a trailing '|', so "aa|bbb|c|" means three records.
std::string Texts(std::string_view file) {
  std::string out;
  for (std::string_view body : steps::RingLogRecords(file)) out += std::string(body) + "|";
  return out;
}

class LogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    // Cleared so this test's template file is the one read.
    steps::LogEventCacheReset();
    root_.Write("/usr/kivo/kivosdk/texts/enu/events",
                "[11100000]\n"
                "11100001=\"@1 logged in from @2\"\n"
                "11100002=Backup @3 done @1\n"
                "[100000]\n"
                "110001=\"Short id @1\"\n");
    testsupport::MakeDirs(root_.Path("/var/log"));
  }
  SandboxRoot root_;
};

TEST_F(LogsTest, RingReadingStaysInsideTheFile) {
  struct Case {
    const char* name;
    std::string file;
    std::string expected;
  };
  const std::string a = Record("aa"), b = Record("bbb"), c = Record("c");
  const Case cases[] = {
      {"empty ring", Ring(16, 16, ""), ""},
      {"plain", Ring(16, 16 + 11, a + b + c), "aa|bbb|c|"},
      {"start in the middle", Ring(20, 27, a + b + c), "bbb|c|"},
      // Wrapped: start to the zero length first, then 16 up to end.
      {"wrapped", Ring(16 + 4 + 3, 16 + 4, a + c + Record("old1") + Record("old2") + Be16(0) + "junk"),
       "old1|old2|aa|"},
      {"wrapped, end at 16", Ring(16 + 4, 16, a + Record("old") + Be16(0)), "old|"},
      {"wrapped, old part runs to the end of the file", Ring(16 + 7, 16 + 4, a + c + Record("old")),
       "old|aa|"},
      {"length past the file", Ring(16, 100, a + Be16(50) + "xyz"), "aa|"},
      {"zero length", Ring(16, 100, a + Be16(0) + b), "aa|"},
      {"length 1", Ring(16, 100, Be16(1) + b), ""},
      {"end far beyond the file", Ring(16, 0xFFFFFFF0u, a + b), "aa|bbb|"},
      {"start beyond the file", Ring(0xFFFFFF00u, 0x10, a), ""},
      {"start inside the header", Ring(3, 16 + 4, a), "aa|"},
      {"truncated header", std::string(15, '\0'), ""},
      {"odd byte at the end", Ring(16, 100, a + "\x00"), "aa|"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    // An exact-size copy on the heap, so that a read past the end shows under the sanitizer.
    std::vector<char> exact(tc.file.begin(), tc.file.end());
    EXPECT_EQ(Texts(std::string_view(exact.data(), exact.size())), tc.expected);
  }
}

TEST_F(LogsTest, ConvertsEveryRingFileInChronologicalOrder) {
  // Levels 3, 2 and 0 print as err, warning and info. A time of 86400 prints as 1970/01/02
  // 00:00:00 UTC. Text 1 is the user, and @1 and @2 take texts 2 and 3.
  Event first{.level = 3, .time = 86400, .texts = {"x", "alice", "alice", "10.0.0.2", "", ""}};
  // Its text 4 is empty, so "@3" stays in the line.
  Event second{.level = 2, .time = 86401, .id = 0x11100002, .texts = {"", "sys", "p1", "", "", "p4"}};
  Event third{.level = 0, .time = 86402, .id = 0x110001, .texts = {"", "bob", "bob", "", "", ""}};
  const std::string newer = Record(Body(third));
  const std::string older = Record(Body(first)) + Record(Body(second));
  const std::string overwritten = Record("stale");
  const uint32_t end = static_cast<uint32_t>(16 + newer.size());
  // The newest record sits at 16, and the older ones start after the overwritten record. The
  // output is therefore older first, then newer.
  const uint32_t start = static_cast<uint32_t>(end + overwritten.size());
  root_.Write("/var/log/kivosys.log", Ring(start, end, newer + overwritten + older + Be16(0)));
  // An empty ring still yields an empty text file.
  root_.Write("/var/log/kivoconn.log", Ring(16, 16, ""));
  ASSERT_EQ(UpdateLogToText(), 0);
  EXPECT_EQ(root_.Read("/var/log/kivolog/kivosys.log"),
            "err\t1970/01/02 00:00:00\talice:\talice logged in from 10.0.0.2\n"
            "warning\t1970/01/02 00:00:01\tsys:\tBackup @3 done p1\n"
            "info\t1970/01/02 00:00:02\tbob:\tShort id bob\n");
  EXPECT_TRUE(root_.Exists("/var/log/kivolog/kivoconn.log"));
  EXPECT_EQ(root_.Read("/var/log/kivolog/kivoconn.log"), "");
  EXPECT_FALSE(root_.Exists("/var/log/kivosys.log"));
  EXPECT_FALSE(root_.Exists("/var/log/kivoconn.log"));
  EXPECT_FALSE(root_.Exists("/var/log/kivolog/kivobackup.log"));  // no ring file, no text file
  EXPECT_EQ(UpdateLogToText(), 0);                                // a second run only finds the folder
}

TEST_F(LogsTest, RecordsThatCannotBeRenderedGiveNoLine) {
  testsupport::TempDir dir;
  FILE* out = std::fopen((dir / "out").c_str(), "w+");
  ASSERT_NE(out, nullptr);
  const std::string good = Body(Event{.texts = {"", "u", "a", "b", "", ""}});
  UpdateLogRecordToText(out, reinterpret_cast<const unsigned char*>(good.data()),
                        static_cast<int>(good.size() - 1));  // one byte short
  // 21 bytes is shorter than the 22-byte fixed part, so no line is written.
  UpdateLogRecordToText(out, reinterpret_cast<const unsigned char*>(good.data()), 21);
  testsupport::LogCapture log;
  // An unknown id inside a known section and an id whose section is missing log different
  // messages.
  const std::string unknown = Body(Event{.id = 0x11100077});
  UpdateLogRecordToText(out, reinterpret_cast<const unsigned char*>(unknown.data()),
                        static_cast<int>(unknown.size()));
  const std::string noSection = Body(Event{.id = 0x22200001});
  UpdateLogRecordToText(out, reinterpret_cast<const unsigned char*>(noSection.data()),
                        static_cast<int>(noSection.size()));
  std::fclose(out);
  EXPECT_EQ(testsupport::ReadFile(dir / "out"), "");
  // The second look-up runs with templates already cached and still tells the two apart.
  EXPECT_EQ(log.Messages(),
            (std::vector<std::string>{"event 11100077 not found in /usr/kivo/kivosdk/texts/enu/events",
                                      "section 22200000 not found in /usr/kivo/kivosdk/texts/enu/events"}));
}

TEST_F(LogsTest, TemplatesTakeTheirParameters) {
  struct Case {
    unsigned long id;
    const char* params[4];
    const char* expected;  // null: no message
  } cases[] = {
      {0x11100001, {"alice", "10.0.0.2", nullptr, nullptr}, "alice logged in from 10.0.0.2"},
      {0x11100002, {"x", nullptr, "", nullptr}, "Backup @3 done x"},
      {0x11100001, {"", "", nullptr, nullptr}, "@1 logged in from @2"},
      {0x110001, {"7", nullptr, nullptr, nullptr}, "Short id 7"},
      {0x11100099, {nullptr, nullptr, nullptr, nullptr}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // The text comes back on the heap and is released with free; it is null for an unknown id.
    char* text = LogEventTextGet(c.id, "enu", c.params[0], c.params[1], c.params[2], c.params[3]);
    if (c.expected) {
      ASSERT_NE(text, nullptr);
      EXPECT_STREQ(text, c.expected);
    } else {
      EXPECT_EQ(text, nullptr);
    }
    std::free(text);
  }
}

}  // namespace
