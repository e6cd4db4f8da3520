/*
 * Checks the sandbox root mapping. SysPath puts the root before absolute paths not already at or
 * under it, leaves relative paths alone, and gives the same result when applied twice. SetRoot
 * turns a relative root into an absolute one when it is set. ToolPath picks the sandbox copy only
 * once it is executable. Tests that change the root or the working folder restore them.
 */
#include "platform/root.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "testsupport/sandbox.h"

namespace {

struct MapCase {
  const char* name;
  const char* root;
  const char* path;
  const char* expected;
};

class SysPathTest : public ::testing::TestWithParam<MapCase> {};

TEST_P(SysPathTest, Maps) {
  const auto& c = GetParam();
  std::string previous = platform::Root();
  platform::SetRoot(c.root);
  EXPECT_EQ(platform::SysPath(c.path), c.expected);
  // Mapping twice changes nothing.
  EXPECT_EQ(platform::SysPath(platform::SysPath(c.path)), c.expected);
  platform::SetRoot(previous);
}

// PrefixIsNotParent: "/sbx" begins with the text "/sb" but is not under it, so it is still mapped.
// An empty root or "/" maps nothing, and trailing slashes of a root are dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, SysPathTest,
    ::testing::Values(MapCase{"RealRoot", "", "/etc/kivoinfo.conf", "/etc/kivoinfo.conf"},
                      MapCase{"SlashIsRealRoot", "/", "/etc/kivoinfo.conf", "/etc/kivoinfo.conf"},
                      MapCase{"Sandbox", "/sb", "/etc/kivoinfo.conf", "/sb/etc/kivoinfo.conf"},
                      MapCase{"TrailingSlashRoot", "/sb//", "/tmp/x", "/sb/tmp/x"},
                      MapCase{"AlreadyUnder", "/sb", "/sb/volume1/upd@te", "/sb/volume1/upd@te"},
                      MapCase{"PrefixIsNotParent", "/sb", "/sbx/file", "/sb/sbx/file"},
                      MapCase{"RootItself", "/sb", "/sb", "/sb"},
                      MapCase{"Relative", "/sb", "VERSION", "VERSION"}),
    [](const auto& info) { return std::string(info.param.name); });

// A relative root is fixed against the folder it was given in, once: later changes of folder
// (the update changes into the package folder) do not move it.
TEST(RelativeRootTest, FixedToAnAbsoluteFolder) {
  testsupport::TempDir dir;
  ASSERT_EQ(mkdir((dir / "box").c_str(), 0755), 0);
  // The expected root is the resolved folder, since the root fixed from a relative name comes out
  // with any link in the temporary folder's path resolved.
  char* real = realpath(dir.path().c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  const std::string box = std::string(real) + "/box";
  std::free(real);
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  const std::string previous = platform::Root();
  // Three spellings of one folder, each made absolute the same way.
  for (const char* given : {"box", "./box/", "box/../box"}) {
    SCOPED_TRACE(given);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    platform::SetRoot(given);
    // Moving to / after SetRoot shows the root no longer depends on the working folder.
    ASSERT_EQ(chdir("/"), 0);
    EXPECT_EQ(platform::Root(), box);
    EXPECT_EQ(platform::SysPath("/etc/VERSION"), box + "/etc/VERSION");
    EXPECT_EQ(platform::SysPath(box + "/etc/VERSION"), box + "/etc/VERSION");
  }
  platform::SetRoot(previous);
  ASSERT_EQ(chdir(cwd), 0);
}

TEST(ToolPathTest, PrefersExecutableInSandbox) {
  testsupport::SandboxRoot root;
  EXPECT_EQ(platform::ToolPath("/bin/mount"), "/bin/mount");
  root.Write("/bin/mount", "#!/bin/sh\n");
  // A sandbox file that is not executable is passed over.
  EXPECT_EQ(platform::ToolPath("/bin/mount"), "/bin/mount") << "not executable yet";
  chmod(root.Path("/bin/mount").c_str(), 0755);
  EXPECT_EQ(platform::ToolPath("/bin/mount"), root.Path("/bin/mount"));
}

}  // namespace
