#include <gtest/gtest.h>

#include "corelib/nlibc_err.h"
#include "testsupport/sandbox.h"

namespace {

TEST(ErrorRecordTest, SuccessDoesNotClearTheLastFailure) {
  NLIBCErrSet(0x0B00, "writer.cc", 12);
  // A successful call afterwards leaves the record alone.
  testsupport::TempDir dir;
  ASSERT_EQ(NLIBCErrorLogSet((dir / "log").c_str(), "ok"), 0);
  EXPECT_EQ(NLIBCErrGet(), 0x0B00);
  EXPECT_STREQ(NLIBCErrGetFile(), "writer.cc");
  EXPECT_EQ(NLIBCErrGetLine(), 12);
}

TEST(ErrorRecordTest, SetCodeClearsFileAndLine) {
  NLIBCErrSet(0x0900, "x", 3);
  NLIBCErrSetCode(0x0D00);
  EXPECT_EQ(NLIBCErrGet(), 0x0D00);
  EXPECT_EQ(NLIBCErrGetFile(), nullptr);
  EXPECT_EQ(NLIBCErrGetLine(), 0);
  EXPECT_STREQ(NLIBCErrFileText(), "(null)");
}

TEST(ErrorLogSetTest, AppendsTextVerbatim) {
  testsupport::TempDir dir;
  std::string path = dir / "log";
  ASSERT_EQ(NLIBCErrorLogSet(path.c_str(), "rate %d%%"), 0);
  ASSERT_EQ(NLIBCErrorLogSet(path.c_str(), "second"), 0);
  EXPECT_EQ(testsupport::ReadFile(path), "rate %d%%\nsecond\n");
}

TEST(ErrorLogSetTest, Failures) {
  testsupport::TempDir dir;
  EXPECT_EQ(NLIBCErrorLogSet(nullptr, "x"), -1);
  EXPECT_EQ(NLIBCErrGet(), 0x0D00);
  EXPECT_EQ(NLIBCErrorLogSet((dir / "f").c_str(), nullptr), -1);
  EXPECT_EQ(NLIBCErrGet(), 0x0D00);
  EXPECT_EQ(NLIBCErrorLogSet((dir / "missing/log").c_str(), "x"), -1);
  EXPECT_EQ(NLIBCErrGet(), 0x0900);
  if (testsupport::FileExists("/dev/full")) {
    EXPECT_EQ(NLIBCErrorLogSet("/dev/full", "x"), -1);
    EXPECT_EQ(NLIBCErrGet(), 0x0B00);
  }
}

TEST(FileTruncateTest, EmptiesOrCreates) {
  testsupport::TempDir dir;
  std::string path = dir / "log";
  testsupport::WriteFile(path, "old content");
  NLIBCFileTruncate(path.c_str());
  EXPECT_TRUE(testsupport::FileExists(path));
  EXPECT_EQ(testsupport::ReadFile(path), "");
  NLIBCFileTruncate(nullptr);
  NLIBCFileTruncate((dir / "missing/x").c_str());  // no report, no crash
}

}  // namespace
