/*
 * Tests CheckPackageSize and UPDTMovePackage against a sandbox appliance built for each test. Each
 * test fills appliance::Options, and Make builds the sandbox and points gUpdaterDir at its package
 * folder. The test then calls the updater function and checks the return code, the files left on
 * the volume, the progress and message files, and log lines. The parameterized suites walk the
 * room boundaries: the internal-volume check in VolumeCheck and the choice between decompressing
 * and moving in MovePackage.
 */
#include "updater/package.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "appliance/builder.h"
#include "storage/cache.h"
#include "testsupport/sandbox.h"
#include "updater/globals.h"

namespace {

using testsupport::SandboxRoot;

// Builds one sandbox volume; a read_only volume is left out of the room check.
appliance::Volume V(const char* path, uint64_t avail_kb, bool read_only = false) {
  appliance::Volume v;
  v.path = path;
  v.avail_kb = avail_kb;
  v.read_only = read_only;
  return v;
}

class PackageTest : public ::testing::Test {
 protected:
  // Caches and globals are cleared so nothing from an earlier sandbox carries over; gUpdaterDir is
  // set after the reset.
  void Make(appliance::Options o) {
    o.hda1_bytes = 256 * 1024;
    o.zimage_bytes = o.rd_bytes = 4096;
    options_ = o;
    ASSERT_EQ(appliance::Build(box_.dir(), o), "");
    storage::ForgetCachedAnswers();
    UPDTGlobalsReset();
    std::snprintf(gUpdaterDir, sizeof gUpdaterDir, "%s", Package().c_str());
  }
  void TearDown() override {
    storage::ForgetCachedAnswers();
    UPDTGlobalsReset();
  }
  std::string Package() const { return appliance::PackageDir(box_.dir(), options_); }
  std::string ExtraMsg() const { return box_.Read("/tmp/update.message"); }
  SandboxRoot box_;
  testsupport::LogCapture log_;
  appliance::Options options_;
};

struct VolumeCase {
  const char* name;
  std::vector<appliance::Volume> volumes;
  int64_t package_kb;
  int code;
  const char* extramsg;  // nullptr: none
};

class VolumeCheck : public PackageTest, public ::testing::WithParamInterface<VolumeCase> {};

// The internal volume needs more than twice the package's extract size: with 1024 KB, 2048 fails
// with code 16 and 2049 passes. A read-only volume is never counted, and one internal volume with
// room is enough. A volume on USB, or one without a volumeN path, counts as external, and the
// check lets it through.
TEST_P(VolumeCheck, InternalVolumeNeedsMoreThanTwiceThePackages) {
  const auto& c = GetParam();
  appliance::Options o;
  o.volumes = c.volumes;
  o.update_volume = c.volumes.front().path;
  o.package_extract_size_kb = c.package_kb;
  Make(o);
  PatchVersion patch{};
  EXPECT_EQ(CheckPackageSize(0, &patch), c.code);
  if (c.extramsg)
    EXPECT_EQ(ExtraMsg(), std::string("extramsg=\"") + c.extramsg + "\"\n");
  else
    EXPECT_EQ(ExtraMsg(), "");
  // Any failure logs -1, whatever code is returned.
  EXPECT_TRUE(log_.Contains(std::string("CheckPackageSize, err=") + (c.code ? "-1" : "0")));
}

INSTANTIATE_TEST_SUITE_P(
    Volumes, VolumeCheck,
    ::testing::Values(
        VolumeCase{"UsbOnly", {V("/volumeUSB1/usbshare", 1)}, 1024, 0, nullptr},
        VolumeCase{"ExactlyTwiceIsNoRoom", {V("/volume1", 2048)}, 1024, 16,
                   "Insufficient capacity for update. Please make sure the volume has at least 3.00 MB available."},
        VolumeCase{"OneKbMoreIsRoom", {V("/volume1", 2049)}, 1024, 0, nullptr},
        VolumeCase{"OneKbPackage", {V("/volume1", 2)}, 1, 16,
                   "Insufficient capacity for update. Please make sure the volume has at least 1.00 MB available."},
        VolumeCase{"ReadOnlyVolumeNotLookedAt", {V("/volume1", 0), V("/volume2", 1 << 30, true)}, 1024, 16,
                   "Insufficient capacity for update. Please make sure the volume has at least 3.00 MB available."},
        VolumeCase{"SecondInternalHasRoom", {V("/volume1", 0), V("/volume12", 1 << 20)}, 1024, 0, nullptr},
        VolumeCase{"NoVolumePathCountsExternal", {V("/volume1a", 0)}, 1024, 0, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// Room on a USB volume does not satisfy the check once an internal volume is present.
TEST_F(PackageTest, VolumeCheckLogsItsCounts) {
  appliance::Options o;
  o.volumes = {V("/volume1", 0), V("/volumeUSB1/usbshare", 1 << 20)};
  Make(o);
  PatchVersion patch{};
  EXPECT_EQ(CheckPackageSize(0, &patch), 16);
  EXPECT_TRUE(log_.Contains("[CheckPackageSize] Find [2] internal volume, external volume count= [1]"));
}

struct MoveCase {
  const char* name;
  int decompress;
  int64_t extract_kb, package_kb, indexdb_kb;
  int64_t free_minus_need;  // volume's free KB minus (sizes + 10240)
  const char* archive;      // what the volume gets
  const char* log;
};

class MovePackage : public PackageTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(MovePackage, ChoosesByRoomAndOption) {
  const auto& c = GetParam();
  appliance::Options o;
  o.extract_size_kb = c.extract_kb;
  o.package_extract_size_kb = c.package_kb;
  o.indexdb_extract_size_kb = c.indexdb_kb;
  // Free space is set relative to what the move needs: the three sizes plus the 10240 KB margin.
  // For 256 + 1024 + 64 that is 11584 KB, so a free_minus_need of -1 leaves 11583 KB, the numbers
  // the NoRoomMoves log shows.
  o.volumes[0].avail_kb = static_cast<uint64_t>(c.extract_kb + c.package_kb + c.indexdb_kb + 10240 + c.free_minus_need);
  Make(o);
  PatchVersion patch{};
  patch.extractSize = c.extract_kb;
  patch.packageExtractSize = c.package_kb;
  patch.indexdbExtractSize = c.indexdb_kb;
  ASSERT_EQ(UPDTMovePackage(gUpdaterDir, "/volume1", &patch, c.decompress), 0);
  EXPECT_TRUE(box_.Exists(std::string("/volume1/") + c.archive));
  // Decompressing leaves hda1.tgz in the package folder and writes a 256 KB tar, the hda1_bytes
  // that Make sets; moving takes the .tgz away as KivoUpgrade.tar.gz.
  bool decompressed = std::string(c.archive) == "KivoUpgrade.tar";
  EXPECT_EQ(box_.Exists("/volume1/upd@te/hda1.tgz"), decompressed);
  if (decompressed) {
    EXPECT_EQ(box_.Read("/volume1/KivoUpgrade.tar").size(), 256u * 1024u);
  }
  EXPECT_TRUE(box_.Exists("/volume1/KivoUpgradePackages/PhotoStation.spk"));
  EXPECT_TRUE(box_.Exists("/volume1/KivoUpgradeIndexdb.tgz"));
  // Either way, a finished move leaves the progress file at C:70.
  EXPECT_EQ(box_.Read("/tmp/update.progress").substr(0, 5), "C:70:");
  if (*c.log) {
    EXPECT_TRUE(log_.Contains(c.log)) << c.log;
  }
}

// A decompress value of 1 decompresses even when 20000 KB short. Without it, exact room
// decompresses and one KB short moves. All-zero sizes are refused as bad parameters, and the
// archive is moved.
INSTANTIATE_TEST_SUITE_P(
    Choices, MovePackage,
    ::testing::Values(MoveCase{"AlwaysDecompressWithX", 1, 256, 1024, 64, -20000, "KivoUpgrade.tar", ""},
                      MoveCase{"RoomDecompresses", 0, 256, 1024, 64, 0, "KivoUpgrade.tar", ""},
                      MoveCase{"NoRoomMoves", 0, 256, 1024, 64, -1, "KivoUpgrade.tar.gz",
                               "Require 11584 KB > free space 11583 KB"},
                      MoveCase{"ZeroSizesMove", 0, 0, 0, 0, 0, "KivoUpgrade.tar.gz", "Bad parameters 0"}),
    [](const auto& info) { return std::string(info.param.name); });

// With no system archive the call still succeeds, and only the packages move.
TEST_F(PackageTest, WithoutSystemArchiveOnlyPackagesMove) {
  appliance::Options o;
  o.missing = {"hda1.tgz"};
  Make(o);
  PatchVersion patch{};
  ASSERT_EQ(UPDTMovePackage(gUpdaterDir, "/volume1", &patch, 1), 0);
  EXPECT_FALSE(box_.Exists("/volume1/KivoUpgrade.tar"));
  EXPECT_FALSE(box_.Exists("/volume1/KivoUpgrade.tar.gz"));
  EXPECT_TRUE(box_.Exists("/volume1/KivoUpgradePackages/AudioStation.spk"));
  EXPECT_EQ(box_.Read("/tmp/update.progress").substr(0, 5), "C:70:");
}

// A decompressor killed midway gives -1 and removes the partial tar and the whole packages folder
// from the volume, the stale file included; hda1.tgz stays and progress never reaches C:70.
TEST_F(PackageTest, KilledDecompressionFailsAndCleansTheVolume) {
  appliance::Options o;
  o.faults = {"kill-decompressor"};
  Make(o);
  box_.Write("/volume1/KivoUpgradePackages/stale", "x");
  PatchVersion patch{};
  patch.extractSize = 256;
  EXPECT_EQ(UPDTMovePackage(gUpdaterDir, "/volume1", &patch, 1), -1);
  EXPECT_FALSE(box_.Exists("/volume1/KivoUpgrade.tar"));
  EXPECT_FALSE(box_.Exists("/volume1/KivoUpgradePackages"));
  EXPECT_TRUE(box_.Exists("/volume1/upd@te/hda1.tgz"));
  EXPECT_NE(box_.Read("/tmp/update.progress").substr(0, 5), "C:70:");
}

// A volume that cannot be statfs'ed and a null updater folder both give -1, and the package is not
// touched.
TEST_F(PackageTest, FailedMoveCleansTheVolume) {
  Make({});
  PatchVersion patch{};
  patch.extractSize = 256;
  EXPECT_EQ(UPDTMovePackage(gUpdaterDir, "/volume7", &patch, 0), -1);  // no such volume
  EXPECT_TRUE(log_.Contains("Failed to statfs /volume7"));
  EXPECT_TRUE(box_.Exists("/volume1/upd@te/hda1.tgz"));
  EXPECT_EQ(UPDTMovePackage(nullptr, "/volume1", &patch, 0), -1);
}

// Spaces, a semicolon and $(...) in the volume path must reach the tools as one argument: the
// files land in that odd folder, and no command in the path runs.
TEST_F(PackageTest, VolumePathStaysOneShellWord) {
  Make({});
  const std::string odd = "/volume1/a b;touch pwned;$(touch pwned2)";
  testsupport::MakeDirs(box_.Path(odd));
  PatchVersion patch{};
  ASSERT_EQ(UPDTMovePackage(gUpdaterDir, odd.c_str(), &patch, 0), 0);
  EXPECT_TRUE(box_.Exists(odd + "/KivoUpgrade.tar.gz"));
  EXPECT_TRUE(box_.Exists(odd + "/KivoUpgradePackages/PhotoStation.spk"));
  EXPECT_FALSE(testsupport::FileExists("pwned"));
  EXPECT_FALSE(testsupport::FileExists("pwned2"));
  EXPECT_FALSE(testsupport::FileExists(Package() + "/pwned"));
}

}  // namespace
