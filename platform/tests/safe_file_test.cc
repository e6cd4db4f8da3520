/*
 * Checks the file functions against what can stand at a name before a write: nothing, a file,
 * another user's file, two kinds of link, a FIFO and a hard link. Each case checks that the file
 * outside stays byte for byte and that the name then holds a regular single-link file with the
 * written descriptor's inode. Other tests cover O_APPEND and O_TRUNC, refusals and their errno,
 * UniqueTemp, the walk beneath a base, EnsureOwnDir, CheckTrusted and ClearForRewrite.
 */
#include "platform/safe_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "testsupport/sandbox.h"

namespace {

using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

constexpr char kVictimText[] = "victim: must stay byte for byte\n";
// A uid other than the test's, for files and folders that must belong to someone else; chown to it
// needs root.
constexpr uid_t kOtherUser = 65533;

// What stands at the name before the system writes it.
enum class Planted { kNothing, kOwnFile, kForeignFile, kLinkToVictim, kDanglingLink, kFifo, kHardLink };

struct PlantCase {
  const char* name;
  Planted planted;
  bool same_file;  // the file found there is written in place, not replaced
};

class InPlaceTest : public ::testing::TestWithParam<PlantCase> {
 protected:
  // Plants `what` at `at`; false when the test cannot (a foreign owner needs root).
  bool Plant(Planted what, const std::string& at) {
    // Returns false only where planting fails, which for kForeignFile means not running as root;
    // the test then skips.
    switch (what) {
      case Planted::kNothing:
        return true;
      case Planted::kOwnFile:
        WriteFile(at, "old value and a longer tail");
        return true;
      case Planted::kForeignFile:
        WriteFile(at, "old value and a longer tail");
        return geteuid() == 0 && chown(at.c_str(), kOtherUser, kOtherUser) == 0;
      case Planted::kLinkToVictim:
        return symlink(victim_.c_str(), at.c_str()) == 0;
      case Planted::kDanglingLink:
        // A link to a name that does not exist yet, so a write through it would create nowhere_,
        // which is checked never to appear.
        return symlink(nowhere_.c_str(), at.c_str()) == 0;
      case Planted::kFifo:
        return mkfifo(at.c_str(), 0666) == 0;
      case Planted::kHardLink:
        // The hard link shares the outside file's inode, giving it st_nlink 2.
        return link(victim_.c_str(), at.c_str()) == 0;
    }
    return false;
  }

  TempDir outside_;
  TempDir folder_;
  // The outside file lives in a second temporary folder, reachable from folder_ only through a
  // planted link.
  std::string victim_ = outside_ / "victim";
  std::string nowhere_ = outside_ / "created-through-link";
};

TEST_P(InPlaceTest, WritesOnlyARegularFileOfItsOwn) {
  const PlantCase& c = GetParam();
  WriteFile(victim_, kVictimText);
  const std::string at = folder_ / "update.progress";
  if (!Plant(c.planted, at)) GTEST_SKIP() << "cannot plant here (needs root)";

  // Opened without O_TRUNC, so a file kept in place keeps the bytes after those written.
  int fd = platform::OpenInPlace(at, O_RDWR, 0644);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  // Five bytes go over the start: "old value and a longer tail" becomes "P:10:alue and a longer
  // tail" when kept, and a new file holds just "P:10:".
  ASSERT_EQ(write(fd, "P:10:", 5), 5);
  struct stat st {};
  ASSERT_EQ(fstat(fd, &st), 0);
  close(fd);

  EXPECT_EQ(ReadFile(victim_), kVictimText);
  EXPECT_FALSE(FileExists(nowhere_));
  struct stat after {};
  // The name must now hold a regular file with one link and the written descriptor's inode, so the
  // write went to the file at the name, not through it.
  ASSERT_EQ(lstat(at.c_str(), &after), 0);
  EXPECT_TRUE(S_ISREG(after.st_mode));
  EXPECT_EQ(after.st_nlink, 1u);
  EXPECT_EQ(after.st_ino, st.st_ino);
  // Written over the first bytes: a file kept in place keeps its tail.
  EXPECT_EQ(ReadFile(at), c.same_file ? "P:10:alue and a longer tail" : "P:10:");
}

// ForeignFile is kept in place because only the link count decides, not the owner; links, the FIFO
// and the hard link are replaced by a new file.
INSTANTIATE_TEST_SUITE_P(Planted, InPlaceTest,
                         ::testing::Values(PlantCase{"Nothing", Planted::kNothing, false},
                                           PlantCase{"OwnFile", Planted::kOwnFile, true},
                                           PlantCase{"ForeignFile", Planted::kForeignFile, true},
                                           PlantCase{"LinkToVictim", Planted::kLinkToVictim, false},
                                           PlantCase{"DanglingLink", Planted::kDanglingLink, false},
                                           PlantCase{"Fifo", Planted::kFifo, false},
                                           PlantCase{"HardLinkToVictim", Planted::kHardLink, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InPlace, TruncatesAndAppendsOnRequest) {
  TempDir dir;
  WriteFile(dir / "log", "old line\n");
  // O_APPEND passes through to the open; O_TRUNC below is applied with ftruncate after the checks.
  int fd = platform::OpenInPlace(dir / "log", O_WRONLY | O_APPEND, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "new\n", 4), 4);
  close(fd);
  EXPECT_EQ(ReadFile(dir / "log"), "old line\nnew\n");
  fd = platform::OpenInPlace(dir / "log", O_WRONLY | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(ReadFile(dir / "log"), "");
}

TEST(InPlace, RefusesAFolderOrADeviceAtTheName) {
  TempDir dir;
  mkdir((dir / "x").c_str(), 0755);
  EXPECT_EQ(platform::OpenInPlace(dir / "x", O_WRONLY, 0644), -1);
  EXPECT_EQ(errno, EISDIR);
  // Never removed: only root makes device nodes.
  EXPECT_EQ(platform::OpenInPlace("/dev/null", O_WRONLY, 0644), -1);
  EXPECT_EQ(errno, EPERM);
  struct stat st {};
  EXPECT_TRUE(stat("/dev/null", &st) == 0 && S_ISCHR(st.st_mode));
}

// The planted link stays when the folder does not let this user remove it; nothing is written.
TEST(InPlace, RefusesALinkItCannotRemove) {
  if (geteuid() == 0) GTEST_SKIP() << "root may remove anything";
  TempDir outside;
  TempDir dir;
  WriteFile(outside / "victim", kVictimText);
  ASSERT_EQ(symlink((outside / "victim").c_str(), (dir / "name").c_str()), 0);
  // A folder of mode 0555 forbids this user to unlink the link, so RemoveForeign fails and reports
  // ELOOP.
  chmod(dir.path().c_str(), 0555);
  EXPECT_EQ(platform::OpenInPlace(dir / "name", O_WRONLY, 0644), -1);
  EXPECT_EQ(errno, ELOOP);
  // Write permission is restored so the TempDir can be removed.
  chmod(dir.path().c_str(), 0755);
  EXPECT_EQ(ReadFile(outside / "victim"), kVictimText);
}

TEST(RegularForRead, RefusesLinksAndFifos) {
  TempDir dir;
  WriteFile(dir / "file", "x");
  ASSERT_EQ(symlink((dir / "file").c_str(), (dir / "link").c_str()), 0);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0666), 0);
  int fd = platform::OpenRegularForRead(dir / "file");
  EXPECT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(platform::OpenRegularForRead(dir / "link"), -1);
  EXPECT_EQ(platform::OpenRegularForRead(dir / "fifo"), -1);  // and does not block
}

TEST(UniqueTemp, UniqueNamesGoneUnlessRenamed) {
  TempDir dir;
  const std::string base = dir / "crontab";
  std::string first;
  {
    platform::UniqueTemp a(base);
    // Two temp files from one base get different names, both starting with base plus "." and
    // created with mode 0600.
    platform::UniqueTemp b(base);
    ASSERT_TRUE(a.created() && b.created());
    EXPECT_NE(a.name(), b.name());
    EXPECT_EQ(a.name().rfind(base + ".", 0), 0u);
    struct stat st {};
    ASSERT_EQ(fstat(a.fd(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    first = a.name();
  }
  // Leaving the block ran the destructors, which remove temp files that were not renamed.
  EXPECT_FALSE(FileExists(first));

  // Renamed over a link, the link itself is replaced; its target stays.
  TempDir outside;
  WriteFile(outside / "victim", kVictimText);
  ASSERT_EQ(symlink((outside / "victim").c_str(), base.c_str()), 0);
  {
    platform::UniqueTemp t(base);
    ASSERT_EQ(write(t.fd(), "new", 3), 3);
    ASSERT_TRUE(t.RenameOver(base));
  }
  EXPECT_EQ(ReadFile(base), "new");
  EXPECT_EQ(ReadFile(outside / "victim"), kVictimText);
}

TEST(Beneath, WalksWithoutLinks) {
  TempDir base;
  TempDir outside;
  testsupport::MakeDirs(base / "share/backup/photo");
  ASSERT_EQ(symlink(outside.path().c_str(), (base / "share/linked").c_str()), 0);
  WriteFile(outside / "marker", kVictimText);

  // Walks share, backup and photo with O_NOFOLLOW and creates the file in photo.
  int fd = platform::OpenInPlaceBeneath(base.path(), "share/backup/photo/.MetaUpdate", O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  // Seeing 0777 by path after fchmod through the descriptor shows the descriptor is the file at
  // that path.
  EXPECT_EQ(fchmod(fd, 0777), 0);
  close(fd);
  struct stat st {};
  ASSERT_EQ(stat((base / "share/backup/photo/.MetaUpdate").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0777u);

  // A linked folder on the way, and paths that leave the base, are refused.
  EXPECT_EQ(platform::OpenInPlaceBeneath(base.path(), "share/linked/marker", O_WRONLY, 0644), -1);
  EXPECT_EQ(platform::OpenInPlaceBeneath(base.path(), "share/../share/x", O_WRONLY, 0644), -1);
  EXPECT_EQ(errno, EINVAL);
  // An empty part between slashes is refused like "..".
  EXPECT_EQ(platform::OpenInPlaceBeneath(base.path(), "share//x", O_WRONLY, 0644), -1);
  EXPECT_EQ(ReadFile(outside / "marker"), kVictimText);
  EXPECT_FALSE(FileExists(base / "share/x"));
}

TEST(OwnDir, CreatedWithItsModeAndRefusedWhenNotOwn) {
  TempDir dir;
  // Under umask 077, mkdir alone would leave 0700; finding 0755 shows the mode is set with fchmod.
  mode_t old_mask = umask(077);
  EXPECT_TRUE(platform::EnsureOwnDir(dir / "lock", 0755));
  umask(old_mask);
  struct stat st {};
  ASSERT_EQ(lstat((dir / "lock").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_TRUE(platform::EnsureOwnDir(dir / "lock", 0755)) << "an existing own folder is used";

  ASSERT_EQ(symlink((dir / "lock").c_str(), (dir / "linked").c_str()), 0);
  // A link to an own folder is refused: lstat sees the link, not the folder.
  EXPECT_FALSE(platform::EnsureOwnDir(dir / "linked", 0755));
  WriteFile(dir / "file", "");
  EXPECT_FALSE(platform::EnsureOwnDir(dir / "file", 0755));
  if (geteuid() == 0) {
    mkdir((dir / "foreign").c_str(), 0777);
    ASSERT_EQ(chown((dir / "foreign").c_str(), kOtherUser, kOtherUser), 0);
    EXPECT_FALSE(platform::EnsureOwnDir(dir / "foreign", 0755));
    EXPECT_EQ(errno, EPERM);
  }
}

TEST(Trusted, OwnRegularFileNotWritableByOthers) {
  TempDir dir;
  const std::string file = dir / "tasks";
  EXPECT_EQ(platform::CheckTrusted(file), platform::Trust::kMissing);
  WriteFile(file, "");
  chmod(file.c_str(), 0644);
  EXPECT_EQ(platform::CheckTrusted(file), platform::Trust::kTrusted);
  // 0666 is writable by others; passing true drops only that test.
  chmod(file.c_str(), 0666);
  EXPECT_EQ(platform::CheckTrusted(file), platform::Trust::kRefused);
  EXPECT_EQ(platform::CheckTrusted(file, true), platform::Trust::kTrusted) << "open to all by design";
  chmod(file.c_str(), 0644);
  ASSERT_EQ(symlink(file.c_str(), (dir / "link").c_str()), 0);
  // A link to an accepted file is refused, because lstat looks at the link itself.
  EXPECT_EQ(platform::CheckTrusted(dir / "link"), platform::Trust::kRefused);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  EXPECT_EQ(platform::CheckTrusted(dir / "fifo"), platform::Trust::kRefused);
  if (geteuid() == 0) {
    ASSERT_EQ(chown(file.c_str(), kOtherUser, kOtherUser), 0);
    EXPECT_EQ(platform::CheckTrusted(file), platform::Trust::kRefused);
  }
}

// Read-then-replace files: anything but a regular file is cleared first, a regular one is kept.
TEST(ClearForRewrite, RemovesLinksAndFifosOnly) {
  TempDir dir;
  TempDir outside;
  WriteFile(outside / "victim", kVictimText);
  WriteFile(dir / "own", "kept");
  ASSERT_EQ(symlink((outside / "victim").c_str(), (dir / "link").c_str()), 0);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  for (const char* name : {"own", "link", "fifo", "missing"}) {
    EXPECT_TRUE(platform::ClearForRewrite(dir / name)) << name;
  }
  EXPECT_EQ(ReadFile(dir / "own"), "kept");
  EXPECT_FALSE(FileExists(dir / "link"));
  EXPECT_FALSE(FileExists(dir / "fifo"));
  EXPECT_EQ(ReadFile(outside / "victim"), kVictimText);
}

}  // namespace
