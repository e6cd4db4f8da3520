// The package's bootloader script: run when present, whatever it exits with.
#include "flash/bootloader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "flash_fixture.h"

namespace flashtest {
namespace {

struct ScriptCase {
  const char* name;
  const char* script;  // nullptr: no script in the package
  const char* logged;  // nullptr: nothing logged
};

class BootloaderScriptTest : public FlashFixture, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(BootloaderScriptTest, GoesOn) {
  const auto& c = GetParam();
  if (c.script) PutFile("uboot_do_upd.sh", c.script);
  EXPECT_EQ(KIVORedBootUpdCheckAndApply(), 0);
  if (c.logged) {
    EXPECT_TRUE(log_.Contains(c.logged));
  } else {
    EXPECT_TRUE(log_.Messages().empty());
  }
  if (c.script) {
    EXPECT_EQ(testsupport::ReadFile(patch_ + "/ran"), "yes\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BootloaderScriptTest,
    ::testing::Values(ScriptCase{"NoScript", nullptr, "): Skip bootloader update, no uboot_do_upd.sh exists"},
                      ScriptCase{"ScriptFails", "echo yes > ran\nexit 1\n", nullptr},
                      ScriptCase{"ScriptSucceeds", "echo yes > ran\n", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// A script that is not a regular file is not handed to the shell: a FIFO would keep it waiting
// for ever, a link could run anything.
TEST_F(FlashFixture, ScriptThatIsNotARegularFileFails) {
  for (bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "FIFO" : "link");
    const std::string script = patch_ + "/uboot_do_upd.sh";
    unlink(script.c_str());
    PutFile("real.sh", "echo yes > ran\n");
    ASSERT_EQ(fifo ? mkfifo(script.c_str(), 0644) : symlink("real.sh", script.c_str()), 0);
    EXPECT_EQ(KIVORedBootUpdCheckAndApply(), -1);
    EXPECT_TRUE(log_.Contains("): uboot_do_upd.sh is not a regular file"));
    EXPECT_FALSE(testsupport::FileExists(patch_ + "/ran"));
  }
}

}  // namespace
}  // namespace flashtest
