// Writing the plan onto the simulated chip: resize and registration, progress, retries on a bad
// read-back, failures that stop the write, and the roll-back to the exact old flash.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "flash/patch_info.h"
#include "flash/write.h"
#include "flash_fixture.h"

namespace flashtest {
namespace {

// Helpers shared by the write tests: planning as the driver does, and reading progress from the
// captured log.
class WriteTest : public FlashFixture {
 protected:
  // Plans from the package files as the update driver does; returns the directory read.
  std::vector<FIS_ENTRY> Plan() {
    auto entries = ReadDirectory();
    // EXPECT rather than ASSERT, because the helper returns a value. The entries are returned even
    // when planning fails, and the test then fails at its next step.
    EXPECT_EQ(UPDTInitPatchInfo(entries.data(), Count(entries)), 0);
    return entries;
  }
  static int Count(const std::vector<FIS_ENTRY>& e) { return static_cast<int>(e.size()); }

  // The last progress value reported before the first message that contains `text`.
  int ProgressBefore(const std::string& text) {
    int last = -1;
    for (const auto& m : log_.Messages()) {
      if (m.find(text) != std::string::npos) return last;
      if (m.rfind("progress P ", 0) == 0) last = std::stoi(m.substr(11));
    }
    ADD_FAILURE() << "no message with " << text;
    return -2;
  }
};

TEST_F(WriteTest, ResizeWritesBothPartitionsAndRegistersThem) {
  // 10 * kBlock - 5 bytes need 10 blocks, and zImage has 8, so 2 blocks are taken from rd.gz.
  // rd.gz then starts 2 blocks later and shrinks to 6 blocks.
  const std::string kernel = Image(10 * kBlock - 5, 'k');  // 2 blocks more than zImage has
  const std::string ramdisk = Image(3 * kBlock, 'r');
  PutFile("zImage", kernel);
  PutFile("rd.bin", ramdisk);
  const std::string before = Chip();
  auto fis = Fis();
  auto entries = Plan();
  sim::ClearJournal(root_.dir());
  ASSERT_EQ(UPDTDoPatch(entries.data(), Count(entries)), 0);
  EXPECT_TRUE(log_.Contains("UPDTDoPatch(")) ;
  EXPECT_TRUE(log_.Contains("): NEED RESIZE THE PARTITION"));

  auto after = Fis();
  fis[1].size = 10 * kBlock;
  fis[1].data_length = static_cast<uint32_t>(kernel.size());
  fis[2].flash_base += 2 * kBlock;
  fis[2].size = 6 * kBlock;
  fis[2].data_length = static_cast<uint32_t>(ramdisk.size());
  EXPECT_EQ(after, fis);
  // Space past the data reads as erased 0xFF: 5 bytes after the kernel, and 3 blocks after the
  // 3-block ramdisk.
  EXPECT_EQ(Partition(1), kernel + std::string(5, '\xFF'));
  EXPECT_EQ(Partition(2), ramdisk + std::string(3 * kBlock, '\xFF'));
  // Nothing outside the two partitions and the directory changed.
  const std::string now = Chip();
  // The 2 blocks before zImage and the 3 blocks from block 18, past rd.gz's new end at 12 + 6,
  // must be byte-for-byte unchanged.
  EXPECT_EQ(now.substr(0, 2 * kBlock), before.substr(0, 2 * kBlock));
  EXPECT_EQ(now.substr(18 * kBlock, 3 * kBlock), before.substr(18 * kBlock, 3 * kBlock));
  for (int untouched : {0, 3, 4, 5}) EXPECT_FALSE(Touched(untouched)) << untouched;
  for (const char* part : {"RedBoot", "vendor", "RedBoot Config", "FIS Directory"})
    EXPECT_TRUE(log_.Contains(std::string("UPDTDoPatch: skip updating [") + part + "]")) << part;
}

// With no package files, no row is marked. The write must then touch no partition and report no
// progress.
TEST_F(WriteTest, NothingToWriteChangesNothing) {
  const std::string before = Chip();
  auto entries = Plan();
  sim::ClearJournal(root_.dir());
  ASSERT_EQ(UPDTDoPatch(entries.data(), Count(entries)), 0);
  EXPECT_EQ(Chip(), before);
  for (int i = 0; i < 6; ++i) EXPECT_FALSE(Touched(i)) << i;
  EXPECT_TRUE(ProgressValues().empty());
}

// Each registration rewrites the whole directory, so an entry whose fields stay is not sent.
TEST_F(WriteTest, RegistersOnlyEntriesThatChange) {
  PutFile("zImage", Image(3 * kBlock, 'k'));
  // rd.bin has the length rd.gz already records, so its directory entry keeps every field. Only
  // zImage's data length changes.
  PutFile("rd.bin", Image(Fis()[2].data_length, 'r'));  // same place, size and length as now
  auto entries = Plan();
  sim::ClearJournal(root_.dir());
  ASSERT_EQ(UPDTDoPatch(entries.data(), Count(entries)), 0);
  int registrations = 0;
  for (const auto& line : sim::Journal(root_.dir()))
    if (line.find("MEMSETFISENTRY") != std::string::npos) {
      ++registrations;
      // The one registration expected must name zImage.
      EXPECT_NE(line.find("[zImage]"), std::string::npos) << line;
    }
  EXPECT_EQ(registrations, 1);
  // The ramdisk is still written even though its entry is not sent again.
  EXPECT_TRUE(Touched(2));  // the ramdisk itself was written
}

TEST_F(WriteTest, ProgressForAFourAndATwoMegabyteImage) {
  SetUpWith(sim::DefaultLayout(), kPatchDir);  // zImage 5 MiB, rd.gz 10 MiB
  PutFile("zImage", Image(4 << 20, 'k'));
  PutFile("rd.bin", Image(2 << 20, 'r'));
  auto entries = Plan();
  ASSERT_EQ(UPDTDoPatch(entries.data(), Count(entries)), 0);
  // 6 MiB of images count 12 MiB in total: each image is counted twice, once for the write and
  // once for the read-back.
  EXPECT_EQ(gFlashBytesTotal, 12 << 20);
  // The expected values fit 40 points from 60 to 100 spread over the 12 MiB. For example, the 4
  // MiB zImage write moves progress by 40 * 4/12, from 60 to 73.
  EXPECT_EQ(ProgressBefore("Try to Erase MTD Partition(/dev/mtd1), [0/3]"), 60);
  EXPECT_EQ(ProgressBefore("Try to Verify MTD Partition(/dev/mtd1), [0/3]"), 73);
  EXPECT_EQ(ProgressBefore("Finish updating [zImage]"), 86);
  EXPECT_EQ(ProgressBefore("Try to Verify MTD Partition(/dev/mtd2), [0/3]"), 93);
  EXPECT_EQ(ProgressBefore("Finish updating [rd.gz]"), 100);
  const auto& values = ProgressValues();
  // Progress values must never go down.
  EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
}

TEST_F(WriteTest, CorruptReadBackIsRetriedFromTheErase) {
  const std::string kernel = Image(5 * kBlock, 'k');
  PutFile("zImage", kernel);
  auto entries = Plan();
  // The fault corrupts what is read back from mtd1. The expectations require exactly one retry,
  // starting again from the erase, and then success.
  sim::AddFault(root_.dir(), "corrupt mtd1 8200");
  ASSERT_EQ(UPDTDoPatch(entries.data(), Count(entries)), 0);
  EXPECT_TRUE(log_.Contains("(UPDTVerifyFile) compare file [" + patch_ + "/zImage] vs [/dev/mtd1] error at offset 0x8192"));
  EXPECT_TRUE(log_.Contains("(UPDTDoPatch) Try to Erase MTD Partition(/dev/mtd1), [1/3]..."));
  EXPECT_FALSE(log_.Contains("[2/3]"));
  // After the retry, the partition holds the kernel.
  EXPECT_EQ(Partition(1).substr(0, kernel.size()), kernel);
  // The retry starts the partition's progress again.
  EXPECT_EQ(ProgressBefore("Try to Erase MTD Partition(/dev/mtd1), [1/3]"), 60);
}

// A 10-block zImage forces a resize that moves rd.gz. The backup is taken before the write so that
// the roll-back has the old partitions.
TEST_F(WriteTest, ThreeFailuresThenRollBackRestoreTheExactOldFlash) {
  PutFile("zImage", Image(10 * kBlock, 'k'));  // resized: rd.gz moves too
  PutFile("rd.bin", Image(3 * kBlock, 'r'));
  const std::string before = Chip();
  const auto fis = Fis();
  sim::BoardInfo board_before;
  ASSERT_TRUE(sim::ReadBoard(root_.dir(), &board_before));
  auto entries = Plan();
  ASSERT_EQ(UPDTBackupOldPartition(entries.data(), Count(entries)), 0);
  // This fault makes every write attempt on mtd2 fail, so all three attempts fail after zImage has
  // already been written and registered.
  sim::AddFault(root_.dir(), "write mtd2 1 3");

  ASSERT_EQ(UPDTDoPatch(entries.data(), Count(entries)), -1);
  EXPECT_TRUE(log_.Contains("(UPDTDoPatch) Try to Update [/dev/mtd2] 3 counts failed ..."));
  EXPECT_TRUE(log_.Contains("(UPDTCopyFile) write file [/dev/mtd2] error: (5) Input/output error."));
  ASSERT_NE(Chip(), before);  // zImage was written and registered

  // The roll-back must restore every chip byte, the directory, and each board partition's offset
  // and size.
  ASSERT_EQ(UPDTRollBack(entries.data(), Count(entries)), 0);
  EXPECT_EQ(Chip(), before);
  EXPECT_EQ(Fis(), fis);
  sim::BoardInfo board_after;
  ASSERT_TRUE(sim::ReadBoard(root_.dir(), &board_after));
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(board_after.parts[i].offset, board_before.parts[i].offset) << i;
    EXPECT_EQ(board_after.parts[i].size, board_before.parts[i].size) << i;
  }
  for (const char* part : {"RedBoot", "vendor", "RedBoot Config", "FIS Directory"})
    EXPECT_TRUE(log_.Contains(std::string("UPDTRollBack: skip recoverying [") + part + "]")) << part;
}

// One way a write is made to fail. after_plan changes the package after planning, fault is passed
// to the simulator, and erases_of_failed counts the failing partition's erases.
struct FailureCase {
  const char* name;
  std::string kernel;   // zImage content ("-" for none)
  std::string ramdisk;  // rd.bin content ("-" for none)
  void (*after_plan)(const std::string& patch);
  const char* fault;
  std::vector<std::string> messages;
  int erases_of_failed;  // erases of the failing partition
  const char* failed;    // "mtd1" or "mtd2"
  // Only ResizedRowWithoutImage sets this.
  bool spare_ramdisk = false;  // rd.gz holds one block of data, so it has blocks to give
};

void NoChange(const std::string&) {}
void RemoveKernel(const std::string& patch) { unlink((patch + "/zImage").c_str()); }
// Replaces the image with a FIFO of the same name, so a file still exists but is not the one that
// was planned.
void KernelBecomesFifo(const std::string& patch) {
  unlink((patch + "/zImage").c_str());
  mkfifo((patch + "/zImage").c_str(), 0644);
}
// Rewrites zImage with a different size from the one the plan measured.
void GrowKernel(const std::string& patch) {
  testsupport::WriteFile(patch + "/zImage", Image(3 * kBlock + 10, 'k'));
}

class WriteFailureTest : public WriteTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(WriteFailureTest, StopsWithItsMessage) {
  const auto& c = GetParam();
  // With rd.gz holding only one block of data, it has blocks to spare and the resize can take
  // them.
  if (c.spare_ramdisk) {
    sim::ChipLayout layout = SmallLayout();
    layout.parts[2].data.resize(kBlock);
    SetUpWith(layout, kPatchDir);
  }
  if (c.kernel != "-") PutFile("zImage", c.kernel);
  if (c.ramdisk != "-") PutFile("rd.bin", c.ramdisk);
  const std::string before = Chip();
  auto entries = Plan();
  // Runs after Plan, so the plan recorded the original file.
  c.after_plan(patch_);
  if (c.fault) sim::AddFault(root_.dir(), c.fault);
  sim::ClearJournal(root_.dir());
  ASSERT_EQ(UPDTDoPatch(entries.data(), Count(entries)), -1);
  for (const auto& m : c.messages) EXPECT_TRUE(log_.Contains(m)) << m;
  int erases = 0;
  for (const auto& line : sim::Journal(root_.dir()))
    if (line.rfind(std::string(c.failed) + " MEMERASE", 0) == 0) ++erases;
  EXPECT_EQ(erases, c.erases_of_failed);
  // Partitions the plan did not mark keep every byte.
  const std::string now = Chip();
  EXPECT_EQ(now.substr(0, 2 * kBlock), before.substr(0, 2 * kBlock));
  EXPECT_EQ(now.substr(18 * kBlock, 3 * kBlock), before.substr(18 * kBlock, 3 * kBlock));
  // Rows 0, 3 and 4 must not be touched by any failing write.
  for (int untouched : {0, 3, 4}) EXPECT_FALSE(Touched(untouched)) << untouched;
}

// The expected erase counts: 3 for an empty image that is tried three times; 0 when the image
// changed before the write or the geometry change fails; 1 when registration fails, because it is
// not retried.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteFailureTest,
    ::testing::Values(
        FailureCase{"EmptyImage", "", "-", NoChange, nullptr,
                    {"(UPDTDoPatch) Try to Update [/dev/mtd1] 3 counts failed ..."}, 3, "mtd1"},
        // An image that is no longer the file the plan measured is refused before any erase.
        FailureCase{"ImageVanished", Image(kBlock, 'k'), "-", RemoveKernel, nullptr,
                    {"/zImage] is no longer the file of the plan"}, 0, "mtd1"},
        FailureCase{"ImageChangedSize", Image(kBlock, 'k'), "-", GrowKernel, nullptr,
                    {"/zImage] is no longer the file of the plan"}, 0, "mtd1"},
        FailureCase{"ImageReplacedByAFifo", Image(kBlock, 'k'), "-", KernelBecomesFifo, nullptr,
                    {"/zImage] is no longer the file of the plan"}, 0, "mtd1"},
        // The resize moves rd.gz, but the package has no rd.bin for it.
        FailureCase{"ResizedRowWithoutImage", Image(10 * kBlock, 'k'), "-", NoChange, nullptr,
                    {"/rd.bin] is no longer the file of the plan"}, 0, "mtd2", true},
        FailureCase{"RegistrationIsNotRetried", Image(kBlock, 'k'), "-", NoChange, "ioctl MEMSETFISENTRY 1",
                    {"UPDTDoPatch: KIVOMTDModifyFISEntry() fail"}, 1, "mtd1"},
        FailureCase{"GeometryIsNotRetried", Image(kBlock, 'k'), "-", NoChange, "ioctl MEMSETPARTSIZE 1",
                    {"UPDTDoPatch: KIVOMTDModifyPartitionSize() fail"}, 0, "mtd1"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each of the six partitions is saved as "b@ckup/mtd_<FIS name>" in the patch folder. Progress
// goes from 30 to 55 in steps of 5, and each dd command quotes its paths.
TEST_F(WriteTest, BackupHoldsEveryPartitionUnderItsFisName) {
  auto entries = ReadDirectory();
  ASSERT_EQ(UPDTBackupOldPartition(entries.data(), Count(entries)), 0);
  const char* names[] = {"RedBoot", "zImage", "rd.gz", "vendor", "RedBoot Config", "FIS Directory"};
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(testsupport::ReadFile(patch_ + "/b@ckup/mtd_" + names[i]), Partition(i)) << names[i];
  EXPECT_EQ(ProgressValues(), (std::vector<int>{30, 35, 40, 45, 50, 55}));
  EXPECT_TRUE(log_.Contains("/bin/dd if=\"" + root_.Path("/dev/mtd4") + "\" of=\"" + patch_ +
                            "/b@ckup/mtd_RedBoot Config\" bs=16384"));
}

TEST_F(WriteTest, BackupRefusesAnEntryWithoutADevice) {
  sim::ChipLayout layout = SmallLayout();
  auto records = sim::LayoutFis(layout);
  // An all-zero kivocfg entry inserted as the fourth record has no device, so the backup fails.
  records.insert(records.begin() + 3, sim::FisRecord{"kivocfg", 0, 0, 0, 0, 0});
  for (const auto& r : records) layout.fis_image += sim::EncodeFisRecord(r);
  SetUpWith(layout, kPatchDir);
  auto entries = ReadDirectory();
  EXPECT_EQ(UPDTBackupOldPartition(entries.data(), Count(entries)), -1);
  EXPECT_TRUE(log_.Contains("SzUPDTGetDeviceByName("));
  EXPECT_TRUE(log_.Contains("): unknown partition name [kivocfg]"));
  EXPECT_TRUE(log_.Contains("): fail to get device path"));
}

// A package folder whose name holds a blank, quotes and a command substitution stays one
// argument in every command of the backup and the roll-back.
TEST_F(WriteTest, OddPatchFolderNameNeverChangesACommand) {
  // The backup, the write and the roll-back must all succeed with this folder name and leave the
  // chip as it was.
  SetUpWith(SmallLayout(), "/volume1/my \"pkg\" it's $(touch pwned) `touch pwned2`");
  PutFile("zImage", Image(2 * kBlock, 'k'));
  const std::string before = Chip();
  auto entries = Plan();
  ASSERT_EQ(UPDTBackupOldPartition(entries.data(), Count(entries)), 0);
  ASSERT_EQ(UPDTDoPatch(entries.data(), Count(entries)), 0);
  ASSERT_EQ(UPDTRollBack(entries.data(), Count(entries)), 0);
  EXPECT_EQ(Chip(), before);
  EXPECT_EQ(testsupport::ReadFile(patch_ + "/b@ckup/mtd_RedBoot Config"), Partition(4));
  // Neither substitution may create its file in the package folder, the old working directory or
  // /volume1.
  for (const char* stray : {"pwned", "pwned2"}) {
    EXPECT_FALSE(testsupport::FileExists(patch_ + "/" + stray));
    EXPECT_FALSE(testsupport::FileExists(old_cwd_ + "/" + stray));
    EXPECT_FALSE(testsupport::FileExists(root_.Path("/volume1/") + stray));
  }
}

}  // namespace
}  // namespace flashtest
