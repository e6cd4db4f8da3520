/*
 * Tests the updater's cleanup steps: deleting old config files, filtering the crontab, moving the
 * CA certificate and ipsec paths, removing package scripts, backing up mail config and restoring
 * the profile. Each test builds files under a fresh SandboxRoot, calls a step with no arguments,
 * and then checks the step's return value, the files at the sandbox paths, and the log lines
 * gathered by LogCapture. The table-driven tests wrap each case in SCOPED_TRACE so a failure names
 * its case. Each case builds its own SandboxRoot, so no files carry over from one case to the
 * next.
 */
#include "steps/obsolete.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/sandbox.h"

namespace {

using testsupport::LogCapture;

// Creates the sandbox's /tmp up front, where the crontab step's old temporary name lives, and adds
// Dir, which makes a folder with its parents at a sandbox path; the tests use it to put a folder
// where a step expects a file, so that an unlink or copy onto that name fails.
struct SandboxRoot : testsupport::SandboxRoot {
  SandboxRoot() { testsupport::MakeDirs(Path("/tmp")); }
  void Dir(const std::string& p) const { testsupport::MakeDirs(Path(p)); }
};

TEST(UpdateUnlinkObsoleteConf, DeletesAndReports) {
  struct Step {
    const char* name;
    int (*fn)();
    const char* file;
  };
  // Both unlink steps share one contract, so a single loop checks each against its own file and
  // its own log prefix.
  for (const Step& s : {Step{"UpdateUnlinkManUtil", UpdateUnlinkManUtil, "/usr/kivo/etc/manutil.conf"},
                        Step{"UpdateUnlinkOldPHPConf", UpdateUnlinkOldPHPConf, "/usr/kivo/etc/php.ini"}}) {
    SCOPED_TRACE(s.name);
    SandboxRoot root;
    LogCapture log;
    // With no file the step still returns 0 and logs its name with "err: 0".
    EXPECT_EQ(s.fn(), 0);  // absent: nothing to do
    EXPECT_TRUE(log.Contains(std::string(s.name) + ", err: 0"));
    root.Write(s.file, "x\n");
    EXPECT_EQ(s.fn(), 0);
    EXPECT_FALSE(root.Exists(s.file));
    // A folder at the file's name makes the unlink fail, which must give -1 and the matching log
    // line.
    root.Dir(s.file);  // present but cannot be unlinked
    EXPECT_EQ(s.fn(), -1);
    EXPECT_TRUE(log.Contains(std::string(s.name) + ", err: -1"));
  }
}

// A line goes if it mentions vacuumdb anywhere, even in a comment, or removes *.html by glob; the
// rm of one named old.html file and the unrelated task stay, in their order.
TEST(UpdateCrondConf, DropsVacuumdbAndHtmlCleanupLines) {
  SandboxRoot root;
  const std::string kept =
      "# m h dom mon dow user command\n"
      "0 3 * * * root /bin/rm -f /var/log/old.html\n"
      "5 * * * * root /usr/bin/task\n";
  root.Write("/etc/crontab",
             "# m h dom mon dow user command\n"
             "0 1 * * * root /usr/bin/vacuumdb -a\n"
             "0 3 * * * root /bin/rm -f /var/log/old.html\n"
             "0 2 * * * root /bin/rm -f /var/log/*.html\n"
             "5 * * * * root /usr/bin/task\n"
             "# vacuumdb in a comment goes too\n");
  EXPECT_EQ(UpdateCrondConf(), 0);
  EXPECT_EQ(root.Read("/etc/crontab"), kept);
  // Records inode and modification time before the second run so the test can prove the file was
  // left untouched rather than replaced by an identical copy.
  struct stat before{}, after{};
  ASSERT_EQ(stat(root.Path("/etc/crontab").c_str(), &before), 0);
  EXPECT_EQ(UpdateCrondConf(), 0);  // every boot: nothing more to drop, the file is not rewritten
  EXPECT_EQ(root.Read("/etc/crontab"), kept);
  ASSERT_EQ(stat(root.Path("/etc/crontab").c_str(), &after), 0);
  // An unchanged inode rules out a temporary file renamed over the crontab; unchanged seconds and
  // nanoseconds rule out a rewrite in place.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_FALSE(root.Exists("/tmp/crontab_tmp"));
}

TEST(UpdateCrondConf, EdgeCrontabs) {
  SandboxRoot root;
  // Every line dropped: grep exits 1 and the empty result still replaces the crontab.
  root.Write("/etc/crontab", "0 1 * * * root vacuumdb\n");
  EXPECT_EQ(UpdateCrondConf(), 0);
  EXPECT_TRUE(root.Exists("/etc/crontab"));
  EXPECT_EQ(root.Read("/etc/crontab"), "");
  // An unreadable crontab (grep fails) is never replaced by an empty copy.
  std::remove(root.Path("/etc/crontab").c_str());
  EXPECT_EQ(UpdateCrondConf(), 0);
  EXPECT_FALSE(root.Exists("/etc/crontab"));
  EXPECT_FALSE(root.Exists("/tmp/crontab_tmp"));
  // Filtered in the process: a file planted at the old temporary name is neither read nor
  // written, and the crontab keeps its mode.
  root.Write("/etc/crontab", "0 1 * * * root vacuumdb\n5 * * * * root /usr/bin/task\n");
  chmod(root.Path("/etc/crontab").c_str(), 0600);
  root.Write("/victim", "victim\n");
  testsupport::MakeDirs(root.Path("/tmp"));
  // If the step wrote through the old temporary name, the symlink would carry the filtered text
  // into /victim.
  ASSERT_EQ(symlink(root.Path("/victim").c_str(), root.Path("/tmp/crontab_tmp").c_str()), 0);
  EXPECT_EQ(UpdateCrondConf(), 0);
  EXPECT_EQ(root.Read("/etc/crontab"), "5 * * * * root /usr/bin/task\n");
  EXPECT_EQ(root.Read("/victim"), "victim\n");
  struct stat st{};
  // lstat rather than stat, so a symlink standing at /etc/crontab would fail the S_ISREG check.
  ASSERT_EQ(lstat(root.Path("/etc/crontab").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(UpdateServerCACert, MovesTheCertificate) {
  SandboxRoot root;
  // With no certificate at the old place the step returns 0 and does nothing.
  EXPECT_EQ(UpdateServerCACert(), 0);  // nothing to move
  root.Write("/usr/kivo/apache/conf/server-ca.crt", "CERT\n");
  EXPECT_EQ(UpdateServerCACert(), 0);
  EXPECT_EQ(root.Read("/usr/kivo/etc/ssl/ssl.intercrt/server-ca.crt"), "CERT\n");
  EXPECT_FALSE(root.Exists("/usr/kivo/apache/conf/server-ca.crt"));
}

TEST(UpdateServerCACert, FailedCopyKeepsTheOldCertificate) {
  SandboxRoot root;
  LogCapture log;
  root.Write("/usr/kivo/apache/conf/server-ca.crt", "CERT\n");
  // A regular file at the target folder's name makes the mkdir -p for it fail, which must give -1
  // and leave the source where it was.
  root.Write("/usr/kivo/etc/ssl/ssl.intercrt", "a file where the folder should be\n");
  EXPECT_EQ(UpdateServerCACert(), -1);
  EXPECT_EQ(root.Read("/usr/kivo/apache/conf/server-ca.crt"), "CERT\n");
  EXPECT_TRUE(log.Contains(" -p " + root.Path("/usr/kivo/etc/ssl/ssl.intercrt") + " failed.(errno:"));
}

// A copy that cannot replace its target (here a folder stands at the name) leaves the old file
// and no temporary beside it, and the step reports what it reports for a failed copy.
TEST(ObsoleteCopies, AFailedCopyLeavesTheTargetAndNoTemporary) {
  // One row per copying step: the sources to write, the target to block with a folder, the return
  // code and log text expected, and the files that must still be copied.
  struct Case {
    const char* name;
    int (*step)();
    std::vector<std::pair<std::string, std::string>> files;
    std::string blocked;  // a folder where the copy goes
    int result;
    std::string message;
    std::vector<std::string> copied;  // still made
  };
  const std::vector<Case> cases = {
      {"cert",
       UpdateServerCACert,
       {{"/usr/kivo/apache/conf/server-ca.crt", "CERT\n"}},
       "/usr/kivo/etc/ssl/ssl.intercrt/server-ca.crt",
       -1,
       "server-ca.crt' failed.(errno:",
       {}},
      {"profile",
       UpdateRemovePreload,
       {{"/etc.defaults/profile", "default\n"}},
       "/etc/profile",
       0,
       "Fail to cp [/etc.defaults/profile] to [/etc/profile]",
       {}},
      {"mail",
       UpdateMailServerConfBackup,
       {{"/usr/kivo/maildock/etc/aliases", "a\n"}, {"/usr/kivo/maildock/etc/main.cf", "m\n"}},
       "/usr/kivo/etc/packages/MailServer/OldConf/main.cf",
       0,
       "backup main.cf failed.",
       {"/usr/kivo/etc/packages/MailServer/OldConf/aliases"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SandboxRoot root;
    LogCapture log;
    for (const auto& [path, content] : c.files) root.Write(path, content);
    // Making a non-empty folder at the target (target/inside) means the copied file cannot replace
    // it.
    root.Dir(c.blocked + "/inside");
    // Only the certificate step reports the failed copy as -1; the profile and mail steps still
    // return 0.
    EXPECT_EQ(c.step(), c.result);
    EXPECT_TRUE(log.Contains(c.message));
    for (const auto& [path, content] : c.files) EXPECT_EQ(root.Read(path), content);
    // Parent folder of the target, e.g. "/usr/kivo/etc/ssl/ssl.intercrt/server-ca.crt" gives
    // "/usr/kivo/etc/ssl/ssl.intercrt", where a temporary would be left.
    const std::string dir = c.blocked.substr(0, c.blocked.rfind('/'));
    for (const auto& entry : std::filesystem::directory_iterator(root.Path(dir))) {
      const std::string name = entry.path().filename();
      // No entry may carry an unfilled ".XXXXXX" template or start with the target's name followed
      // by a dot; the blocking folder itself, named exactly like the target, passes both checks.
      EXPECT_EQ(name.find(".XXXXXX"), std::string::npos);
      EXPECT_EQ(name.rfind(std::filesystem::path(c.blocked).filename().string() + ".", 0), std::string::npos)
          << "temporary left: " << name;
    }
    // The copy must not have gone into the blocking folder either.
    EXPECT_TRUE(std::filesystem::is_empty(root.Path(c.blocked + "/inside")));
    // In the mail case aliases is copied even though main.cf fails, so one failed file does not
    // stop the others.
    for (const auto& p : c.copied) EXPECT_TRUE(root.Exists(p)) << p;
  }
}

TEST(UpdateRemovePkgScripts, DeletesScriptsOfInstalledPackages) {
  SandboxRoot root;
  // With no script in rc.d the step returns -1.
  EXPECT_EQ(UpdateRemovePkgScripts(), -1);  // no script at all
  root.Write("/usr/local/etc/rc.d/Photo.sh", "#!/bin/sh\n");
  root.Write("/usr/local/etc/rc.d/Other.sh", "#!/bin/sh\n");
  root.Write("/usr/local/etc/rc.d/Photo.conf", "x\n");
  root.Dir("/var/packages/Photo");
  // Only a folder named after the package counts as installed: Other.sh here is a file, so
  // rc.d/Other.sh stays, and Photo.conf stays because only .sh scripts are taken.
  root.Write("/var/packages/Other.sh", "not the package folder\n");
  EXPECT_EQ(UpdateRemovePkgScripts(), 0);
  EXPECT_FALSE(root.Exists("/usr/local/etc/rc.d/Photo.sh"));
  EXPECT_TRUE(root.Exists("/usr/local/etc/rc.d/Other.sh"));
  EXPECT_TRUE(root.Exists("/usr/local/etc/rc.d/Photo.conf"));
}

TEST(UpdateMailServerConfBackup, CopiesWhatExists) {
  SandboxRoot root;
  LogCapture log;
  root.Write("/usr/kivo/maildock/etc/aliases", "postmaster: root\n");
  root.Write("/usr/kivo/maildock/etc/main.cf", "myhostname = nas\n");
  EXPECT_EQ(UpdateMailServerConfBackup(), 0);
  EXPECT_EQ(root.Read("/usr/kivo/etc/packages/MailServer/OldConf/aliases"), "postmaster: root\n");
  EXPECT_EQ(root.Read("/usr/kivo/etc/packages/MailServer/OldConf/main.cf"), "myhostname = nas\n");
  // Only sources that exist are copied; master.cf is never made.
  EXPECT_FALSE(root.Exists("/usr/kivo/etc/packages/MailServer/OldConf/master.cf"));
  EXPECT_FALSE(log.Contains("failed."));  // cp's exit status goes unnoticed
}

TEST(UpdateIpsecPaths, MovesOrRemovesEachOldPath) {
  struct Case {
    const char* name;
    std::vector<std::string> files;  // regular files before
    std::vector<std::string> dirs;   // folders before
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  const std::vector<Case> cases = {
      {"only_old_paths",
       {"/usr/local/sbin/ipsec", "/usr/local/lib/ipsec/a.so", "/usr/local/libexec/ipsec/pluto"},
       {"/usr/sbin"},
       {"/usr/sbin/ipsec", "/usr/kivo/ipsec/lib/a.so", "/usr/kivo/ipsec/libexec/pluto"},
       {"/usr/local/sbin/ipsec", "/usr/local/lib/ipsec", "/usr/local/libexec/ipsec"}},
      {"both_present_old_removed",
       {"/usr/sbin/ipsec", "/usr/local/sbin/ipsec", "/usr/kivo/ipsec/lib/new.so", "/usr/local/lib/ipsec/old.so",
        "/usr/kivo/ipsec/libexec/new", "/usr/local/libexec/ipsec/old"},
       {},
       {"/usr/sbin/ipsec", "/usr/kivo/ipsec/lib/new.so", "/usr/kivo/ipsec/libexec/new"},
       {"/usr/local/sbin/ipsec", "/usr/kivo/ipsec/lib/old.so", "/usr/local/lib/ipsec", "/usr/local/libexec/ipsec"}},
      {"nothing_old", {}, {}, {"/usr/kivo/ipsec"}, {"/usr/sbin/ipsec", "/usr/kivo/ipsec/lib"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SandboxRoot root;
    // Each file holds its own path as content, so a later read tells which copy survived.
    for (const auto& f : c.files) root.Write(f, f);
    for (const auto& d : c.dirs) root.Dir(d);
    EXPECT_EQ(UpdateIpsecPaths(), 0);
    for (const auto& p : c.present) EXPECT_TRUE(root.Exists(p)) << p;
    for (const auto& p : c.absent) EXPECT_FALSE(root.Exists(p)) << p;
    // When both old and new paths exist the new content wins and the old binary is discarded, not
    // moved over it.
    if (std::string(c.name) == "both_present_old_removed") {
      EXPECT_EQ(root.Read("/usr/sbin/ipsec"), "/usr/sbin/ipsec");
    }
    // Every path expected after the first run must still be there after a second run.
    EXPECT_EQ(UpdateIpsecPaths(), 0);  // a second run finds nothing to do
    for (const auto& p : c.present) EXPECT_TRUE(root.Exists(p)) << p;
  }
}

TEST(UpdateRemovePreload, RemovesPreloadAndRestoresProfile) {
  SandboxRoot root;
  LogCapture log;
  root.Write("/etc/ld.so.preload", "/lib/evil.so\n");
  root.Write("/etc/profile", "changed\n");
  root.Write("/etc.defaults/profile", "default\n");
  root.Write("/var/services/homes/admin/.profile", "x\n");
  EXPECT_EQ(UpdateRemovePreload(), 0);
  EXPECT_FALSE(root.Exists("/etc/ld.so.preload"));
  EXPECT_EQ(root.Read("/etc/profile"), "default\n");
  // The admin home's .profile is deleted along with the preload file.
  EXPECT_FALSE(root.Exists("/var/services/homes/admin/.profile"));
  // A failing cp (no default profile) still reports success.
  std::remove(root.Path("/etc.defaults/profile").c_str());
  EXPECT_EQ(UpdateRemovePreload(), 0);
  // The earlier restored profile stays as it was, because the failed copy does not touch it.
  EXPECT_EQ(root.Read("/etc/profile"), "default\n");
}

}  // namespace
