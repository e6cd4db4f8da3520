/*
 * Checks mount-point enumeration with prefix and mode filters, volume path parsing, volume root
 * extraction, share volume paths and free space. The mount table and statfs table are read from a
 * sandbox root. The table tests walk arrays of cases and tag each failure with its path.
 */
#include "storage/volume.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corelib/nlibc_err.h"
#include "testsupport/sandbox.h"

namespace {

using testsupport::SandboxRoot;

constexpr char kMounts[] =
    "none / aufs rw,relatime 0 0\n"
    "/dev/md2 /volume1 ext4 rw,relatime 0 0\n"
    "/dev/md3 /volume2 ext4 ro,relatime 0 0\n"
    "/dev/sdq1 /volumeUSB1/usbshare vfat rw,relatime 0 0\n"
    "tmpfs /tmp tmpfs rw 0 0\n";

// Collects the enumerated mount points in order; a failed enumeration gives an empty vector.
std::vector<std::string> Enum(const FS_ENUM_FILTER* filter) {
  NLIBC_SZLIST* list = NLIBCSzListAlloc(1024);
  std::vector<std::string> out;
  if (fs_path_enum(filter, &list) == 0)
    for (int i = 0; i < list->count; ++i) out.emplace_back(NLIBCSzListGet(list, i));
  NLIBCSzListFree(list);
  return out;
}

TEST(FsPathEnum, FiltersByPrefixAndMode) {
  SandboxRoot box;
  box.Write("/proc/mounts", kMounts);
  using V = std::vector<std::string>;
  FS_ENUM_FILTER rw{"/volume", FS_MOUNT_RW}, any{"/volume", FS_MOUNT_ANY}, ro{"/volume", FS_MOUNT_RO},
      everyRo{nullptr, FS_MOUNT_RO};
  // The aufs root is never listed, and /tmp falls outside the prefix. With a NULL prefix, only the
  // ro line passes the ro filter, since tmpfs is mounted rw.
  EXPECT_EQ(Enum(&rw), (V{"/volume1", "/volumeUSB1/usbshare"}));
  EXPECT_EQ(Enum(&any), (V{"/volume1", "/volume2", "/volumeUSB1/usbshare"}));
  EXPECT_EQ(Enum(&ro), (V{"/volume2"}));
  EXPECT_EQ(Enum(&everyRo), (V{"/volume2"}));
  EXPECT_EQ(Enum(nullptr), (V{"/volume1", "/volume2", "/volumeUSB1/usbshare", "/tmp"}));
}

TEST(FsPathEnum, Failures) {
  SandboxRoot box;
  NLIBC_SZLIST* none = nullptr;
  // The list must already exist: a NULL list, or no list pointer at all, is refused.
  EXPECT_EQ(fs_path_enum(nullptr, &none), -1);
  EXPECT_EQ(fs_path_enum(nullptr, nullptr), -1);
  // A fresh sandbox has no mount table, so enumeration fails and yields nothing.
  EXPECT_TRUE(Enum(nullptr).empty());  // no mount table
}

struct ParseCase {
  const char* path;
  int result, number, kind;
};

TEST(VolumePathParse, Table) {
  // "/volume" alone counts as volume 0 because empty number text is accepted, while "/volume2abc"
  // and "/volumeXa" are refused. "/mnt/volume1" fails because the prefix must start the path.
  const ParseCase cases[] = {
      {"/volume2/abc", 1, 2, 1},        {"/volume1", 1, 1, 1},          {"/volume12/share", 1, 12, 1},
      {"/volume", 1, 0, 1},             {"/volume2abc", 0, 0, 0},       {"/volume1a", 0, 0, 0},
      {"/volumeX3", 1, 3, 2},           {"/volumeXa", 0, 0, 0},         {"/volumeUSB1/usbshare", 1, 1, 4},
      {"/volumeSATA2/satashare", 1, 2, 8}, {"/mnt/volume1", 0, 0, 0},
  };
  for (const auto& c : cases) {
    // -7 marks fields the parser did not set; they are checked only on success.
    VOLUME_NUM num{-7, -7};
    EXPECT_EQ(VolumePathParse(c.path, &num), c.result) << c.path;
    if (c.result == 1) {
      EXPECT_EQ(num.volNumber, c.number) << c.path;
      EXPECT_EQ(num.volKind, c.kind) << c.path;
    }
  }
  VOLUME_NUM num{};
  EXPECT_EQ(VolumePathParse(nullptr, &num), -1);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_BAD_PARAMETER);
}

struct RootCase {
  const char* path;
  const char* root;  // nullptr: no volume path
  int kind;
};

TEST(VolumeRootPathGet, Table) {
  // USB and SATA roots keep their share folder, which must be "usbshare" or "satashare",
  // optionally followed by two dash-separated numbers. "/volumeSATA" may also appear without a
  // volume number.
  const RootCase cases[] = {
      {"/volume1", "/volume1", 1},
      {"/volume3/photos/a.jpg", "/volume3", 1},
      {"/volumeX2/a", "/volumeX2", 2},
      {"/volumeUSB2/usbshare1-2/photos", "/volumeUSB2/usbshare1-2", 4},
      {"/volumeUSB1/usbshare/photos", "/volumeUSB1/usbshare", 4},
      {"/volumeUSB1/other/photos", nullptr, 0},
      {"/volumeSATA1/satashare2-1/x", "/volumeSATA1/satashare2-1", 8},
      {"/volumeSATA1/satashare/x", "/volumeSATA1/satashare", 8},
      {"/volumeSATA/satashare3-4/x", "/volumeSATA/satashare3-4", 8},
      {"/volumeSATA/satashare/x", "/volumeSATA/satashare", 8},
      {"/home/x", nullptr, 0},
  };
  for (const auto& c : cases) {
    VOLUME_PATH vol{};
    ASSERT_EQ(VolumeRootPathGet(c.path, &vol), c.root ? 0 : -1) << c.path;
    if (!c.root) continue;
    EXPECT_STREQ(vol.szRootPath, c.root) << c.path;
    EXPECT_EQ(vol.volKind, c.kind) << c.path;
  }
}

TEST(ShareVolPathGet, RootOrError) {
  testsupport::LogCapture log;
  char out[16];
  ASSERT_EQ(share_vol_path_get("/volumeUSB2/usbshare1-2/photos", out, sizeof out), 0);
  // The 23-character root is cut to 15 characters by the 16-byte buffer, and the call still
  // succeeds.
  EXPECT_STREQ(out, "/volumeUSB2/usb");  // cut to the buffer
  EXPECT_EQ(share_vol_path_get("/home/x", out, sizeof out), -1);
  EXPECT_EQ(NLIBCErrGet(), 0xBE00);
  EXPECT_EQ(share_vol_path_get("/volume1/x", out, 0), -1);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_BAD_PARAMETER);
  EXPECT_TRUE(log.Contains("Invaild Argument (0 < sizeVolPath)=[0]"));
}

TEST(FsGetFsAvailSize, BlockSizeTimesAvailableBlocks) {
  SandboxRoot box;
  testsupport::MakeDirs(box.Path("/volume1"));
  box.Write("/.board/statfs", "/volume1 4096 1000 300 ef53\n");
  // 4096-byte blocks times 300 available give 1228800; a path with no statfs entry, or a NULL
  // path, gives 0.
  EXPECT_EQ(fs_get_fs_avail_size("/volume1"), 4096u * 300u);
  EXPECT_EQ(fs_get_fs_avail_size("/volume9"), 0u);
  EXPECT_EQ(fs_get_fs_avail_size(nullptr), 0u);
}

}  // namespace
