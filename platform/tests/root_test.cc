#include "platform/root.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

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

TEST(ToolPathTest, PrefersExecutableInSandbox) {
  testsupport::SandboxRoot root;
  EXPECT_EQ(platform::ToolPath("/bin/mount"), "/bin/mount");
  root.Write("/bin/mount", "#!/bin/sh\n");
  EXPECT_EQ(platform::ToolPath("/bin/mount"), "/bin/mount") << "not executable yet";
  chmod(root.Path("/bin/mount").c_str(), 0755);
  EXPECT_EQ(platform::ToolPath("/bin/mount"), root.Path("/bin/mount"));
}

}  // namespace
