/*
 * Checks the library's last-error record and two file helpers. NLIBCErrSet stores a code with file
 * and line, NLIBCErrSetCode stores a code alone, and a successful call leaves the record as it
 * was. NLIBCErrorLogSet appends its text as one line to a regular file and reports each failure by
 * code, while NLIBCFileTruncate empties or creates a file and reports nothing.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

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
  // "%d%%" is stored exactly as written, so the text is never used as a format.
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
  // A log is written only into a regular file: a device at the name is refused (and kept).
  if (testsupport::FileExists("/dev/full")) {
    EXPECT_EQ(NLIBCErrorLogSet("/dev/full", "x"), -1);
    EXPECT_EQ(NLIBCErrGet(), 0x0900);
    struct stat st {};
    EXPECT_TRUE(stat("/dev/full", &st) == 0 && S_ISCHR(st.st_mode));
  }
  // A failed write (the file size limit) is 0x0B00, and the line is cut off again.
  const std::string log = dir / "log";
  testsupport::WriteFile(log, "0123456789\n");
  // The file size limit and the ignored signal are set in a forked child, so the test process
  // keeps its own.
  pid_t child = fork();
  if (child == 0) {
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
    // child.
    signal(SIGXFSZ, SIG_IGN);
    // 16 bytes: the file already holds 11, so the 29-character line and its newline cannot fit.
    struct rlimit limit {16, 16};
    setrlimit(RLIMIT_FSIZE, &limit);
    _exit(NLIBCErrorLogSet(log.c_str(), "a line too long for the limit") == -1 && NLIBCErrGet() == 0x0B00 ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(testsupport::ReadFile(log), "0123456789\n");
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
