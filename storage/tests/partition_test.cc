/*
 * Checks partition-line parsing, the choice of system device and the once-per-process RAID answer,
 * using shell scripts placed at the tool paths of a sandbox root. The sfdisk script records its
 * arguments in the file named by UPDATER_TEST_ARGS and prints the case's line. start and type
 * begin at 77, so a failure that stores nothing stays visible.
 */
#include "storage/partition.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "storage/cache.h"
#include "testsupport/sandbox.h"

namespace {

using testsupport::SandboxRoot;

// Writes an executable /bin/sh script at the given path inside the sandbox.
void Tool(const SandboxRoot& box, const std::string& path, const std::string& body) {
  box.Write(path, "#!/bin/sh\n" + body);
  chmod(box.Path(path).c_str(), 0755);
}

struct SfdiskCase {
  const char* name;
  const char* line;  // first line the tool prints
  int64_t size;      // expected result
  uint64_t start;
  uint32_t type;
};

class RCPartitionConfigsTest : public ::testing::TestWithParam<SfdiskCase> {};

TEST_P(RCPartitionConfigsTest, ParsesFirstLine) {
  const auto& c = GetParam();
  SandboxRoot box;
  Tool(box, "/sbin/sfdisk", "echo \"$@\" > \"$UPDATER_TEST_ARGS\"\nprintf '" + std::string(c.line) + "'\n");
  std::string args = box.Path("/args");
  setenv("UPDATER_TEST_ARGS", args.c_str(), 1);
  uint64_t start = 77;
  uint32_t type = 77;
  EXPECT_EQ(RCPartitionConfigs(3, "/dev/hda", &start, &type), c.size);
  EXPECT_EQ(start, c.size < 0 ? 77 : c.start);
  EXPECT_EQ(type, c.size < 0 ? 77 : c.type);
  // The "/dev/" prefix is stripped and the device is rebuilt under the sandbox root.
  EXPECT_EQ(testsupport::ReadFile(args), "-l -uS -N3 " + box.Path("/dev/hda") + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Lines, RCPartitionConfigsTest,
    ::testing::Values(
        SfdiskCase{"Usual", "/dev/hda3   1400000  2000000  fd  Linux raid\\n", 2000000, 1400000, 0xfd},
        SfdiskCase{"TabsAndTrailingBlank", "/dev/hda3\\t256\\t530082\\t83 \\n", 530082, 256, 0x83},
        SfdiskCase{"EmptyFirstField", " 63 100 5 x\\n", 100, 63, 5},
        SfdiskCase{"NothingAfterType", "/dev/hda3 1400000 2000000 fd\\n", -1, 0, 0},
        SfdiskCase{"TwoFieldsOnly", "/dev/hda3 1400000\\n", -1, 0, 0},
        SfdiskCase{"NoOutput", "", -1, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RCPartitionConfigs, RefusesBadArguments) {
  SandboxRoot box;
  uint64_t start = 0;
  uint32_t type = 0;
  EXPECT_EQ(RCPartitionConfigs(0, "hda", &start, &type), -1);
  EXPECT_EQ(RCPartitionConfigs(1, nullptr, &start, &type), -1);
}

TEST(RCPartitionConfigs, DiskNameStaysOneWord) {
  SandboxRoot box;
  Tool(box, "/sbin/sfdisk", "echo \"$#\" > \"$UPDATER_TEST_ARGS\"\necho '/dev/x 1 2 3 '\n");
  std::string args = box.Path("/args");
  setenv("UPDATER_TEST_ARGS", args.c_str(), 1);
  uint64_t start = 0;
  uint32_t type = 0;
  EXPECT_EQ(RCPartitionConfigs(1, "hda; touch /tmp/x", &start, &type), 2);
  // Four arguments (-l, -uS, -N1 and the device) show that the semicolon and spaces stayed inside
  // one quoted word; the printed line gives size 2.
  EXPECT_EQ(testsupport::ReadFile(args), "4\n");
}

struct RaidCase {
  const char* name;
  const char* tool;  // script body, or nullptr for no tool
  const char* device;
};

class SystemDeviceTest : public ::testing::TestWithParam<RaidCase> {};

TEST_P(SystemDeviceTest, FollowsSupportRaid) {
  const auto& c = GetParam();
  SandboxRoot box;
  storage::ForgetCachedAnswers();
  if (c.tool) Tool(box, "/bin/get_key_value", c.tool);
  char dev[32];
  ASSERT_EQ(DiskSysDevicePathGet(dev, sizeof dev), 0);
  EXPECT_STREQ(dev, c.device);
  storage::ForgetCachedAnswers();
}

INSTANTIATE_TEST_SUITE_P(
    Answers, SystemDeviceTest,
    ::testing::Values(RaidCase{"Yes", "[ \"$2\" = supportraid ] && echo yes", "/dev/md0"},
                      RaidCase{"YesAnyCase", "echo YES", "/dev/md0"},
                      RaidCase{"No", "echo no", "/dev/sda1"},
                      RaidCase{"Empty", "exit 1", "/dev/sda1"},
                      RaidCase{"NoTool", nullptr, "/dev/sda1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConfSupportRaid, AsksOncePerProcess) {
  SandboxRoot box;
  storage::ForgetCachedAnswers();
  // Each run appends a line to a file beside the script, so one line after two calls shows the
  // tool ran once.
  Tool(box, "/bin/get_key_value", "echo x >> \"$0.calls\"\necho yes\n");
  EXPECT_EQ(conf_support_raid(), 1);
  EXPECT_EQ(conf_support_raid(), 1);
  EXPECT_EQ(box.Read("/bin/get_key_value.calls"), "x\n");
  storage::ForgetCachedAnswers();
}

TEST(DiskSysDevicePathGet, RefusesMissingBuffer) {
  char dev[4];
  EXPECT_EQ(DiskSysDevicePathGet(nullptr, 32), -1);
  EXPECT_EQ(DiskSysDevicePathGet(dev, 0), -1);
}

}  // namespace
