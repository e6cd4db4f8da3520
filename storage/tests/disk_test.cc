/*
 * Checks disk port codes, disk path parsing, expansion-unit names and partition-name splitting
 * against a sandbox root that holds the port-mask file. Each case forgets the cached storage
 * answers before and after it runs. That way the masks and expansion-unit files it writes are read
 * afresh rather than reused from an earlier case.
 */
#include "storage/disk.h"

#include <gtest/gtest.h>

#include <string>

#include "storage/cache.h"
#include "testsupport/sandbox.h"

namespace {

using testsupport::SandboxRoot;

// Internal bays a-c, eSATA e and g (an expansion unit on e), cache f, USB q (bit 16).
constexpr char kPorts[] =
    "internalportcfg=\"0x7\"\nesataportcfg=\"0x50\"\ncacheportcfg=\"0x20\"\nusbportcfg=\"0x10000\"\n";

class DiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    storage::ForgetCachedAnswers();
    box_.Write("/etc.defaults/kivoinfo.conf", kPorts);
  }
  void TearDown() override { storage::ForgetCachedAnswers(); }
  // Writes the expansion-unit support value and one unit, with id dx510, holding sdea and then
  // sdeb.
  void ExpansionUnit(const char* support) {
    box_.Write("/dev/kivobios", std::string("eunit_support=") + support + "\n");
    box_.Write("/sys/class/scsi_host/host3/kivo_pm_info",
               "kivo_unit_id=\"dx510\"\nkivo_device_list=\"/dev/sdea,/dev/sdeb\"\n");
  }
  SandboxRoot box_;
};

struct ParseCase {
  const char* name;
  const char* path;
  int port;
  int kind, disk, unit, partition;
};

class DiskParseTest : public DiskTest, public ::testing::WithParamInterface<ParseCase> {};

TEST_P(DiskParseTest, Classifies) {
  const auto& c = GetParam();
  ExpansionUnit("1");
  EXPECT_EQ(external_disk_port_check(c.path), c.port);
  DISK_PATH_INFO info{};
  ASSERT_EQ(disk_path_parse(c.path, &info), 0);
  EXPECT_EQ(info.diskKind, c.kind);
  EXPECT_EQ(info.diskNumber, c.disk);
  EXPECT_EQ(info.unitLetter, c.unit);
  EXPECT_EQ(info.partitionNumber, c.partition);
}

// Worked example: "/dev/sdeb2" lies on eSATA port e (mask 0x50 covers e and g), so it has
// expansion-unit kind 0x02, unit letter 5 (e), disk 2 (b inside the unit) and partition 2. "sdq"
// is letter 17 and matches bit 16 of the USB mask. "sdk" is in no mask, so it gets port 8 but
// keeps the internal kind.
INSTANTIATE_TEST_SUITE_P(
    Paths, DiskParseTest,
    ::testing::Values(ParseCase{"InternalPartition", "/dev/sdc3", 1, 0x01, 3, 0, 3},
                      ParseCase{"UsbDisk", "sdq", 4, 0x04, 17, 0, 0},
                      ParseCase{"Esata", "/dev/sdg1", 2, 0x08, 7, 0, 1},
                      ParseCase{"ExpansionUnitDisk", "/dev/sdeb2", 3, 0x02, 2, 5, 2},
                      ParseCase{"Cache", "sdf", 7, 0x20, 6, 0, 0},
                      ParseCase{"NoPort", "sdk", 8, 0x01, 11, 0, 0},
                      ParseCase{"BootDevice", "/dev/kivoboot1", 5, 0x01, 11, 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DiskTest, UnknownNamesAreRefused) {
  testsupport::LogCapture log;
  // hda names get port 0, while isd names get port 6 without any mask.
  EXPECT_EQ(external_disk_port_check("/dev/hda1"), 0);
  EXPECT_EQ(external_disk_port_check("isda"), 6);
  EXPECT_EQ(external_disk_port_check(nullptr), 0);
  DISK_PATH_INFO info{};
  EXPECT_EQ(disk_path_parse("/dev/hda1", &info), -1);
  EXPECT_TRUE(log.Contains("bad paramters: unknown device, disk path: /dev/hda1"));
  EXPECT_EQ(disk_path_parse(nullptr, &info), -1);
}

TEST_F(DiskTest, UnreadableUsbMaskGivesUnknownPortUntilReadable) {
  testsupport::LogCapture log;
  box_.Write("/etc.defaults/kivoinfo.conf", "internalportcfg=\"0x7\"\n");
  // With usbportcfg missing, the answer is 0 and an error is logged. The second call sees the
  // rewritten file without the cache being forgotten, so a failed load is not kept.
  EXPECT_EQ(external_disk_port_check("sda"), 0);
  EXPECT_TRUE(log.Contains("Get usbportcfg key from /etc.defaults/kivoinfo.conf Error"));
  box_.Write("/etc.defaults/kivoinfo.conf", kPorts);
  EXPECT_EQ(external_disk_port_check("sda"), 1);
}

TEST_F(DiskTest, ExpansionUnitName) {
  ExpansionUnit("1");
  char name[32] = {};
  // sdeb is second in the unit's device list, so it has position 1 and the name DX510-1.
  EXPECT_EQ(disk_eunit_name_get("/dev/sdeb", name, sizeof name), 1);
  EXPECT_STREQ(name, "DX510-1");
  EXPECT_EQ(disk_eunit_name_get("/dev/sdc", name, sizeof name), -1);
}

TEST_F(DiskTest, BoardWithoutExpansionUnitsAnswersNoUnit) {
  // Support values 0 and 3 both count as a board with no expansion units.
  for (const char* answer : {"0", "3"}) {
    ExpansionUnit(answer);
    char name[32] = {};
    EXPECT_EQ(disk_eunit_name_get("/dev/sdeb", name, sizeof name), -1) << answer;
  }
}

struct SplitCase {
  const char* part;
  int number;
  const char* letters;
};

TEST(DiskPartitionNumGet, Splits) {
  // "md0" keeps its digit and reports 0, while "3sdc" gives -1 with empty letters.
  const SplitCase cases[] = {{"sdc3", 3, "sdc"}, {"sdc", 0, "sdc"}, {"sdc12", 12, "sdc"},
                             {"md0", 0, "md0"},   {"3sdc", -1, ""}};
  for (const auto& c : cases) {
    char letters[32] = {};
    EXPECT_EQ(disk_partition_num_get(c.part, letters, sizeof letters), c.number) << c.part;
    EXPECT_STREQ(letters, c.letters) << c.part;
  }
  char small[1];
  EXPECT_EQ(disk_partition_num_get("sdc3", small, 0), -1);
}

TEST(DiskPartitionNumRemove, CutsAtFirstDigit) {
  char out[16];
  ASSERT_EQ(disk_partition_num_remove("/dev/sdc3", out, sizeof out), 0);
  EXPECT_STREQ(out, "/dev/sdc");
  // The check counts the whole input: "/dev/sdc3" needs 10 bytes, even though "/dev/sdc" fits in
  // 9.
  EXPECT_EQ(disk_partition_num_remove("/dev/sdc3", out, 9), -1);  // no room for the whole name
  EXPECT_EQ(disk_partition_num_remove(nullptr, out, sizeof out), -1);
}

}  // namespace
