// A sandbox appliance with a simulated chip and a patch folder, as the flash update sees it:
// flash layout selected, current directory and gUpdaterDir at the patch folder, progress values
// recorded (and copied into the log as "progress N", so their order against the log lines shows).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "flash/mtd.h"
#include "flash/patch_info.h"
#include "flash/write.h"
#include "boardsim/board_sim.h"
#include "platform/log.h"
#include "testsupport/sandbox.h"
#include "updater/globals.h"

namespace flashtest {

namespace sim = platform::boardsim;

inline std::vector<int>& ProgressValues() {
  static std::vector<int> values;
  return values;
}

inline void RecordProgress(char letter, int value) {
  if (letter == 'P') ProgressValues().push_back(value);
  platform::Log(LOG_DEBUG, "progress %c %d", letter, value);
}

// A small chip with 4 KiB blocks: RedBoot 2 blocks (locked), zImage 8, rd.gz 8, vendor 2,
// RedBoot Config 1, FIS Directory 1.
constexpr uint32_t kBlock = 0x1000;
inline sim::ChipLayout SmallLayout() {
  return sim::DefaultLayout(kBlock, {2 * kBlock, 8 * kBlock, 8 * kBlock, 2 * kBlock, kBlock, kBlock});
}

// Bytes that differ from every initial image (no 0xFF, so they show up when not written).
inline std::string Image(size_t size, char seed) {
  std::string out(size, '\0');
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>((static_cast<size_t>(static_cast<unsigned char>(seed)) + i * 7 + i / 251) % 251);
  return out;
}

class FlashFixture : public ::testing::Test {
 protected:
  static constexpr const char* kPatchDir = "/volume1/upd@te";

  void SetUp() override { SetUpWith(SmallLayout(), kPatchDir); }

  void SetUpWith(const sim::ChipLayout& layout, const std::string& patch_dir) {
    ASSERT_EQ(sim::CreateChip(root_.dir(), layout), "");
    layout_ = layout;
    patch_ = root_.Path(patch_dir);
    testsupport::MakeDirs(patch_);
    testsupport::MakeDirs(root_.Path("/tmp"));
    UPDTGlobalsReset();
    snprintf(gUpdaterDir, sizeof gUpdaterDir, "%s", patch_.c_str());
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    if (old_cwd_.empty()) old_cwd_ = cwd;
    ASSERT_EQ(chdir(patch_.c_str()), 0);
    UPDTSelectFlashLayout();
    gFlashBytesTotal = gFlashBytesDone = 0;
    ProgressValues().clear();
    UPDTFlashSetProgressSink(RecordProgress);
  }

  void TearDown() override {
    UPDTFlashSetProgressSink(nullptr);
    if (!old_cwd_.empty()) {
      EXPECT_EQ(chdir(old_cwd_.c_str()), 0);
    }
  }

  void PutFile(const std::string& name, const std::string& content) {
    testsupport::WriteFile(patch_ + "/" + name, content);
  }

  // The FIS directory as the update driver reads it: count, then copy.
  std::vector<FIS_ENTRY> ReadDirectory() {
    int used = 0;
    int count = KIVOMTDGetPartitionInfo(gszDevMtdPartition, nullptr, 0, &used);
    EXPECT_GT(count, 0);
    if (count <= 0) return {};
    std::vector<FIS_ENTRY> entries(static_cast<size_t>(count));
    EXPECT_EQ(KIVOMTDGetPartitionInfo(gszDevMtdPartition, entries.data(), used, &used), count);
    return entries;
  }

  std::string Partition(int index) { return sim::ReadPartition(root_.dir(), index); }
  std::vector<sim::FisRecord> Fis() { return sim::ReadFisDirectory(root_.dir()); }
  std::string Chip() { return sim::ReadChip(root_.dir()); }

  // True when the journal shows an erase or a write of the partition.
  bool Touched(int index) {
    std::string dev = "mtd" + std::to_string(index) + " ";
    for (const auto& line : sim::Journal(root_.dir()))
      if (line.rfind(dev + "MEMERASE", 0) == 0 || line.rfind(dev + "write", 0) == 0 ||
          line.rfind(dev + "MEMSETPARTSIZE", 0) == 0)
        return true;
    return false;
  }

  testsupport::SandboxRoot root_;
  testsupport::LogCapture log_;
  sim::ChipLayout layout_;
  std::string patch_;
  std::string old_cwd_;
};

}  // namespace flashtest
