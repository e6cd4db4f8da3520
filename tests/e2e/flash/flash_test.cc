// flashsim and the flash stage on sandbox chips, run unprivileged as the appliance's tools run:
// the chip seen through the device nodes by dd and cksum, a resize, a power cut and the roll-back
// of the run after it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include <sstream>
#include <string>
#include <vector>

#include "boardsim/board_sim.h"
#include "testsupport/run.h"
#include "testsupport/sandbox.h"

namespace {

namespace sim = platform::boardsim;
using testsupport::Program;
using testsupport::RunResult;

constexpr uint32_t kBlock = 0x10000;

std::string Bytes(size_t size, char seed) {
  std::string out(size, '\0');
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>((static_cast<size_t>(static_cast<unsigned char>(seed)) + i * 13 + i / 509) % 253);
  return out;
}

class FlashE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    patch_ = dir_ / "volume1/upd@te";
    testsupport::MakeDirs(patch_);
    testsupport::MakeDirs(dir_ / "tmp");
  }

  RunResult Flashsim(std::vector<std::string> args) {
    testsupport::GiveToNobody(dir_.path());
    args.insert(args.begin(), {Program("flashsim"), "--root", dir_.path()});
    testsupport::RunOptions options;
    options.env = {{"UPDATER_LOG", dir_ / "log"}};
    return testsupport::Run(args, options);
  }

  // A 64 KiB-block chip: RedBoot 2 blocks, zImage 16, rd.gz 16, vendor 2, config 1, directory 1.
  void CreateChip() {
    RunResult r = Flashsim({"create", "--erase-size", "64K", "--sizes", "128K,1M,1M,128K,64K,64K"});
    ASSERT_EQ(r.exit_code, 0) << r.output;
  }

  void Put(const std::string& name, const std::string& content) { testsupport::WriteFile(patch_ + "/" + name, content); }

  std::string Shell(const std::string& command) {
    testsupport::RunOptions options;
    options.cwd = dir_.path();
    RunResult r = testsupport::Run({"/bin/sh", "-c", command}, options);
    EXPECT_EQ(r.exit_code, 0) << command << ": " << r.output;
    return r.output;
  }

  testsupport::TempDir dir_;
  std::string patch_;
};

TEST_F(FlashE2E, CreatePrintAndReadThroughTheNodes) {
  CreateChip();
  RunResult print = Flashsim({"print"});
  ASSERT_EQ(print.exit_code, 0) << print.output;
  std::istringstream lines(print.output);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "FIS directory on /dev/mtd5: 6 entries");
  std::getline(lines, line);
  auto fis = sim::LayoutFis(sim::DefaultLayout(kBlock, {2 * kBlock, 16 * kBlock, 16 * kBlock, 2 * kBlock, kBlock, kBlock}));
  for (const auto& r : fis) {
    std::getline(lines, line);
    char expected[128];
    snprintf(expected, sizeof expected, "%-16s 0x%08X 0x%08X 0x%08X", r.name.c_str(), r.flash_base, r.size,
             r.data_length);
    EXPECT_EQ(line.substr(0, strlen(expected)), expected);
  }
  // dd and cksum see each partition as flashsim reads it.
  RunResult read = Flashsim({"read", "RedBoot Config", dir_ / "config.bin"});
  ASSERT_EQ(read.exit_code, 0) << read.output;
  EXPECT_EQ(testsupport::ReadFile(dir_ / "config.bin"), sim::ReadPartition(dir_.path(), 4));
  EXPECT_EQ(Shell("cksum < dev/mtd4"), Shell("cksum < config.bin"));
}

TEST_F(FlashE2E, UpdateResizesRunsTheScriptAndWritesTheBootloader) {
  CreateChip();
  const std::string kernel = Bytes(18 * kBlock + 100, 'k');  // 3 blocks more than zImage has
  const std::string ramdisk = Bytes(5 * kBlock, 'r');
  const std::string boot = Bytes(kBlock + 7, 'b');
  Put("zImage", kernel);
  Put("rd.bin", ramdisk);
  Put("RedBoot.msys", boot);
  Put("uboot_do_upd.sh", "echo ran > script.out\nexit 1\n");
  auto fis = sim::ReadFisDirectory(dir_.path());

  RunResult r = Flashsim({"update", patch_});
  ASSERT_EQ(r.exit_code, 0) << r.output << testsupport::ReadFile(dir_ / "log");
  EXPECT_EQ(testsupport::ReadFile(patch_ + "/script.out"), "ran\n");
  EXPECT_FALSE(testsupport::FileExists(patch_ + "/b@ckup"));

  auto after = sim::ReadFisDirectory(dir_.path());
  ASSERT_EQ(after.size(), 6u);
  EXPECT_EQ(after[0].data_length, boot.size());
  EXPECT_EQ(after[1].size, 19 * kBlock);
  EXPECT_EQ(after[1].data_length, kernel.size());
  EXPECT_EQ(after[2].flash_base, fis[2].flash_base + 3 * kBlock);
  EXPECT_EQ(after[2].size, 13 * kBlock);
  for (size_t i = 3; i < 6; ++i) EXPECT_EQ(after[i].flash_base, fis[i].flash_base) << i;
  EXPECT_EQ(sim::ReadPartition(dir_.path(), 0).substr(0, boot.size()), boot);
  // What the shell reads from the nodes is the new images.
  EXPECT_EQ(Shell("head -c " + std::to_string(kernel.size()) + " dev/mtd1 | cksum"),
            Shell("cksum < volume1/upd@te/zImage"));
  EXPECT_EQ(Shell("dd if=dev/mtd2 bs=" + std::to_string(ramdisk.size()) + " count=1 2>/dev/null | cksum"),
            Shell("cksum < volume1/upd@te/rd.bin"));
}

TEST_F(FlashE2E, PowerCutThenTheRerunRollsBackToWhatItFound) {
  CreateChip();
  const std::string kernel = Bytes(18 * kBlock, 'k');
  Put("zImage", kernel);
  Put("rd.bin", Bytes(5 * kBlock, 'r'));
  const auto fis = sim::ReadFisDirectory(dir_.path());
  const std::string vendor = sim::ReadPartition(dir_.path(), 3);

  // The power goes while zImage, already grown into rd.gz, is being written.
  sim::AddFault(dir_.path(), "powercut mtd1 300000");
  RunResult cut = Flashsim({"update", patch_});
  ASSERT_EQ(cut.exit_code, 128 + 9) << cut.output;
  // After the reboot: the directory was never changed, the partitions are laid out from it again.
  EXPECT_EQ(sim::ReadFisDirectory(dir_.path()), fis);
  sim::BoardInfo board;
  ASSERT_TRUE(sim::ReadBoard(dir_.path(), &board));
  EXPECT_EQ(board.parts[1].size, 16 * kBlock);
  const std::string mtd1 = sim::ReadPartition(dir_.path(), 1);
  EXPECT_EQ(mtd1.substr(0, 300000), kernel.substr(0, 300000));
  EXPECT_EQ(mtd1.substr(300000), std::string(16 * kBlock - 300000, '\xFF'));
  const std::string found = sim::ReadChip(dir_.path());

  // The rerun fails on rd.gz three times and rolls back to exactly what it found.
  sim::AddFault(dir_.path(), "write mtd2 1 3");
  RunResult rerun = Flashsim({"update", patch_});
  EXPECT_EQ(rerun.exit_code, 20) << rerun.output;
  EXPECT_EQ(sim::ReadChip(dir_.path()), found);
  EXPECT_EQ(sim::ReadFisDirectory(dir_.path()), fis);
  EXPECT_EQ(sim::ReadPartition(dir_.path(), 3), vendor);

  // And a third run completes the update.
  RunResult done = Flashsim({"update", patch_});
  ASSERT_EQ(done.exit_code, 0) << done.output;
  EXPECT_EQ(sim::ReadPartition(dir_.path(), 1).substr(0, kernel.size()), kernel);
  EXPECT_EQ(sim::ReadFisDirectory(dir_.path())[1].data_length, kernel.size());
}

}  // namespace
