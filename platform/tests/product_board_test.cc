// Without a simulated board (the board product), a sandbox's regular files are not devices and
// its overrides are not figures: nothing but the kernel answers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/vfs.h>

#include <cerrno>
#include <cstdint>

#include "platform/fsinfo.h"
#include "platform/mtd.h"
#include "platform/simulated_board.h"
#include "testsupport/sandbox.h"

namespace {

class NoSimulatedBoard : public ::testing::Test {
 protected:
  NoSimulatedBoard() : installed_(platform::InstalledSimulatedBoard()) {
    platform::InstallSimulatedBoard(nullptr);
  }
  ~NoSimulatedBoard() override { platform::InstallSimulatedBoard(installed_); }

  testsupport::SandboxRoot root_;

 private:
  platform::SimulatedBoard* installed_;
};

TEST_F(NoSimulatedBoard, RegularFileIsNoMtdDevice) {
  root_.Write("/.board/chip", std::string(4096, '\xFF'));
  root_.Write("/dev/mtd1", std::string(4096, '\xFF'));
  errno = 0;
  EXPECT_EQ(platform::MtdOpen("/dev/mtd1", O_RDWR), -1);
  EXPECT_EQ(errno, ENODEV);
}

TEST_F(NoSimulatedBoard, SandboxFiguresAreNotUsed) {
  root_.Write("/.board/statfs", "/ 4096 1 1 ef53\n");
  root_.Write("/.board/blockdev", "/dev/md0 12345\n");
  root_.Write("/dev/md0", "x");
  struct statfs st {};
  ASSERT_EQ(platform::StatFs("/", &st), 0);
  EXPECT_NE(st.f_blocks, 1u);
  uint64_t bytes = 0;
  EXPECT_EQ(platform::BlockDeviceSize("/dev/md0", &bytes), -2);  // a regular file has no size request
}

}  // namespace
