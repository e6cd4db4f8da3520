/*
 * Tests the system partition functions against a sandbox appliance whose board files supply the
 * disk geometry, RAID device and mounts. The capacity cases check both sides of the 10240 KB
 * margin for each geometry, then a failure of each device read. Mount, unmount, the patch file
 * table and the image backup are judged by the files and mount table they leave behind.
 */
#include "updater/system_partition.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "appliance/builder.h"
#include "storage/cache.h"
#include "testsupport/sandbox.h"

namespace {

using testsupport::SandboxRoot;

// A sandbox with the appliance's tools and geometry, built in process.
class ApplianceTest : public ::testing::Test {
 protected:
  // Builds the sandbox and forgets cached storage answers, so a second Make in the same test sees
  // the new geometry.
  void Make(appliance::Options o) {
    o.hda1_bytes = 64 * 1024;
    o.zimage_bytes = o.rd_bytes = 4096;
    ASSERT_EQ(appliance::Build(box_.dir(), o), "");
    storage::ForgetCachedAnswers();
  }
  void TearDown() override { storage::ForgetCachedAnswers(); }
  SandboxRoot box_;
  testsupport::LogCapture log_;
};

struct CapacityCase {
  const char* name;
  bool raid;
  uint64_t md0_bytes, hda1, hda3_start;
  int64_t capacity_kb;      // what fits: capacity - 10240 fits, one more does not
  const char* log;          // a line the check writes, or ""
};

class SystemPartitionCapacity : public ApplianceTest, public ::testing::WithParamInterface<CapacityCase> {};

// capacity_kb - 10240 is the largest extract that fits; one KB more fails and logs the capacity
// against capacity + 1. ThirdPartitionTooLow shows that a start equal to kLowestThirdStart is not
// enough: 530082 stays and halves to 265041.
TEST_P(SystemPartitionCapacity, MarginOf10240Kb) {
  const auto& c = GetParam();
  appliance::Options o;
  o.raid = c.raid;
  o.md0_bytes = c.md0_bytes;
  o.hda1_sectors = c.hda1;
  o.hda3_start = c.hda3_start;
  Make(o);
  EXPECT_EQ(UPDTSystemPartitionSufficient(c.capacity_kb - 10240), 1);
  EXPECT_EQ(UPDTSystemPartitionSufficient(c.capacity_kb - 10240 + 1), 0);
  EXPECT_TRUE(log_.Contains("System Partition is not sufficient. (" + std::to_string(c.capacity_kb) + " < " +
                            std::to_string(c.capacity_kb + 1) + ")"));
  if (*c.log) {
    EXPECT_TRUE(log_.Contains(c.log)) << c.log;
  }
}

// A RAID device of 100 << 20 bytes gives 104857600 / 1024 = 102400 KB; an hda1 of 600000 matches
// neither old size and halves to 300000.
INSTANTIATE_TEST_SUITE_P(
    Geometry, SystemPartitionCapacity,
    ::testing::Values(
        CapacityCase{"ResizeableOldSize", false, 0, 530082, 1400000, 722862 / 2, ""},
        CapacityCase{"ThirdPartitionTooLow", false, 0, 530082, 1333331, 530082 / 2,
                     "System Partition is not resizeable. (1333331)"},
        CapacityCase{"OtherOldSize", false, 0, 273042, 1400000, 722862 / 2, ""},
        CapacityCase{"UnknownSizeStays", false, 0, 600000, 1400000, 300000, ""},
        CapacityCase{"RaidDevice", true, 100ull << 20, 0, 0, 102400, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A RAID device of 10239 KB is one KB short of the margin alone, so even a zero extract fails.
TEST_F(ApplianceTest, ExtractSizeZeroStillNeedsTheMargin) {
  appliance::Options o;
  o.md0_bytes = 10239 * 1024;
  Make(o);
  EXPECT_EQ(UPDTSystemPartitionSufficient(0), 0);
}

// Removing the board's blockdev file leaves md0 openable but its size unreadable; removing md0
// itself fails the open. Without RAID, removing the sfdisk table fails the hda1 read. Each gives
// 0.
TEST_F(ApplianceTest, UnreadableSystemDeviceDoesNotFit) {
  Make({});
  unlink(box_.Path("/.board/blockdev").c_str());
  EXPECT_EQ(UPDTSystemPartitionSufficient(0), 0);
  EXPECT_TRUE(log_.Contains("Failed to ioctl get size [BLKGETSIZE64]"));
  unlink(box_.Path("/dev/md0").c_str());
  EXPECT_EQ(UPDTSystemPartitionSufficient(0), 0);
  EXPECT_TRUE(log_.Contains("Failed to open [/dev/md0]"));

  appliance::Options noRaid;
  noRaid.raid = false;
  Make(noRaid);
  unlink(box_.Path("/.board/sfdisk/hda").c_str());
  EXPECT_EQ(UPDTSystemPartitionSufficient(0), 0);
  EXPECT_TRUE(log_.Contains("RCPartitionConfigs(/dev/hda1) failed"));
}

// The second mount of the same device is skipped, so /proc/mounts is unchanged; after umount the
// root's files are gone from /tmpRoot.
TEST_F(ApplianceTest, RootPartitionMountOnceAndUnmount) {
  Make({});
  ASSERT_EQ(UPDTRootPartitionMount("/dev/md0", "/tmpRoot"), 0);
  EXPECT_TRUE(box_.Exists("/tmpRoot/etc.defaults/VERSION"));
  std::string mounts = box_.Read("/proc/mounts");
  // Mounting the same device again runs no mount.
  ASSERT_EQ(UPDTRootPartitionMount("/dev/md0", "/tmpRoot"), 0);
  EXPECT_TRUE(log_.Contains("already mounted. dev=/dev/md0, path=/tmpRoot"));
  EXPECT_EQ(box_.Read("/proc/mounts"), mounts);
  EXPECT_EQ(UPDTUmount("/tmpRoot"), 0);
  EXPECT_EQ(box_.Read("/proc/mounts").find("/tmpRoot"), std::string::npos);
  EXPECT_FALSE(box_.Exists("/tmpRoot/etc.defaults/VERSION"));
}

// The mount tool's exit status, 32 here, comes back unchanged.
TEST_F(ApplianceTest, RootPartitionMountFailureReturnsItsStatus) {
  Make({});
  EXPECT_EQ(UPDTRootPartitionMount("/dev/sdz9", "/tmpRoot"), 32);
  EXPECT_TRUE(log_.Contains("mount root partition failed. devPath=/dev/sdz9, path=/tmpRoot"));
}

// Names sit in 64-byte slots. A 69-byte buffer gets exactly 69 bytes, so byte 69 keeps its 'x'; a
// size of 0 is refused.
TEST(SystemPatchFileGet, FourSlotsCutToTheBuffer) {
  char names[1024] = {};
  int count = 0;
  ASSERT_EQ(SystemPatchFileGet(names, sizeof names, &count), 0);
  EXPECT_EQ(count, 4);
  EXPECT_STREQ(names + 64, "rd.bin");
  EXPECT_STREQ(names + 192, "VERSION");
  char small[70] = {};
  small[69] = 'x';
  ASSERT_EQ(SystemPatchFileGet(small, 69, &count), 0);
  EXPECT_EQ(small[69], 'x');
  EXPECT_EQ(SystemPatchFileGet(names, 0, &count), -1);
}

class ImageBackupTest : public ApplianceTest {
 protected:
  void Backup(const appliance::Options& o) {
    Make(o);
    RunBackup(o);
  }
  // Adds the updater file to the package folder and runs the backup from there, since the patch
  // names are relative; the previous directory is restored afterwards.
  void RunBackup(const appliance::Options& o) {
    std::string package = appliance::PackageDir(box_.dir(), o);
    testsupport::WriteFile(package + "/updater", "#!/bin/sh\n");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(package.c_str()), 0);
    UPDTSystemImageBackup();
    ASSERT_EQ(chdir(cwd), 0);
  }
};

// When the root is not mounted, the backup folder shows up as /.kivo/patch in the sandbox.
TEST_F(ImageBackupTest, CopiesTheImagesAndUnmounts) {
  box_.Write("/.kivo/patch/old-image", "x");
  Backup({});
  for (const char* f : {"zImage", "rd.bin", "updater", "VERSION"})
    EXPECT_TRUE(box_.Exists(std::string("/.kivo/patch/") + f)) << f;
  EXPECT_FALSE(box_.Exists("/.kivo/patch/old-image"));  // the folder is replaced as a whole
  EXPECT_TRUE(log_.Contains("successfully backup image for System Migration in path (/tmpRoot/.kivo/patch)."));
  EXPECT_EQ(box_.Read("/proc/mounts").find("/tmpRoot"), std::string::npos);
}

// rd.bin fails stat, which ends the space estimate, and then fails its copy with status 1 after
// zImage was copied. updater and VERSION are never copied, and the root is still unmounted.
TEST_F(ImageBackupTest, MissingRamdiskLeavesZImageAlone) {
  appliance::Options o;
  o.missing = {"rd.bin"};
  Backup(o);
  EXPECT_TRUE(log_.Contains("can't stat file rd.bin"));
  EXPECT_TRUE(log_.Contains("fail to backup image files. file(rd.bin), to path(/tmpRoot/.kivo/patch), WEXITSTATUS()=1"));
  EXPECT_TRUE(log_.Contains("fail to back up image to /tmpRoot/.kivo/patch"));
  EXPECT_TRUE(box_.Exists("/.kivo/patch/zImage"));
  EXPECT_FALSE(box_.Exists("/.kivo/patch/updater"));
  EXPECT_EQ(box_.Read("/proc/mounts").find("/tmpRoot"), std::string::npos);
}

// Without the md0 disk the mount fails and the boot folder is never made.
TEST_F(ImageBackupTest, UnmountableSystemPartitionCopiesNothing) {
  Make({});
  ASSERT_EQ(std::remove(box_.Path("/.board/disks/md0").c_str()), 0);
  RunBackup({});
  EXPECT_TRUE(log_.Contains("fail to mount root partition at /tmpRoot"));
  EXPECT_FALSE(box_.Exists("/.kivo/patch"));
}

}  // namespace
