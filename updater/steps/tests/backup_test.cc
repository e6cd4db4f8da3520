/*
 * Tests the backup migration steps on a sandbox root. The steps under test convert share lists in
 * backup task files into folder lists, set each LUN backup task's destination kind from the share
 * config, and mark backed-up sub-folders found in archive databases. Every test starts from a
 * share config with photo and backup shares under /volume1 and usbshare1 under /volumeUSB1. Each
 * test then writes its input files, runs a step and checks file contents, modes, leftover
 * temporary copies and log messages.
 */
#include "steps/backup.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "testsupport/sandbox.h"

namespace {

using testsupport::LogCapture;
using testsupport::SandboxRoot;

class BackupTest : public ::testing::Test {
 protected:
  // Files left beside `system_path` that begin with its name and a dot (temporary copies).
  int LeftBeside(const std::string& system_path) {
    const std::string path = root_.Path(system_path);
    const std::string folder = path.substr(0, path.rfind('/'));
    const std::string prefix = path.substr(path.rfind('/') + 1) + ".";
    // For "tasks.conf", any entry named "tasks.conf.something" counts; a nonzero result means a
    // temporary write was left behind.
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      count += entry.path().filename().string().rfind(prefix, 0) == 0 ? 1 : 0;
    return count;
  }

  void SetUp() override {
    testsupport::MakeDirs(root_.Path("/tmp"));
    root_.Write(paths::kShareConf,
                "[global]\n\tworkgroup=W\n"
                "[photo]\n\tpath=/volume1/photo\n"
                "[backup]\n\tpath=/volume1/backup\n"
                "[usbshare1]\n\tpath=/volumeUSB1/usbshare\n");
  }
  void MakeArchive(const std::string& destination, const std::vector<std::string>& rows) {
    // Lays out a task folder as the marking step expects it: an empty kivobkpinfo.db beside an
    // @app folder whose archive database has one share_archive_tb row per path.
    testsupport::MakeDirs(root_.Path(destination + "/@app"));
    root_.Write(destination + "/kivobkpinfo.db", "");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(root_.Path(destination + "/@app/_Kivo_NetShareArchive.db").c_str(), &db),
              SQLITE_OK);
    std::string sql = "create table share_archive_tb (path text, extra int);";
    // Rows are pasted into the SQL text, so test paths must contain no single quote.
    for (const std::string& row : rows) sql += "insert into share_archive_tb values ('" + row + "', 1);";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  SandboxRoot root_;
};

TEST_F(BackupTest, ShareListsBecomeFolderLists) {
  // task1 turns each share into "/share", joined by ':'. task2's empty list stays empty. task3
  // already has folders, so its share list is dropped.
  root_.Write(paths::kLocalBkpConf,
              "[task1]\n\tbkp_shares=\"photo,video\"\n\tname=\"a\"\n"
              "[task2]\n\tbkp_shares=\"\"\n"
              "[task3]\n\tbkp_folders=\"/keep\"\n\tbkp_shares=\"stale\"\n");
  root_.Write(paths::kNetBkpConf,
              "[n1]\n\tbkp_shares=\"music\"\n[n2]\n\tname=\"no list\"\n[n3]\n\tbkp_shares=\"x\"\n");
  root_.Write(paths::kNetBkpS3Conf, "[s]\n\tbkp_shares=\"y\"\n");
  LogCapture log;
  // -1 comes from a task in the net backup file, as the checks below show.
  EXPECT_EQ(UpdateBkpConf(), -1);
  EXPECT_EQ(root_.Read(paths::kLocalBkpConf),
            "[task1]\n\tbkp_folders=\"/photo:/video\"\n\tname=\"a\"\n"  // hash slot order
            "[task2]\n\tbkp_folders=\"\"\n"
            "[task3]\n\tbkp_folders=\"/keep\"\n");
  // The failing task stops the file; the one before it stays converted, the later files wait.
  EXPECT_EQ(root_.Read(paths::kNetBkpConf),
            "[n1]\n\tbkp_folders=\"/music\"\n[n2]\n\tname=\"no list\"\n[n3]\n\tbkp_shares=\"x\"\n");
  // The S3 file is untouched because processing stopped at the net file.
  EXPECT_EQ(root_.Read(paths::kNetBkpS3Conf), "[s]\n\tbkp_shares=\"y\"\n");
  EXPECT_TRUE(log.Contains("Fail to convert bkp_share to bkp_folder in /etc/kivonetbkp.conf"));
  EXPECT_TRUE(log.Contains("Failed to UpdateNetBkpConf"));
  // A list longer than the folder buffer is refused, not cut.
  root_.Write(paths::kLocalBkpConf,
              "[t]\n\tbkp_shares=\"" + std::string(3000, 'a') + std::string(700, ',') + "\"\n");
  EXPECT_EQ(UpdateBkpShareToFolder(paths::kLocalBkpConf), -1);
  // A task file that does not exist is not an error.
  EXPECT_EQ(UpdateBkpShareToFolder("/etc/missing.conf"), 0);
}

TEST_F(BackupTest, LunTasksGetTheirDestinationKind) {
  // The cases are: a share under /volumeUSB1, a local share named in upper case, an unknown share,
  // a numeric network kind, a path without '/', and a task already in text form.
  root_.Write(paths::kLunBkpTaskConf,
              "[usb]\n\tdest_type=0\n\tfull_path=usbshare1/lun\n"
              "[internal]\n\tdest_type=0\n\tfull_path=PHOTO/lun\n"
              "[gone]\n\tdest_type=0\n\tfull_path=nosuch/lun\n"
              "[net]\n\tdest_type=1\n"
              "[noslash]\n\tdest_type=0\n\tfull_path=photo\n"
              "[again]\n\tdest_type=network\n");
  // The mode is checked after the rewrite, which must keep 0600.
  chmod(root_.Path(paths::kLunBkpTaskConf).c_str(), 0600);  // it holds server passwords
  LogCapture log;
  ASSERT_EQ(UpdateLunBkpDestType(), 0);
#ifdef UPDATER_NO_BDB185
  // No share database on this build: no share can be looked up, so the tasks keep their values.
  const char* usb = "0";
  const char* internal = "0";
  const char* gone = "0";
#else
  const char* usb = "external";
  const char* internal = "internal";
  const char* gone = "external";  // the share no longer exists
#endif
  // Rewritten sections list full_path before dest_type; sections left alone keep their lines as
  // written.
  EXPECT_EQ(root_.Read(paths::kLunBkpTaskConf),
            std::string("[usb]\n\tfull_path=usbshare1/lun\n\tdest_type=") + usb + "\n" +
                "[internal]\n\tfull_path=PHOTO/lun\n\tdest_type=" + internal + "\n" +
                "[gone]\n\tfull_path=nosuch/lun\n\tdest_type=" + gone + "\n" +
                "[net]\n\tdest_type=network\n"
                "[noslash]\n\tdest_type=0\n\tfull_path=photo\n"
                "[again]\n\tdest_type=network\n");
  EXPECT_TRUE(log.Contains("unable to get share name"));
  EXPECT_TRUE(log.Contains("illegal value for dest_type"));
  // The rewrite left no temporary copy beside the file.
  EXPECT_EQ(LeftBeside(paths::kLunBkpTaskConf), 0);
  struct stat st {};
  ASSERT_EQ(stat(root_.Path(paths::kLunBkpTaskConf).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// Without any share database (none can be built: no smb.conf), a local task keeps its value
// instead of becoming "external"; a task file without tasks fails and leaves no copy behind.
TEST_F(BackupTest, LunTasksKeepTheirKindWithoutShareDatabase) {
  // Without the share config, no share database can be built.
  std::remove(root_.Path(paths::kShareConf).c_str());
  const std::string tasks = "[local]\n\tdest_type=0\n\tfull_path=photo/lun\n";
  root_.Write(paths::kLunBkpTaskConf, tasks);
  LogCapture log;
  ASSERT_EQ(UpdateLunBkpDestType(), 0);
  EXPECT_EQ(root_.Read(paths::kLunBkpTaskConf), tasks);
  EXPECT_TRUE(log.Contains("dest type of section \"local\" kept"));
  EXPECT_FALSE(log.Contains("assume share is external device"));

  // A file with no sections gives -1, stays unchanged and leaves no copy.
  root_.Write(paths::kLunBkpTaskConf, "no tasks here\n");
  EXPECT_EQ(UpdateLunBkpDestType(), -1);
  EXPECT_TRUE(log.Contains("failed to enum LUN backup task"));
  EXPECT_EQ(root_.Read(paths::kLunBkpTaskConf), "no tasks here\n");
  EXPECT_EQ(LeftBeside(paths::kLunBkpTaskConf), 0);
}

TEST_F(BackupTest, ArchiveDatabasesMarkBackedUpSubFolders) {
  // The rows cover a backed-up sub-folder, the share root, a path climbing out of the share, and a
  // folder missing from the backup.
  MakeArchive("/volume1/backup/task1", {"/volume1/photo/2020/trip", "/volume1/photo",
                                        "/volume1/photo/../../../../etc", "/volume1/photo/missing/dir"});
  testsupport::MakeDirs(root_.Path("/volume1/backup/task1/photo/2020/trip"));
  // "corrupt" holds 4096 bytes that are not an SQLite database; "plain" has neither file.
  testsupport::MakeDirs(root_.Path("/volume1/backup/corrupt/@app"));
  root_.Write("/volume1/backup/corrupt/kivobkpinfo.db", "");
  root_.Write("/volume1/backup/corrupt/@app/_Kivo_NetShareArchive.db", std::string(4096, 'x'));
  testsupport::MakeDirs(root_.Path("/volume1/backup/plain"));
  testsupport::MakeDirs(root_.Path("/volume1/photo"));
  // Planted by a user of the share: a linked folder on the way, and a marker that is a link.
  root_.Write("/outside/shadow", "secret\n");
  chmod(root_.Path("/outside/shadow").c_str(), 0600);
  testsupport::MakeDirs(root_.Path("/outside/x"));
  // A symlink inside the backup copy pointing outside it, and a marker path that is a symlink to a
  // 0600 file.
  ASSERT_EQ(symlink(root_.Path("/outside").c_str(), root_.Path("/volume1/backup/task1/photo/linked").c_str()), 0);
  testsupport::MakeDirs(root_.Path("/volume1/backup/task1/photo/2020/link"));
  ASSERT_EQ(symlink(root_.Path("/outside/shadow").c_str(),
                    root_.Path("/volume1/backup/task1/photo/2020/link/.MetaUpdate").c_str()), 0);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(root_.Path("/volume1/backup/task1/@app/_Kivo_NetShareArchive.db").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "insert into share_archive_tb values ('/volume1/photo/linked/x', 1);"
                             "insert into share_archive_tb values ('/volume1/photo/2020/link', 1);",
                         nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  LogCapture log;
  ASSERT_EQ(UpdateFolderBackupMeta(), 0);
  const std::string marker = root_.Path("/volume1/backup/task1/photo/2020/trip/.MetaUpdate");
  struct stat st;
  ASSERT_EQ(stat(marker.c_str(), &st), 0);
  // The marker is a new file with mode 0777.
  EXPECT_EQ(st.st_mode & 07777, 0777u);
  // The linked file keeps its mode and content, so the marker was not written through the link.
  ASSERT_EQ(stat(root_.Path("/outside/shadow").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(root_.Read("/outside/shadow"), "secret\n");
  EXPECT_FALSE(root_.Exists("/outside/x/.MetaUpdate"));
  ASSERT_EQ(lstat(root_.Path("/volume1/backup/task1/photo/2020/link/.MetaUpdate").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));  // the link was replaced by a marker of its own
  EXPECT_FALSE(root_.Exists("/volume1/backup/task1/photo/.MetaUpdate"));  // the share itself
  EXPECT_FALSE(root_.Exists("/etc/.MetaUpdate"));
  EXPECT_FALSE(root_.Exists("/volume1/backup/etc/.MetaUpdate"));
  EXPECT_TRUE(log.Contains("Fail to mark folder base backup"));
  EXPECT_TRUE(log.Contains("Fail to query archive database"));
  EXPECT_TRUE(log.Contains("Fail to check folder base backup"));
  // usbshare1's folder does not exist in the sandbox, so opening it is logged.
  EXPECT_TRUE(log.Contains("Fail to open folder (/volumeUSB1/usbshare)"));
}

TEST_F(BackupTest, LockedArchiveDatabaseIsLoggedAndSkipped) {
  MakeArchive("/volume1/backup/task1", {"/volume1/photo/2020/trip"});
  testsupport::MakeDirs(root_.Path("/volume1/backup/task1/photo/2020/trip"));
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(root_.Path("/volume1/backup/task1/@app/_Kivo_NetShareArchive.db").c_str(), &holder),
            SQLITE_OK);
  // An exclusive transaction on another connection blocks the step's reads; SQLite code 5 is
  // SQLITE_BUSY.
  ASSERT_EQ(sqlite3_exec(holder, "begin exclusive;", nullptr, nullptr, nullptr), SQLITE_OK);
  LogCapture log;
  // The step still returns 0 and writes no marker.
  EXPECT_EQ(UpdateFolderBackupMeta(), 0);
  EXPECT_TRUE(log.Contains("Fail to check folder base backup") || log.Contains("sqlite3_step: [5]"));
  EXPECT_FALSE(root_.Exists("/volume1/backup/task1/photo/2020/trip/.MetaUpdate"));
  sqlite3_exec(holder, "rollback;", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
}

}  // namespace
