#include "steps/backup.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/paths.h"
#include "testsupport/sandbox.h"

namespace {

using testsupport::LogCapture;
using testsupport::SandboxRoot;

class BackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::MakeDirs(root_.Path("/tmp"));
    root_.Write(paths::kShareConf,
                "[global]\n\tworkgroup=W\n"
                "[photo]\n\tpath=/volume1/photo\n"
                "[backup]\n\tpath=/volume1/backup\n"
                "[usbshare1]\n\tpath=/volumeUSB1/usbshare\n");
  }
  void MakeArchive(const std::string& destination, const std::vector<std::string>& rows) {
    testsupport::MakeDirs(root_.Path(destination + "/@app"));
    root_.Write(destination + "/kivobkpinfo.db", "");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(root_.Path(destination + "/@app/_Kivo_NetShareArchive.db").c_str(), &db),
              SQLITE_OK);
    std::string sql = "create table share_archive_tb (path text, extra int);";
    for (const std::string& row : rows) sql += "insert into share_archive_tb values ('" + row + "', 1);";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  SandboxRoot root_;
};

TEST_F(BackupTest, ShareListsBecomeFolderLists) {
  root_.Write(paths::kLocalBkpConf,
              "[task1]\n\tbkp_shares=\"photo,video\"\n\tname=\"a\"\n"
              "[task2]\n\tbkp_shares=\"\"\n"
              "[task3]\n\tbkp_folders=\"/keep\"\n\tbkp_shares=\"stale\"\n");
  root_.Write(paths::kNetBkpConf,
              "[n1]\n\tbkp_shares=\"music\"\n[n2]\n\tname=\"no list\"\n[n3]\n\tbkp_shares=\"x\"\n");
  root_.Write(paths::kNetBkpS3Conf, "[s]\n\tbkp_shares=\"y\"\n");
  LogCapture log;
  EXPECT_EQ(UpdateBkpConf(), -1);
  EXPECT_EQ(root_.Read(paths::kLocalBkpConf),
            "[task1]\n\tbkp_folders=\"/photo:/video\"\n\tname=\"a\"\n"  // hash slot order
            "[task2]\n\tbkp_folders=\"\"\n"
            "[task3]\n\tbkp_folders=\"/keep\"\n");
  // The failing task stops the file; the one before it stays converted, the later files wait.
  EXPECT_EQ(root_.Read(paths::kNetBkpConf),
            "[n1]\n\tbkp_folders=\"/music\"\n[n2]\n\tname=\"no list\"\n[n3]\n\tbkp_shares=\"x\"\n");
  EXPECT_EQ(root_.Read(paths::kNetBkpS3Conf), "[s]\n\tbkp_shares=\"y\"\n");
  EXPECT_TRUE(log.Contains("Fail to convert bkp_share to bkp_folder in /etc/kivonetbkp.conf"));
  EXPECT_TRUE(log.Contains("Failed to UpdateNetBkpConf"));
  // A list longer than the folder buffer is refused, not cut.
  root_.Write(paths::kLocalBkpConf,
              "[t]\n\tbkp_shares=\"" + std::string(3000, 'a') + std::string(700, ',') + "\"\n");
  EXPECT_EQ(UpdateBkpShareToFolder(paths::kLocalBkpConf), -1);
  EXPECT_EQ(UpdateBkpShareToFolder("/etc/missing.conf"), 0);
}

TEST_F(BackupTest, LunTasksGetTheirDestinationKind) {
  root_.Write(paths::kLunBkpTaskConf,
              "[usb]\n\tdest_type=0\n\tfull_path=usbshare1/lun\n"
              "[internal]\n\tdest_type=0\n\tfull_path=PHOTO/lun\n"
              "[gone]\n\tdest_type=0\n\tfull_path=nosuch/lun\n"
              "[net]\n\tdest_type=1\n"
              "[noslash]\n\tdest_type=0\n\tfull_path=photo\n"
              "[again]\n\tdest_type=network\n");
  LogCapture log;
  ASSERT_EQ(UpdateLunBkpDestType(), 0);
  EXPECT_EQ(root_.Read(paths::kLunBkpTaskConf),
            "[usb]\n\tfull_path=usbshare1/lun\n\tdest_type=external\n"
            "[internal]\n\tfull_path=PHOTO/lun\n\tdest_type=internal\n"
            "[gone]\n\tfull_path=nosuch/lun\n\tdest_type=external\n"
            "[net]\n\tdest_type=network\n"
            "[noslash]\n\tdest_type=0\n\tfull_path=photo\n"
            "[again]\n\tdest_type=network\n");
  EXPECT_TRUE(log.Contains("unable to get share name"));
  EXPECT_TRUE(log.Contains("illegal value for dest_type"));
  EXPECT_FALSE(root_.Exists(paths::kLunBkpTaskConfTmp));
}

TEST_F(BackupTest, ArchiveDatabasesMarkBackedUpSubFolders) {
  MakeArchive("/volume1/backup/task1", {"/volume1/photo/2020/trip", "/volume1/photo",
                                        "/volume1/photo/../../../../etc", "/volume1/photo/missing/dir"});
  testsupport::MakeDirs(root_.Path("/volume1/backup/task1/photo/2020/trip"));
  testsupport::MakeDirs(root_.Path("/volume1/backup/corrupt/@app"));
  root_.Write("/volume1/backup/corrupt/kivobkpinfo.db", "");
  root_.Write("/volume1/backup/corrupt/@app/_Kivo_NetShareArchive.db", std::string(4096, 'x'));
  testsupport::MakeDirs(root_.Path("/volume1/backup/plain"));
  testsupport::MakeDirs(root_.Path("/volume1/photo"));
  LogCapture log;
  ASSERT_EQ(UpdateFolderBackupMeta(), 0);
  const std::string marker = root_.Path("/volume1/backup/task1/photo/2020/trip/.MetaUpdate");
  struct stat st;
  ASSERT_EQ(stat(marker.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0777u);
  EXPECT_FALSE(root_.Exists("/volume1/backup/task1/photo/.MetaUpdate"));  // the share itself
  EXPECT_FALSE(root_.Exists("/etc/.MetaUpdate"));
  EXPECT_FALSE(root_.Exists("/volume1/backup/etc/.MetaUpdate"));
  EXPECT_TRUE(log.Contains("Fail to mark folder base backup"));
  EXPECT_TRUE(log.Contains("Fail to query archive database"));
  EXPECT_TRUE(log.Contains("Fail to check folder base backup"));
  EXPECT_TRUE(log.Contains("Fail to open folder (/volumeUSB1/usbshare)"));
}

TEST_F(BackupTest, LockedArchiveDatabaseIsLoggedAndSkipped) {
  MakeArchive("/volume1/backup/task1", {"/volume1/photo/2020/trip"});
  testsupport::MakeDirs(root_.Path("/volume1/backup/task1/photo/2020/trip"));
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(root_.Path("/volume1/backup/task1/@app/_Kivo_NetShareArchive.db").c_str(), &holder),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "begin exclusive;", nullptr, nullptr, nullptr), SQLITE_OK);
  LogCapture log;
  EXPECT_EQ(UpdateFolderBackupMeta(), 0);
  EXPECT_TRUE(log.Contains("Fail to check folder base backup") || log.Contains("sqlite3_step: [5]"));
  EXPECT_FALSE(root_.Exists("/volume1/backup/task1/photo/2020/trip/.MetaUpdate"));
  sqlite3_exec(holder, "rollback;", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
}

}  // namespace
