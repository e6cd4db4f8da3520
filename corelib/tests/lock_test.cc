// Named locks: nesting, refusal of an exclusive request over a shared hold, all-or-nothing
// requests, and what other holders see.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "corelib/nlibc_err.h"
#include "corelib/nlibc_file.h"
#include "testsupport/sandbox.h"

namespace {

constexpr int kInfoExclusive = NLIBC_LOCK_KIVOINFO | NLIBC_LOCK_EX | NLIBC_LOCK_NB;  // 0x806
constexpr int kInfoShared = NLIBC_LOCK_KIVOINFO | NLIBC_LOCK_SH | NLIBC_LOCK_NB;     // 0x805

// Each test gets its own sandbox root, and the library's /tmp/lock paths resolve inside it. SetUp
// makes /tmp so that the lock directory can be created there.
class NamedLock : public ::testing::Test {
 protected:
  testsupport::SandboxRoot root;
  void SetUp() override { testsupport::MakeDirs(root.Path("/tmp")); }

  // Another holder: a separate open of the lock file, as another process would have.
  int OtherHolderTries(const char* lock_file, int operation) const {
    // A separate open gives a separate open file description, so flock conflicts with the
    // library's hold even inside this process. LOCK_NB makes the probe fail at once instead of
    // waiting.
    int fd = open(root.Path(lock_file).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    int result = flock(fd, operation | LOCK_NB);
    // Closing the descriptor drops any lock the probe took, so a probe never holds anything
    // afterwards.
    close(fd);
    return result;
  }
  bool InfoHeldExclusively() const {
    // A shared request fails only against an exclusive hold. A failed open also counts as held.
    return OtherHolderTries("/tmp/lock/lock_kivoinfo", LOCK_SH) != 0;
  }
};

TEST_F(NamedLock, CreatesLockDirectoryAndFiles) {
  // The first lock makes the lock directory with mode 0755 and a file for every named lock, not
  // just the one asked for.
  ASSERT_EQ(NLIBCFileLock(kInfoExclusive, 0), 0);
  struct stat st {};
  ASSERT_EQ(stat(root.Path("/tmp/lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  for (const char* name : {"lock_kivoinfo", "lock_pw", "lock_lunbkp_env", "lock_sshd_refernce",
                           "lock_sftp_currlog"}) {
    EXPECT_TRUE(root.Exists(std::string("/tmp/lock/") + name)) << name;
  }
  EXPECT_EQ(NLIBCFileUnlock(NLIBC_LOCK_KIVOINFO), 0);
}

// A lock folder someone else made is refused; links and FIFOs planted as lock files in an own
// folder are replaced, never followed, and never block.
TEST_F(NamedLock, PlantedLockFolderAndFiles) {
  root.Write("/victim", "victim\n");
  testsupport::MakeDirs(root.Path("/elsewhere"));
  // A link in place of the lock directory is refused, and nothing is created where it points.
  ASSERT_EQ(symlink(root.Path("/elsewhere").c_str(), root.Path("/tmp/lock").c_str()), 0);
  EXPECT_EQ(NLIBCFileLock(kInfoExclusive, 0), -1);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_MKDIR);
  EXPECT_FALSE(root.Exists("/elsewhere/lock_kivoinfo"));
  unlink(root.Path("/tmp/lock").c_str());
  // Handing the directory to another owner needs root, so this part runs only as root.
  if (geteuid() == 0) {
    mkdir(root.Path("/tmp/lock").c_str(), 0777);
    ASSERT_EQ(chown(root.Path("/tmp/lock").c_str(), 65533, 65533), 0);
    EXPECT_EQ(NLIBCFileLock(kInfoExclusive, 0), -1);
    EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_MKDIR);
    rmdir(root.Path("/tmp/lock").c_str());
  }

  mkdir(root.Path("/tmp/lock").c_str(), 0755);
  ASSERT_EQ(symlink(root.Path("/victim").c_str(), root.Path("/tmp/lock/lock_kivoinfo").c_str()), 0);
  ASSERT_EQ(symlink(root.Path("/nowhere").c_str(), root.Path("/tmp/lock/lock_pw").c_str()), 0);
  ASSERT_EQ(mkfifo(root.Path("/tmp/lock/lock_gr").c_str(), 0666), 0);
  // The request succeeds despite the two links and the FIFO placed under the lock file names.
  ASSERT_EQ(NLIBCFileLock(kInfoExclusive | NLIBC_LOCK_PW | NLIBC_LOCK_GR, 0), 0);
  EXPECT_TRUE(InfoHeldExclusively());
  EXPECT_EQ(NLIBCFileUnlock(NLIBC_LOCK_KIVOINFO | NLIBC_LOCK_PW | NLIBC_LOCK_GR), 0);
  // The victim text is unchanged and "/nowhere" was never made, so neither link was followed.
  EXPECT_EQ(root.Read("/victim"), "victim\n");
  EXPECT_FALSE(root.Exists("/nowhere"));
  struct stat st {};
  ASSERT_EQ(lstat(root.Path("/tmp/lock/lock_gr").c_str(), &st), 0);
  // The FIFO has been replaced by a regular file.
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST_F(NamedLock, NestedHoldLastsUntilLastRelease) {
  ASSERT_EQ(NLIBCFileLock(kInfoExclusive, 0), 0);
  // The second request nests, so the lock is released only after as many unlocks as locks.
  ASSERT_EQ(NLIBCFileLock(kInfoExclusive, 0), 0);
  EXPECT_TRUE(InfoHeldExclusively());
  EXPECT_EQ(NLIBCFileUnlock(NLIBC_LOCK_KIVOINFO), 0);
  EXPECT_TRUE(InfoHeldExclusively());
  EXPECT_EQ(NLIBCFileUnlock(NLIBC_LOCK_KIVOINFO), 0);
  EXPECT_FALSE(InfoHeldExclusively());
  EXPECT_EQ(NLIBCFileUnlock(NLIBC_LOCK_KIVOINFO), 0);  // nothing held: nothing to do
}

TEST_F(NamedLock, SharedHoldRefusesExclusiveRequestAtOnce) {
  ASSERT_EQ(NLIBCFileLock(kInfoShared, 0), 0);
  auto start = std::chrono::steady_clock::now();
  // The caller's own shared hold makes the exclusive request fail with NLIBC_ERR_LOCK at once,
  // even though 5 seconds are allowed.
  EXPECT_EQ(NLIBCFileLock(kInfoExclusive, 5), -1);
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_LOCK);
  EXPECT_LT(waited, std::chrono::seconds(2));  // no retries over the 5 seconds
  // The refused request took nothing: one release frees the shared hold.
  EXPECT_EQ(OtherHolderTries("/tmp/lock/lock_kivoinfo", LOCK_EX), -1);
  EXPECT_EQ(NLIBCFileUnlock(NLIBC_LOCK_KIVOINFO), 0);
  EXPECT_EQ(OtherHolderTries("/tmp/lock/lock_kivoinfo", LOCK_EX), 0);
}

TEST_F(NamedLock, BusyLockFailsAndRequestTakesNothing) {
  ASSERT_EQ(NLIBCFileLock(kInfoExclusive, 0), 0);  // create the files
  ASSERT_EQ(NLIBCFileUnlock(NLIBC_LOCK_KIVOINFO), 0);
  // Another description holds lock_pw exclusively for the whole loop.
  int other = open(root.Path("/tmp/lock/lock_pw").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(other, LOCK_EX), 0);
  for (int timeout : {0, 1}) {
    // With no wait and with a 1-second wait alike, the combined request fails as a whole.
    EXPECT_EQ(NLIBCFileLock(kInfoExclusive | NLIBC_LOCK_PW, timeout), -1);
    EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_LOCK);
    EXPECT_FALSE(InfoHeldExclusively()) << "lock_kivoinfo kept after a failed request";
  }
  close(other);
  // Once the other hold is closed, the same request succeeds.
  EXPECT_EQ(NLIBCFileLock(kInfoExclusive | NLIBC_LOCK_PW, 0), 0);
  EXPECT_EQ(NLIBCFileUnlock(NLIBC_LOCK_KIVOINFO | NLIBC_LOCK_PW), 0);
}

TEST_F(NamedLock, HighestMaskWorks) {
  ASSERT_EQ(NLIBCFileLock(NLIBC_LOCK_SFTP_CURRLOG | NLIBC_LOCK_EX | NLIBC_LOCK_NB, 0), 0);
  EXPECT_EQ(OtherHolderTries("/tmp/lock/lock_sftp_currlog", LOCK_SH), -1);
  EXPECT_EQ(NLIBCFileUnlock(NLIBC_LOCK_SFTP_CURRLOG), 0);
  EXPECT_EQ(OtherHolderTries("/tmp/lock/lock_sftp_currlog", LOCK_SH), 0);
}

TEST_F(NamedLock, BadRequests) {
  // A lock mask with no lock kind is refused, as are the two masks carrying extra bits.
  for (int request : {NLIBC_LOCK_KIVOINFO, NLIBC_LOCK_KIVOINFO | 0x8, NLIBC_LOCK_KIVOINFO | 0x3}) {
    EXPECT_EQ(NLIBCFileLock(request, 0), -1);
    EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_BAD_PARAMETER);
  }
  // A negative timeout is refused.
  EXPECT_EQ(NLIBCFileLock(kInfoExclusive, -1), -1);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_BAD_PARAMETER);
}

TEST_F(NamedLock, LockDirectoryThatCannotBeMade) {
  // A regular file where the directory belongs makes mkdir fail.
  root.Write("/tmp/lock", "a file in the way");
  EXPECT_EQ(NLIBCFileLock(kInfoExclusive, 0), -1);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_MKDIR);
}

TEST_F(NamedLock, ChildClosingItsCopiesKeepsParentsLock) {
  ASSERT_EQ(NLIBCFileLock(kInfoExclusive, 0), 0);
  pid_t child = fork();
  if (child == 0) {
    // The child inherits the lock descriptors. Closing its copies must not release the parent's
    // hold, since a flock lock belongs to the shared open file description. _exit skips the test
    // framework's exit handlers in the child.
    NLIBCFileLockCloseAll();
    _exit(0);
  }
  int status = 0;
  // Waiting for the child makes sure its closes are done before the check.
  waitpid(child, &status, 0);
  EXPECT_TRUE(InfoHeldExclusively());
  EXPECT_EQ(NLIBCFileUnlock(NLIBC_LOCK_KIVOINFO), 0);
  EXPECT_FALSE(InfoHeldExclusively());
}

TEST_F(NamedLock, InfoSetKeyValueWritesUnderTheLock) {
  root.Write("/etc/kivoinfo.conf", "a=1\nlanguage=enu\n");
  ASSERT_EQ(NLIBCINFOSetKeyValue("language", "chs"), 0);
  // The value is written in quotes, the other lines stay, and the lock is released on return.
  EXPECT_EQ(root.Read("/etc/kivoinfo.conf"), "a=1\nlanguage=\"chs\"\n");
  EXPECT_FALSE(InfoHeldExclusively());

}

TEST_F(NamedLock, InfoSetKeyValueReleasesLockAfterFailedWrite) {
  // A directory at the file's path makes the open fail.
  testsupport::MakeDirs(root.Path("/etc/kivoinfo.conf"));  // a directory in the way
  EXPECT_EQ(NLIBCINFOSetKeyValue("language", "chs"), -1);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_OPEN);
  // The lock is released even though the write failed.
  EXPECT_FALSE(InfoHeldExclusively());
}

}  // namespace
