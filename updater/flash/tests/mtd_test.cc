// The MTD library against the simulated driver: what each operation asks of the driver, and
// the exact line it logs when something fails.
#include "flash/mtd.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>

#include "flash_fixture.h"

namespace flashtest {
namespace {

// Partitions are addressed as /dev/mtdN, N being the layout index: mtd0 the locked RedBoot, mtd1
// zImage with 8 blocks, mtd2 rd.gz, mtd5 the FIS directory.
class MtdTest : public FlashFixture {};

// Counting with a null buffer and then copying into exactly the reported byte count must give the
// same count and total, 256 bytes per record, and records equal to the layout's directory.
TEST_F(MtdTest, DirectoryCountThenCopy) {
  auto expected = sim::LayoutFis(layout_);
  int used = -1;
  EXPECT_EQ(KIVOMTDGetPartitionInfo("/dev/mtd5", nullptr, 0, &used), 6);
  EXPECT_EQ(used, 6 * 256);
  std::vector<FIS_ENTRY> entries(6);
  used = -1;
  ASSERT_EQ(KIVOMTDGetPartitionInfo("/dev/mtd5", entries.data(), 6 * 256, &used), 6);
  EXPECT_EQ(used, 6 * 256);
  for (size_t i = 0; i < 6; ++i) {
    char name[17];
    FISEntryName(&entries[i], name);
    EXPECT_EQ(name, expected[i].name);
    EXPECT_EQ(FISEntryValue(entries[i].flash_base), expected[i].flash_base);
    EXPECT_EQ(FISEntryValue(entries[i].size), expected[i].size);
    EXPECT_EQ(FISEntryValue(entries[i].data_length), expected[i].data_length);
  }
}

// 2 * 256 + 100 bytes holds two whole records: the call fails, yet the first two arrive and the
// third stays zeroed from the memset.
TEST_F(MtdTest, DirectoryBufferTooSmallKeepsTheEntriesThatFit) {
  std::vector<FIS_ENTRY> entries(3);
  memset(entries.data(), 0, 3 * sizeof(FIS_ENTRY));
  int used = -1;
  EXPECT_EQ(KIVOMTDGetPartitionInfo("/dev/mtd5", entries.data(), 2 * 256 + 100, &used), -1);
  EXPECT_TRUE(log_.Contains("KIVOMTDGetPartitionInfo("));
  EXPECT_TRUE(log_.Contains("): not enough memory"));
  EXPECT_STREQ(entries[1].name, "zImage");
  EXPECT_EQ(entries[2].name[0], '\0');
}

// fis_image replaces the directory partition's content; count is what the counting call must
// return.
struct DirectoryCase {
  const char* name;
  std::string fis_image;  // raw "FIS Directory" partition (one 4 KiB block)
  int count;
  const char* message;    // nullptr: success
};

class DirectoryTest : public FlashFixture, public ::testing::WithParamInterface<DirectoryCase> {};

// SetUpWith runs again with the case's directory, rebuilding the chip and resetting the globals,
// working directory and progress sink.
TEST_P(DirectoryTest, ReadsUpToTheTerminator) {
  const auto& c = GetParam();
  sim::ChipLayout layout = SmallLayout();
  layout.fis_image = c.fis_image;
  SetUpWith(layout, kPatchDir);
  int used = -1;
  EXPECT_EQ(KIVOMTDGetPartitionInfo("/dev/mtd5", nullptr, 0, &used), c.count);
  if (c.message) {
    EXPECT_TRUE(log_.Contains(c.message)) << c.message;
  } else {
    EXPECT_EQ(used, c.count * 256);
  }
}

// n records named p0, p1, ... with all numbers 0, each 256 bytes.
std::string Records(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += sim::EncodeFisRecord({"p" + std::to_string(i), 0, 0, 0, 0, 0});
  return out;
}

// Sixteen records fill the whole 4 KiB block (16 x 256), leaving no room for a terminator, so
// counting fails with -1.
INSTANTIATE_TEST_SUITE_P(
    Cases, DirectoryTest,
    ::testing::Values(DirectoryCase{"TwoEntries", Records(2), 2, nullptr},
                      DirectoryCase{"NoTerminator", Records(16), -1,
                                    "failed to read from /dev/mtd5(errno = 0)"}),
    [](const auto& info) { return std::string(info.param.name); });

// A directory starting with 256 bytes of 0xFF counts as empty, 0 entries and 0 bytes; a copy into
// that 0-byte buffer is then a parameter error.
TEST_F(MtdTest, EmptyDirectoryThenCopyIsAParameterError) {
  sim::ChipLayout layout = SmallLayout();
  layout.fis_image = std::string(256, '\xFF');
  SetUpWith(layout, kPatchDir);
  int used = -1;
  ASSERT_EQ(KIVOMTDGetPartitionInfo("/dev/mtd5", nullptr, 0, &used), 0);
  EXPECT_EQ(used, 0);
  FIS_ENTRY none;
  EXPECT_EQ(KIVOMTDGetPartitionInfo("/dev/mtd5", &none, used, &used), -1);
  EXPECT_TRUE(log_.Contains("parameter error"));
}

// A 16-byte length is refused before the driver sees anything, as the empty journal shows; the
// full-size buffer then gets mtd1's 8 blocks and its erase size.
TEST_F(MtdTest, DeviceInfoRefusesASmallBufferWithoutOpening) {
  mtd_info_user info[2];
  sim::ClearJournal(root_.dir());
  EXPECT_EQ(KIVOMTDGetDeviceInfo("/dev/mtd1", info, 16), -1);
  EXPECT_TRUE(log_.Contains("KIVOMTDGetDeviceInfo("));
  EXPECT_TRUE(log_.Contains("): parameter error"));
  EXPECT_TRUE(sim::Journal(root_.dir()).empty());
  ASSERT_EQ(KIVOMTDGetDeviceInfo("/dev/mtd1", info, sizeof info), 0);
  EXPECT_EQ(info[0].size, 8 * kBlock);
  EXPECT_EQ(info[0].erasesize, kBlock);
}

// Only flag 1 locks; 0, 2 and -1 all unlock. Each call leaves two journal lines, the second
// covering the whole partition: offset 0, length 0x8000, mtd1's 8 blocks of 0x1000.
TEST_F(MtdTest, LockOnlyForOne) {
  struct {
    int flag;
    const char* request;
  } cases[] = {{1, "MEMLOCK"}, {0, "MEMUNLOCK"}, {2, "MEMUNLOCK"}, {-1, "MEMUNLOCK"}};
  for (const auto& c : cases) {
    sim::ClearJournal(root_.dir());
    ASSERT_EQ(KIVOMTDILock("/dev/mtd1", c.flag), 0);
    auto journal = sim::Journal(root_.dir());
    ASSERT_EQ(journal.size(), 2u) << c.flag;
    EXPECT_EQ(journal[1], std::string("mtd1 ") + c.request + " 0x00000000 0x00008000") << c.flag;
  }
}

// mtd0 is locked in this layout, so it is unlocked before the erase; the erase fills its 2 blocks
// with 0xFF and leaves the start of zImage as it was.
TEST_F(MtdTest, EraseCoversTheWholePartition) {
  ASSERT_EQ(KIVOMTDUnlock("/dev/mtd0"), 0);
  ASSERT_EQ(KIVOMTDErasePartition("/dev/mtd0"), 0);
  EXPECT_EQ(Partition(0), std::string(2 * kBlock, '\xFF'));
  EXPECT_EQ(Partition(1).substr(0, 100), layout_.parts[1].data.substr(0, 100));
}

// rd.gz moves one block up and shrinks to 7 blocks, so the device now shows the chip from block 2
// + 8 + 1 on; the FIS record takes the new base, size and data length and keeps mem_base and
// entry_point.
TEST_F(MtdTest, ModifyPartitionSizeAndFisEntry) {
  auto fis = Fis();
  ASSERT_EQ(KIVOMTDModifyPartitionSize("/dev/mtd2", fis[2].flash_base + kBlock, 7 * kBlock), 0);
  EXPECT_EQ(Partition(2), Chip().substr(2 * kBlock + 8 * kBlock + kBlock, 7 * kBlock));
  MtdFisEntry entry{};
  strcpy(entry.name, "rd.gz");
  entry.flash_base = fis[2].flash_base + kBlock;
  entry.size = 7 * kBlock;
  entry.data_length = 5;
  ASSERT_EQ(KIVOMTDModifyFISEntry("/dev/mtd5", &entry), 0);
  EXPECT_EQ(Fis()[2], (sim::FisRecord{"rd.gz", entry.flash_base, fis[2].mem_base, entry.size, fis[2].entry_point, 5}));
}

// Each case calls one operation, optionally after adding a simulator fault, and expects -1 with
// exactly one non-empty log message.
struct FailureCase {
  const char* name;
  const char* fault;    // fault line, or nullptr
  const char* device;
  int (*call)(const char* device);
  std::string message;  // the exact message
};

// Adapters giving each operation the one-argument signature that FailureCase::call expects.
int CallErase(const char* d) { return KIVOMTDErasePartition(d); }
int CallUnlock(const char* d) { return KIVOMTDUnlock(d); }
int CallInfo(const char* d) {
  mtd_info_user info;
  return KIVOMTDGetDeviceInfo(d, &info, sizeof info);
}
int CallCount(const char* d) {
  int used;
  return KIVOMTDGetPartitionInfo(d, nullptr, 0, &used);
}
// 0xFF000000 lies far beyond the small chip's 22 blocks; the SizeRequest case expects errno 22
// (EINVAL).
int CallSize(const char* d) { return KIVOMTDModifyPartitionSize(d, 0xFF000000u, kBlock); }
int CallFis(const char* d) {
  MtdFisEntry entry{};
  strcpy(entry.name, "zImage");
  return KIVOMTDModifyFISEntry(d, &entry);
}

class MtdFailureTest : public FlashFixture, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(MtdFailureTest, LogsItsLine) {
  const auto& c = GetParam();
  if (c.fault) sim::AddFault(root_.dir(), c.fault);
  EXPECT_EQ(c.call(c.device), -1);
  // A message that ends in "\n" leaves an empty line behind it in the log copy.
  std::vector<std::string> messages;
  for (const auto& m : log_.Messages())
    if (!m.empty()) messages.push_back(m);
  // Exactly one non-empty message per failure, so no operation logs twice or stays silent.
  ASSERT_EQ(messages.size(), 1u);
  // The source line of the report varies with the code; the rest is the contract.
  EXPECT_EQ(std::regex_replace(messages[0], std::regex(R"(^(\w+)\(\d+\): )"), "$1(LINE): "),
            c.message.substr(0, c.message.find_last_not_of('\n') + 1));
}

// /dev/mtd9 does not exist, so opens fail with ENOENT (2); injected faults give EIO (5); erasing
// mtd0 while it is locked gives EROFS (30). Messages without a function prefix are expected as
// logged, trailing newline included.
INSTANTIATE_TEST_SUITE_P(
    Cases, MtdFailureTest,
    ::testing::Values(
        FailureCase{"EraseOpen", nullptr, "/dev/mtd9", CallErase,
                    "KIVOMTDErasePartition(LINE): fail to open mtd device /dev/mtd9, errno = 2"},
        FailureCase{"EraseInfo", "ioctl MEMGETINFO 1", "/dev/mtd1", CallErase,
                    "KIVOMTDErasePartition(LINE): Could not get MTD device info for /dev/mtd1, errno = 5"},
        FailureCase{"EraseRequest", "erase mtd1 1", "/dev/mtd1", CallErase,
                    "Could not erase MTD device: /dev/mtd1, errno = 5\n"},
        FailureCase{"EraseLocked", nullptr, "/dev/mtd0", CallErase,
                    "Could not erase MTD device: /dev/mtd0, errno = 30\n"},
        FailureCase{"UnlockRequest", "ioctl MEMUNLOCK 1", "/dev/mtd1", CallUnlock,
                    "Could not lock/unlock MTD device: /dev/mtd1, errno = 5\n"},
        FailureCase{"InfoOpen", nullptr, "/dev/mtd9", CallInfo,
                    "KIVOMTDGetDeviceInfo(LINE): fail to open mtd device, errno = 2"},
        FailureCase{"InfoRequest", "ioctl MEMGETINFO 1", "/dev/mtd1", CallInfo,
                    "KIVOMTDGetDeviceInfo(LINE): fail to get mtd size, errno = 5"},
        FailureCase{"DirectoryOpen", nullptr, "/dev/mtd9", CallCount,
                    "KIVOMTDGetPartitionInfo(LINE): fail to open mtd device, errno = 2"},
        FailureCase{"DirectoryRead", "read mtd5 1", "/dev/mtd5", CallCount,
                    "KIVOMTDGetPartitionInfo(LINE): failed to read from /dev/mtd5(errno = 5)"},
        FailureCase{"SizeRequest", nullptr, "/dev/mtd1", CallSize,
                    "Failed to set the mtd info of /dev/mtd1 by ioctl, errno = 22\n"},
        FailureCase{"FisRequest", "ioctl MEMSETFISENTRY 1", "/dev/mtd5", CallFis,
                    "KIVOMTDModifyFISEntry: Failed to set the mtd info of /dev/mtd5 by ioctl, errno = 5\n"},
        FailureCase{"NullDevice", nullptr, nullptr, CallErase, "KIVOMTDErasePartition(LINE): parameter error"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace flashtest
