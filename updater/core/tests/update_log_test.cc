/*
 * Checks the update log under a fixed clock in UTC. Lines are appended with a stamp and written
 * literally, and a null message adds nothing. The log is emptied only above 10000 bytes, and a
 * missing log is not created.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/clock.h"
#include "testsupport/sandbox.h"
#include "updater/status.h"

namespace {

using testsupport::SandboxRoot;

constexpr char kLog[] = "/var/log/kivoupdate.log";

class UpdateLogTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    saved_tz_ = tz ? tz : "";
    had_tz_ = tz != nullptr;
    // UTC makes the local-time stamp predictable. TearDown restores the caller's TZ, or its
    // absence.
    setenv("TZ", "UTC", 1);
    tzset();
    platform::SetClock(1700000000);  // 2023/11/14 22:13:20 UTC
  }
  void TearDown() override {
    platform::ClearClock();
    if (had_tz_) setenv("TZ", saved_tz_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  SandboxRoot root_;
  std::string saved_tz_;
  bool had_tz_ = false;
};

TEST_F(UpdateLogTest, AppendsStampedLinesLiterally) {
  root_.Write(kLog, "older line\n");
  UPDTLogWrite("Start of the update...");
  UPDTLogWrite("100% %s %d done");
  UPDTLogWrite(nullptr);
  EXPECT_EQ(root_.Read(kLog),
            "older line\n"
            "2023/11/14 22:13:20\tStart of the update...\n"
            "2023/11/14 22:13:20\t100% %s %d done\n");
}

TEST_F(UpdateLogTest, EmptiedOnlyWhenLargerThan10000Bytes) {
  struct Case {
    size_t size;
    size_t after;
  };
  // A 10000-byte log is kept, a 10001-byte log is emptied, and an empty log stays empty.
  for (Case c : {Case{10000, 10000}, Case{10001, 0}, Case{0, 0}}) {
    SCOPED_TRACE(c.size);
    root_.Write(kLog, std::string(c.size, 'x'));
    UPDTLogCheckSize();
    EXPECT_EQ(root_.Read(kLog).size(), c.after);
  }
}

TEST_F(UpdateLogTest, MissingLogStaysMissing) {
  UPDTLogCheckSize();
  EXPECT_FALSE(root_.Exists(kLog));
}

}  // namespace
