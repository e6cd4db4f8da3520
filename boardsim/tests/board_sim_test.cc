// The simulated board must hold the driver contract the flash update relies on, and the NOR
// rules of the real chip, so that a fault in the flash library shows here as it would on the board.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "boardsim/board_sim.h"
#include "platform/mtd.h"
#include "platform/root.h"
#include "testsupport/sandbox.h"

namespace {

namespace sim = platform::boardsim;
using testsupport::ReadFile;
using testsupport::WriteFile;

constexpr uint32_t kBlock = 0x1000;

// A small chip: RedBoot 2 blocks (locked), zImage 4, rd.gz 4, vendor 1, RedBoot Config 1, FIS 1.
sim::ChipLayout SmallLayout() {
  return sim::DefaultLayout(kBlock, {2 * kBlock, 4 * kBlock, 4 * kBlock, kBlock, kBlock, kBlock});
}

class BoardTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(sim::CreateChip(root_.dir(), SmallLayout()), ""); }

  // Opens /dev/mtdN through the platform layer; the test fails when it cannot.
  int Open(int index, int flags) {
    std::string dev = "/dev/mtd" + std::to_string(index);
    int fd = platform::MtdOpen(dev.c_str(), flags);
    EXPECT_GE(fd, 0) << dev << ": " << strerror(errno);
    return fd;
  }
  int Ioctl(int index, uint32_t request, void* arg) {
    int fd = Open(index, O_RDWR);
    int rc = platform::MtdIoctl(fd, request, arg);
    int saved = errno;
    platform::MtdClose(fd);
    errno = saved;
    return rc;
  }
  int Erase(int index, uint32_t start, uint32_t length) {
    erase_info_user range{start, length};
    return Ioctl(index, platform::kMemErase, &range);
  }
  ssize_t WriteAt0(int index, const std::string& data) {
    int fd = Open(index, O_WRONLY);
    ssize_t n = platform::MtdWrite(fd, data.data(), data.size());
    int saved = errno;
    platform::MtdClose(fd);
    errno = saved;
    return n;
  }
  std::string ReadAll(int index) {
    int fd = Open(index, O_RDONLY);
    std::string out;
    char buf[1000];
    ssize_t n;
    while ((n = platform::MtdRead(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    platform::MtdClose(fd);
    return out;
  }
  std::string Node(int index) { return ReadFile(root_.Path("/dev/mtd" + std::to_string(index))); }

  testsupport::SandboxRoot root_;
};

TEST_F(BoardTest, NewChipHasItsDirectoryAndNodesShowThePartitions) {
  sim::ChipLayout layout = SmallLayout();
  bool terminated = false;
  EXPECT_EQ(sim::ReadFisDirectory(root_.dir(), &terminated), sim::LayoutFis(layout));
  EXPECT_TRUE(terminated);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(Node(i), sim::ReadPartition(root_.dir(), i)) << i;
    EXPECT_EQ(ReadAll(i), Node(i)) << i;
  }
  EXPECT_EQ(Node(1).substr(0, layout.parts[1].data.size()), layout.parts[1].data);

  mtd_info_user info{};
  ASSERT_EQ(Ioctl(2, platform::kMemGetInfo, &info), 0);
  EXPECT_EQ(info.size, 4 * kBlock);
  EXPECT_EQ(info.erasesize, kBlock);
}

TEST_F(BoardTest, NorRules) {
  // Erase sets whole blocks to 0xFF and must be block aligned.
  EXPECT_EQ(Erase(1, 0, 4 * kBlock), 0);
  EXPECT_EQ(ReadAll(1), std::string(4 * kBlock, '\xFF'));
  EXPECT_EQ(Erase(1, 0, kBlock / 2), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(Erase(1, kBlock, 4 * kBlock), -1);  // past the partition's end
  EXPECT_EQ(errno, EINVAL);

  // A write clears bits only: writing over written data ANDs it.
  ASSERT_EQ(WriteAt0(1, "\x0F\xF0"), 2);
  ASSERT_EQ(WriteAt0(1, "\xF0\xF0"), 2);
  EXPECT_EQ(ReadAll(1).substr(0, 3), std::string("\x00\xF0\xFF", 3));
  EXPECT_EQ(Node(1).substr(0, 3), std::string("\x00\xF0\xFF", 3));

  // Locked blocks (RedBoot) refuse erase and write until unlocked.
  EXPECT_EQ(Erase(0, 0, 2 * kBlock), -1);
  EXPECT_EQ(errno, EROFS);
  EXPECT_EQ(WriteAt0(0, "x"), -1);
  EXPECT_EQ(errno, EROFS);
  erase_info_user all{0, 2 * kBlock};
  ASSERT_EQ(Ioctl(0, platform::kMemUnlock, &all), 0);
  EXPECT_EQ(Erase(0, 0, 2 * kBlock), 0);

  // Writes stop at the partition's end.
  int fd = Open(4, O_WRONLY);
  std::string big(kBlock + 10, '\0');
  EXPECT_EQ(platform::MtdWrite(fd, big.data(), big.size()), static_cast<ssize_t>(kBlock));
  EXPECT_EQ(platform::MtdWrite(fd, big.data(), 1), -1);
  EXPECT_EQ(errno, ENOSPC);
  platform::MtdClose(fd);
  EXPECT_EQ(ReadAll(3), sim::ReadPartition(root_.dir(), 3));  // the neighbour is untouched
}

TEST_F(BoardTest, SetPartSizeMovesTheWindowAndItsNode) {
  auto fis = sim::LayoutFis(SmallLayout());
  std::string chip = sim::ReadChip(root_.dir());
  // rd.gz gives its first two blocks away: it now starts 2 blocks later and is 2 blocks smaller.
  MtdPartGeometry geometry{fis[2].flash_base + 2 * kBlock, 2 * kBlock};
  ASSERT_EQ(Ioctl(2, platform::kMemSetPartSize, &geometry), 0);
  std::string expected = chip.substr(2 * kBlock + 4 * kBlock + 2 * kBlock, 2 * kBlock);
  EXPECT_EQ(ReadAll(2), expected);
  EXPECT_EQ(Node(2), expected);

  struct Bad {
    uint32_t offset, size;
  } bad[] = {{fis[2].flash_base + 1, kBlock},           // not block aligned
             {fis[2].flash_base, kBlock + 1},           // size not whole blocks
             {static_cast<uint32_t>(SmallLayout().base - kBlock), kBlock},  // before the chip
             {fis[5].flash_base, 2 * kBlock}};          // past its end
  for (const auto& b : bad) {
    MtdPartGeometry g{b.offset, b.size};
    EXPECT_EQ(Ioctl(2, platform::kMemSetPartSize, &g), -1) << std::hex << b.offset << " " << b.size;
    EXPECT_EQ(errno, EINVAL);
  }
}

TEST_F(BoardTest, SetFisEntryRewritesTheNamedEntryOnly) {
  auto before = sim::ReadFisDirectory(root_.dir());
  MtdFisEntry entry{};
  strcpy(entry.name, "rd.gz");
  entry.flash_base = 0x12345000;
  entry.size = 0x3000;
  entry.data_length = 0x2222;
  ASSERT_EQ(Ioctl(5, platform::kMemSetFisEntry, &entry), 0);
  auto after = sim::ReadFisDirectory(root_.dir());
  before[2].flash_base = 0x12345000;
  before[2].size = 0x3000;
  before[2].data_length = 0x2222;
  EXPECT_EQ(after, before);

  strcpy(entry.name, "rd");
  EXPECT_EQ(Ioctl(5, platform::kMemSetFisEntry, &entry), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(BoardTest, WhatDdWritesToANodeIsProgrammedWithNorRules) {
  ASSERT_EQ(Erase(2, 0, kBlock), 0);
  std::string node = root_.Path("/dev/mtd2");
  // As dd does: truncate and write.
  std::string image(kBlock, 'A');
  image += std::string(3 * kBlock, '\x00');
  WriteFile(node, image);
  std::string got = ReadAll(2);
  EXPECT_EQ(got.substr(0, kBlock), std::string(kBlock, 'A'));       // erased block: as written
  EXPECT_EQ(got.substr(kBlock), std::string(3 * kBlock, '\x00'));   // cleared bits only
  EXPECT_EQ(Node(2), got);
  struct stat st {};
  ASSERT_EQ(stat(node.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 4 * kBlock);
}

struct FaultCase {
  const char* name;
  const char* fault;
  int erase_fails_at;   // 1-based erase of mtd1 that fails (0: none of the three)
  int write_fails_at;
  int read_fails_at;
};

class FaultTest : public BoardTest, public ::testing::WithParamInterface<FaultCase> {};

// Three rounds of erase, write and read-back on mtd1: each fault hits its round only.
TEST_P(FaultTest, HitsTheNthOperationOnce) {
  const auto& c = GetParam();
  sim::AddFault(root_.dir(), c.fault);
  for (int round = 1; round <= 3; ++round) {
    EXPECT_EQ(Erase(1, 0, 4 * kBlock), round == c.erase_fails_at ? -1 : 0) << round;
    EXPECT_EQ(WriteAt0(1, "data"), round == c.write_fails_at ? -1 : 4) << round;
    int fd = Open(1, O_RDONLY);
    char buf[4];
    EXPECT_EQ(platform::MtdRead(fd, buf, 4), round == c.read_fails_at ? -1 : 4) << round;
    platform::MtdClose(fd);
  }
  EXPECT_EQ(ReadFile(root_.Path("/.board/faults")), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, FaultTest,
                         ::testing::Values(FaultCase{"SecondErase", "erase mtd1 2", 2, 0, 0},
                                           FaultCase{"FirstWrite", "write mtd1 1", 0, 1, 0},
                                           FaultCase{"ThirdRead", "read mtd1 3", 0, 0, 3},
                                           FaultCase{"EraseRequestOnAnyDevice", "ioctl MEMERASE 1", 1, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BoardTest, CorruptReadBackIsOneByteOfOnePass) {
  sim::AddFault(root_.dir(), "corrupt mtd1 8200");
  std::string good = sim::ReadPartition(root_.dir(), 1);
  std::string first = ReadAll(1);
  ASSERT_EQ(first.size(), good.size());
  for (size_t i = 0; i < good.size(); ++i)
    if (i != 8200) {
      ASSERT_EQ(first[i], good[i]) << i;
    }
  EXPECT_EQ(static_cast<unsigned char>(first[8200]), static_cast<unsigned char>(good[8200] ^ 0xFF));
  EXPECT_EQ(ReadAll(1), good);
  EXPECT_EQ(Node(1), good);  // the chip itself is intact
}

TEST_F(BoardTest, Syscall405) {
  EXPECT_EQ(platform::MtdBufferRequest(1), 0);
  EXPECT_EQ(ReadFile(root_.Path("/.board/mtd_buffer")), "reserved\n");
  sim::AddFault(root_.dir(), "syscall405 12 0");
  EXPECT_EQ(platform::MtdBufferRequest(1), 0);
  EXPECT_EQ(platform::MtdBufferRequest(0), -1);
  EXPECT_EQ(errno, 12);

  testsupport::SandboxRoot bare;  // no chip: a kernel without the call
  EXPECT_EQ(platform::MtdBufferRequest(1), -1);
  EXPECT_EQ(errno, ENOSYS);
}

TEST_F(BoardTest, PowerCutKillsAtTheOffsetAndTheTableComesBackFromTheDirectory) {
  auto fis = sim::LayoutFis(SmallLayout());
  MtdPartGeometry grown{fis[1].flash_base, 6 * kBlock};  // zImage takes two blocks of rd.gz
  ASSERT_EQ(Ioctl(1, platform::kMemSetPartSize, &grown), 0);
  ASSERT_EQ(Erase(1, 0, 6 * kBlock), 0);
  sim::AddFault(root_.dir(), "powercut mtd1 5000");

  pid_t pid = fork();
  if (pid == 0) {
    int fd = platform::MtdOpen("/dev/mtd1", O_WRONLY);
    std::string data(kBlock * 2, 'Z');
    platform::MtdWrite(fd, data.data(), data.size());
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);

  std::string got = ReadAll(1);
  EXPECT_EQ(got.size(), 4 * kBlock);  // back to its FIS size
  EXPECT_EQ(got.substr(0, 5000), std::string(5000, 'Z'));
  EXPECT_EQ(got.substr(5000), std::string(4 * kBlock - 5000, '\xFF'));
  EXPECT_EQ(ReadFile(root_.Path("/.board/faults")), "");
}

}  // namespace
