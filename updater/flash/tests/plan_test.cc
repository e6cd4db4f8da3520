// The flash plan: which rows the package files and the bootloader rule mark for writing, the
// plan's refusals, and the resize step.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "flash/patch_info.h"
#include "flash/plan_check.h"
#include "flash_fixture.h"

namespace flashtest {
namespace {

// One row of the table: the package files to put in the patch folder, how the bootloader image and
// cksum behave, the rows expected to be marked for writing, and what UPDTInitPatchInfo must
// return.
struct PlanCase {
  const char* name;
  // The size is not used for RedBoot.msys, whose content is always as long as the flash's first
  // partition.
  std::vector<std::pair<std::string, uint32_t>> files;  // file name, size (0: the bootloader image)
  bool bootloader_matches;   // RedBoot.msys is the flash's bootloader
  bool cksum_silent;         // the sandbox's cksum prints nothing
  std::vector<int> written;  // rows marked for writing
  int result;
};

// Each PlanCase runs on the fixture's own layout, so every row's start and size can be compared
// with the directory records built from layout_.
class PlanTest : public FlashFixture, public ::testing::WithParamInterface<PlanCase> {};

TEST_P(PlanTest, MarksRows) {
  const auto& c = GetParam();
  // RedBoot.msys is given either the exact bytes of the flash's bootloader or a filler of the same
  // length, so the two cases differ only in content.
  for (const auto& [name, size] : c.files) {
    if (name == "RedBoot.msys")
      PutFile(name, c.bootloader_matches ? layout_.parts[0].data : Image(layout_.parts[0].data.size(), 'b'));
    else
      PutFile(name, Image(size, 'x'));
  }
  if (c.cksum_silent) {
    root_.Write("/usr/bin/cksum", "#!/bin/sh\nexit 0\n");
    chmod(root_.Path("/usr/bin/cksum").c_str(), 0755);
  }
  auto entries = ReadDirectory();
  auto fis = sim::LayoutFis(layout_);
  // ASSERT is used so rows are not checked after an unexpected result; for LargerThanFlash the
  // expected -1 still lets the loop check that the rows were filled in.
  ASSERT_EQ(UPDTInitPatchInfo(entries.data(), static_cast<int>(entries.size())), c.result);
  EXPECT_EQ(gEraseBlockSize, kBlock);
  // The six rows of the plan are checked one by one against the directory records in the same
  // order.
  for (int row = 0; row < 6; ++row) {
    const PatchInfo& r = gPatchInfo[row];
    bool written = std::find(c.written.begin(), c.written.end(), row) != c.written.end();
    SCOPED_TRACE(r.part);
    EXPECT_EQ(r.fneedupdate, written ? 1 : 0);
    // Start and size always come from the directory, and delta stays 0, because planning alone
    // never resizes.
    EXPECT_EQ(r.start, fis[static_cast<size_t>(row)].flash_base);
    EXPECT_EQ(r.size, fis[static_cast<size_t>(row)].size);
    EXPECT_EQ(r.delta, 0);
    if (written) {
      struct stat st {};
      ASSERT_EQ(stat(r.file, &st), 0);
      EXPECT_EQ(r.datalen, static_cast<uint32_t>(st.st_size));
      // Worked numbers: a zImage of 3 * kBlock + 1 bytes needs 4 blocks, so balance is the
      // partition's blocks minus 4. A 10-block zImage in a smaller partition gives a negative
      // balance.
      int32_t need = static_cast<int32_t>((st.st_size + kBlock - 1) / kBlock);
      EXPECT_EQ(r.balance, static_cast<int32_t>(r.size / kBlock) - need);
    } else {
      // A row with no package file keeps the directory's data length and logs that its file is not
      // included. RedBoot.msys is the exception, because it logs a skip instead.
      EXPECT_EQ(r.datalen, fis[static_cast<size_t>(row)].data_length);
      EXPECT_TRUE(log_.Contains("file [" + std::string(r.file) + "] not included in the patch package ") ||
                  std::string(r.file) == "RedBoot.msys");
    }
  }
  // The skip message must appear exactly when the bootloader matches or cksum is silent, and never
  // when the image differs.
  EXPECT_EQ(log_.Contains("Skipping RedBoot.msys due to the checksum matches"),
            c.bootloader_matches || c.cksum_silent);
  EXPECT_FALSE(root_.Exists("/tmp/imgbuff.tmp"));
}

// The test name suffix is the case's name field, so each case reports under its own name.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlanTest,
    ::testing::Values(
        PlanCase{"KernelAndRamdiskOnly", {{"zImage", 3 * kBlock + 1}, {"rd.bin", 2 * kBlock}}, false, false, {1, 2}, 0},
        PlanCase{"BootloaderUnchanged", {{"RedBoot.msys", 0}, {"zImage", kBlock}}, true, false, {1}, 0},
        PlanCase{"BootloaderChanged", {{"RedBoot.msys", 0}, {"zImage", kBlock}}, false, false, {0, 1}, 0},
        PlanCase{"NoChecksumKeepsBootloader", {{"RedBoot.msys", 0}}, false, true, {}, 0},
        // Too big for its partition: a negative balance, for the resize step to settle.
        PlanCase{"ImageLargerThanPartition", {{"zImage", 10 * kBlock}}, false, false, {1}, 0},
        // More blocks than the flash from the kernel to the directory holds.
        PlanCase{"LargerThanFlash", {{"zImage", 15 * kBlock}, {"rd.bin", 8 * kBlock}}, false, false, {1, 2}, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// rd.bin of 21 blocks is larger than the flash can hold; the log line reports the total in blocks.
TEST_F(FlashFixture, PlanTooLargeForFlashSaysSo) {
  PutFile("rd.bin", Image(21 * kBlock, 'r'));
  auto entries = ReadDirectory();
  EXPECT_EQ(UPDTInitPatchInfo(entries.data(), static_cast<int>(entries.size())), -1);
  EXPECT_TRUE(log_.Contains("): the binary size exceeds flash size limit(total = 21)"));
}

// One directory that lacks a single named entry, with the log messages expected when planning
// refuses it.
struct DirectoryCase {
  const char* name;
  const char* drop;       // the FIS entry left out of the directory
  std::vector<std::string> messages;
};

class PlanDirectoryTest : public FlashFixture, public ::testing::WithParamInterface<DirectoryCase> {};

// The directory image is rebuilt from SmallLayout's records with the dropped entry left out.
TEST_P(PlanDirectoryTest, RefusesADirectoryWithoutARowsEntry) {
  const auto& c = GetParam();
  PutFile("zImage", Image(kBlock, 'z'));
  sim::ChipLayout layout = SmallLayout();
  std::string image;
  for (const auto& r : sim::LayoutFis(layout))
    if (r.name != c.drop) image += sim::EncodeFisRecord(r);
  layout.fis_image = image;
  // The layout must be installed before ReadDirectory, so the entries read are the shortened
  // directory.
  SetUpWith(layout, kPatchDir);
  auto entries = ReadDirectory();
  sim::ClearJournal(root_.dir());
  EXPECT_EQ(UPDTInitPatchInfo(entries.data(), static_cast<int>(entries.size())), -1);
  for (const auto& m : c.messages) EXPECT_TRUE(log_.Contains(m)) << m;
  EXPECT_EQ(sim::Journal(root_.dir()).size(), 1u);  // MEMGETINFO of the directory's device only
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlanDirectoryTest,
    ::testing::Values(DirectoryCase{"NoVendor", "vendor", {"UPDTInitPatchInfo(", "): get idx of partition 3 [vendor] fail"}},
                      DirectoryCase{"NoDirectoryEntry",
                                    "FIS Directory",
                                    {"): ulAddrMtd7 = 0, ulAddrMtd0 = fffec000, ulSizeMtd7 = 0", "): flashsize == 0"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A directory that is sound as it stands but whose resize would grow zImage over the entry
// that follows it: the resized layout is refused, and the write step erases nothing.
TEST_F(FlashFixture, ResizedLayoutIsCheckedBeforeTheFirstErase) {
  // An extra one-block entry, kivocfg, takes the first block of rd.gz's old place. rd.gz then
  // starts one block later and is one block shorter.
  sim::ChipLayout layout = SmallLayout();
  auto records = sim::LayoutFis(layout);
  sim::FisRecord extra{"kivocfg", records[2].flash_base, 0, kBlock, 0, 0};
  records[2].flash_base += kBlock;
  records[2].size -= kBlock;
  records[2].data_length = kBlock;
  records.insert(records.begin() + 2, extra);
  for (const auto& r : records) layout.fis_image += sim::EncodeFisRecord(r);
  SetUpWith(layout, kPatchDir);
  // zImage then needs one block more than its partition has. Growing zImage by that block would
  // run into kivocfg, which now follows it.
  PutFile("zImage", Image(9 * kBlock, 'z'));  // one block more than zImage has
  auto entries = ReadDirectory();
  // Planning alone accepts this package; only the check of the resized layout refuses it.
  ASSERT_EQ(UPDTInitPatchInfo(entries.data(), static_cast<int>(entries.size())), 0);
  EXPECT_EQ(UPDTCheckFlashPlan(entries.data(), static_cast<int>(entries.size())), -1);
  EXPECT_TRUE(log_.Contains("): [zImage] ")) << testsupport::ReadFile(root_.Path("/log"));
  EXPECT_TRUE(log_.Contains(" overlaps [kivocfg] "));
  // The journal is cleared so that any erase issued by UPDTDoPatch would show up in the loop
  // below.
  sim::ClearJournal(root_.dir());
  EXPECT_EQ(UPDTDoPatch(entries.data(), static_cast<int>(entries.size())), -1);
  for (const auto& line : sim::Journal(root_.dir())) EXPECT_EQ(line.find("MEMERASE"), std::string::npos) << line;
}

// Worked example with 4 KiB blocks: zImage is short by 2 blocks and takes them from rd.gz, whose 5
// spare blocks are more than RedBoot's 1.
TEST(ResizeTest, TakesBlocksFromTheLargestBalance) {
  UPDTSelectFlashLayout();
  gEraseBlockSize = 0x1000;
  // RedBoot 1 spare block, zImage 2 short, rd.gz 5 spare; fixed partitions have more but never give.
  const uint32_t base = 0xFFF00000;
  struct {
    uint32_t start, size;
    int32_t balance;
    int32_t need;
  } rows[] = {{base, 0x2000, 1, 0}, {base + 0x2000, 0x8000, -2, 1}, {base + 0xA000, 0x8000, 5, 1},
              {base + 0x12000, 0x2000, 9, 0}, {base + 0x14000, 0x1000, 9, 0}, {base + 0x15000, 0x1000, 9, 0}};
  for (int i = 0; i < 6; ++i) {
    gPatchInfo[i].start = rows[i].start;
    gPatchInfo[i].size = rows[i].size;
    gPatchInfo[i].balance = rows[i].balance;
    gPatchInfo[i].fneedupdate = rows[i].need;
  }
  // The fixed rows keep their start, size and balance of 9, and each row keeps its write mark.
  ASSERT_EQ(ErrUPDTAdjustPartitionSize(gPatchInfo, gPatchInfoCount), 0);
  struct {
    uint32_t start, size;
    int32_t balance, delta, need;
  } want[] = {{base, 0x2000, 1, 0, 0},
              {base + 0x2000, 0xA000, 0, 2, 1},
              {base + 0xC000, 0x6000, 3, -2, 1},
              {base + 0x12000, 0x2000, 9, 0, 0},
              {base + 0x14000, 0x1000, 9, 0, 0},
              {base + 0x15000, 0x1000, 9, 0, 0}};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(gPatchInfo[i].part);
    EXPECT_EQ(gPatchInfo[i].start, want[i].start);
    EXPECT_EQ(gPatchInfo[i].size, want[i].size);
    EXPECT_EQ(gPatchInfo[i].balance, want[i].balance);
    EXPECT_EQ(gPatchInfo[i].delta, want[i].delta);
    EXPECT_EQ(gPatchInfo[i].fneedupdate, want[i].need);
  }
}

// zImage is short by 3 blocks, but rd.gz has only 1 to give and RedBoot none, so the resize fails
// after partly changing the rows.
TEST(ResizeTest, FailsWhenNoMovableRowHasBlocksToSpare) {
  testsupport::LogCapture log;
  UPDTSelectFlashLayout();
  gEraseBlockSize = 0x1000;
  int32_t balances[] = {0, -3, 1, 50, 50, 50};  // only vendor/config/directory could give
  for (int i = 0; i < 6; ++i) gPatchInfo[i].balance = balances[i];
  // The fixed rows' balances of 50 are not drawn on, as row 3's unchanged balance shows.
  EXPECT_EQ(ErrUPDTAdjustPartitionSize(gPatchInfo, gPatchInfoCount), -1);
  EXPECT_TRUE(log.Contains("ErrUPDTAdjustPartitionSize("));
  EXPECT_TRUE(log.Contains("): negative balance"));
  EXPECT_EQ(gPatchInfo[2].balance, 0);  // the one spare block was given before the failure
  EXPECT_EQ(gPatchInfo[3].balance, 50);
}

}  // namespace
}  // namespace flashtest
