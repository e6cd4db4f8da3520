/*
 * Checks the progress file writer in a sandboxed root. Values from UPDTProgressSet land over the
 * start of the file without truncating it. A lock held on a second descriptor makes writes return
 * -2 and leaves the file unchanged. An unopenable path or a null text returns -1.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/sandbox.h"
#include "updater/status.h"

namespace {

using testsupport::SandboxRoot;

constexpr char kProgress[] = "/tmp/update.progress";

struct ProgressCase {
  const char* name;
  const char* before;  // nullptr: no file
  std::vector<std::pair<char, int>> values;
  const char* after;
};

class ProgressTest : public testing::TestWithParam<ProgressCase> {};

TEST_P(ProgressTest, WritesOverTheStartOfTheFile) {
  SandboxRoot root;
  // The keep file makes the sandbox's /tmp exist, so a missing progress file can be created there.
  root.Write("/tmp/.keep", "");
  if (GetParam().before) root.Write(kProgress, GetParam().before);
  for (auto [letter, value] : GetParam().values) UPDTProgressSet(letter, value);
  EXPECT_EQ(root.Read(kProgress), GetParam().after);
}

// In NeverTruncates, "R:0:" plus six spaces replaces the first ten bytes "0123456789", and
// "abcdefghij" stays.
INSTANTIATE_TEST_SUITE_P(
    Values, ProgressTest,
    testing::Values(
        ProgressCase{"MissingFileIsCreated", nullptr, {{'A', 0}}, "A:0:      "},
        ProgressCase{"NegativeExitCode", nullptr, {{'P', -20}}, "P:-20:      "},
        // Six spaces written plus two left over from the longer earlier value.
        ProgressCase{"ShorterValueKeepsTail", nullptr, {{'P', 100}, {'C', 0}}, "C:0:        "},
        ProgressCase{"NeverTruncates", "0123456789abcdefghij", {{'R', 0}}, "R:0:      abcdefghij"}),
    [](const auto& info) { return std::string(info.param.name); });

// Another process's lock is another open file description: flock on a second descriptor of the
// same file conflicts exactly as a lock held by the web installer would.
class HeldLock {
 public:
  explicit HeldLock(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_CREAT, 0644)) {
    EXPECT_EQ(flock(fd_, LOCK_EX), 0);
  }
  ~HeldLock() { close(fd_); }

 private:
  int fd_;
};

TEST(StatusFileWrite, BusyLockSkipsTheValueAndTheNextOneLands) {
  SandboxRoot root;
  root.Write(kProgress, "A:10:      ");
  {
    HeldLock lock(root.Path(kProgress));
    EXPECT_EQ(UPDTStatusFileWrite(kProgress, "X", 0), -2);
    // Even with waiting, the roughly 7 ms of retries cannot outlast a lock held for this whole
    // scope.
    EXPECT_EQ(UPDTStatusFileWrite(kProgress, "X", 1), -2);
    UPDTProgressSet('A', 100);
    // UPDTProgressSet drops its value silently on a busy lock, so A:100 never reaches the file.
    EXPECT_EQ(root.Read(kProgress), "A:10:      ");
  }
  UPDTProgressSet('P', 0);
  // Once the lock is released the next value lands. "P:0:" plus six spaces is 10 bytes over the
  // 11-byte earlier value, so one old space remains, giving seven in all.
  EXPECT_EQ(root.Read(kProgress), "P:0:       ");
}

TEST(StatusFileWrite, ReportsFileThatCannotBeOpened) {
  SandboxRoot root;
  EXPECT_EQ(UPDTStatusFileWrite("/no/such/folder/progress", "A", 1), -1);
  EXPECT_EQ(UPDTStatusFileWrite("/tmp/update.progress", nullptr, 1), -1);
  // A failed open creates no folders along the path.
  EXPECT_FALSE(root.Exists("/no/such/folder/progress"));
}

}  // namespace
