/*
 * Checks FSInfoGetAll and FsInfoGet against a sandbox mount table and a statfs table. Each statfs
 * line gives the path, block size, total blocks, available blocks and a magic value. Sizes are the
 * block size times a block count, the mode comes from the mount options, and the file-system code
 * comes from the mount type.
 */
#include "storage/fs_info.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "testsupport/sandbox.h"

namespace {

using testsupport::SandboxRoot;

class FsInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    box_.Write("/proc/mounts",
               "none / aufs rw 0 0\n"
               "/dev/md2 /volume1 ext4 rw,relatime 0 0\n"
               "/dev/md3 /volume2 ext3 ro,relatime 0 0\n"
               "/dev/sdq1 /volumeUSB1/usbshare vfat rw 0 0\n"
               "/dev/md4 /volume4 btrfs rw 0 0\n");
    // /volume5 exists as a directory but has no mount line, so it yields a NULL slot rather than a
    // failure.
    for (const char* d : {"/volume1", "/volume2", "/volumeUSB1/usbshare", "/volume4", "/volume5"})
      testsupport::MakeDirs(box_.Path(d));
    box_.Write("/.board/statfs",
               "/volume1 4096 1000 300 12345678\n"  // ext4 by its type, whatever the magic
               "/volume2 1024 50 20 ef53\n"
               "/volumeUSB1/usbshare 512 8 4 4d44\n"
               "/volume4 4096 10 10 9123683e\n");
  }
  SandboxRoot box_;
};

TEST_F(FsInfoTest, OneSlotPerPathInInputOrder) {
  NLIBC_SZLIST* list = NLIBCSzListAlloc(512);
  for (const char* p : {"/volumeUSB1/usbshare", "/volume5", "/volume2", "/volume1", "/volume4"})
    NLIBCSzListPush(&list, p);
  FS_INFO** info = nullptr;
  // Five paths give three records: vfat is code 1, ext3 code 2 and ext4 code 3, and btrfs gets no
  // record.
  ASSERT_EQ(FSInfoGetAll(list, &info), 3);
  ASSERT_NE(info, nullptr);
  ASSERT_NE(info[0], nullptr);
  EXPECT_STREQ(info[0]->szDevice, "/dev/sdq1");
  EXPECT_EQ(info[0]->fsType, 1);
  // 4 available blocks of 512 bytes give 2048.
  EXPECT_EQ(info[0]->ullAvailSize, 512u * 4u);
  EXPECT_EQ(info[1], nullptr);  // not a mount point
  ASSERT_NE(info[2], nullptr);
  EXPECT_EQ(info[2]->mountMode, FS_INFO_MODE_RO);
  EXPECT_EQ(info[2]->fsType, 2);
  EXPECT_EQ(info[2]->ullTotalSize, 1024u * 50u);
  ASSERT_NE(info[3], nullptr);
  EXPECT_EQ(info[3]->fsType, 3);
  EXPECT_EQ(info[3]->mountMode, FS_INFO_MODE_RW);
  EXPECT_EQ(info[4], nullptr);  // a file system the appliance does not list
  for (int i = 0; i < 5; ++i) FsInfoFree(info[i]);
  std::free(info);
  NLIBCSzListFree(list);
}

TEST_F(FsInfoTest, FsInfoGet) {
  FS_INFO* info = nullptr;
  ASSERT_EQ(FsInfoGet("/volume1", &info), 1);
  ASSERT_NE(info, nullptr);
  EXPECT_STREQ(info->szMountPath, "/volume1");
  EXPECT_STREQ(info->szDevice, "/dev/md2");
  FsInfoFree(info);

  info = nullptr;
  EXPECT_EQ(FsInfoGet("/volume5", &info), 0);
  EXPECT_EQ(info, nullptr);

  // A sentinel pointer, never dereferenced, shows that failures leave *ppFSInfo as it was.
  FS_INFO* untouched = reinterpret_cast<FS_INFO*>(0x1);
  EXPECT_EQ(FsInfoGet(nullptr, &untouched), -1);
  box_.Write("/proc/mounts", "");
  // Removing the mount table makes the lookup itself fail, giving -1 rather than 0.
  std::remove(box_.Path("/proc/mounts").c_str());
  EXPECT_EQ(FsInfoGet("/volume1", &untouched), -1);
  EXPECT_EQ(untouched, reinterpret_cast<FS_INFO*>(0x1));
}

}  // namespace
