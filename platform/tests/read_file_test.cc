/*
 * Checks platform::ReadWholeFile over three names. A file with an embedded NUL comes back whole
 * with result 0, while a folder and a missing name give -1 with EISDIR and ENOENT.
 */
#include "platform/read_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "testsupport/sandbox.h"

namespace {

TEST(ReadWholeFile, ContentOrTheReasonItCannotBeRead) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir / "file", std::string("a\0b\n", 4));
  ASSERT_EQ(mkdir((dir / "folder").c_str(), 0755), 0);
  struct Case {
    const char* name;
    int result;
    int error;
    std::string content;
  } cases[] = {{"file", 0, 0, std::string("a\0b\n", 4)}, {"folder", -1, EISDIR, ""}, {"missing", -1, ENOENT, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts non-empty, so the expected empty string on failure shows the output is cleared.
    std::string out = "stale";
    errno = 0;
    EXPECT_EQ(platform::ReadWholeFile(dir / c.name, &out), c.result);
    if (c.result < 0) {
      EXPECT_EQ(errno, c.error);
    }
    EXPECT_EQ(out, c.content);
  }
}

}  // namespace
