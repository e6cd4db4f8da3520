/*
 * Exercises the share API end to end inside a sandboxed root whose fixture writes a share
 * configuration, a settings file and a mounts table. The share database is built from the
 * configuration on demand; tests detect a rebuild by a new inode of the database file and force
 * one by moving the configuration's modification time. Dump writes the database back into the
 * configuration, so many tests compare the file's text before and after a call. The last test
 * packs and unpacks a record built from an in-memory callback, without any files.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "corelib/nlibc_err.h"
#include "corelib/nlibc_list.h"
#include "file_rewrite.h"
#include "platform/paths.h"
#include "records/kivo_share.h"
#include "testsupport/sandbox.h"

namespace {

using testsupport::LogCapture;
using testsupport::SandboxRoot;

// Covers odd spacing in [global], user lists wrapped in nobody, an invalid users list of nobody
// only, a USB share, a hidden encrypted share with a 16-byte key and a shown one with autodecrypt.
constexpr char kConf[] =
    "[global]\n"
    "\tworkgroup = WORKGROUP\n"
    "  server string=\"NAS\"\n"
    "\n"
    "[public]\n"
    "\tcomment=\"Public files\"\n"
    "\tpath=/volume1/public\n"
    "\tguest ok=yes\n"
    "\twriteable=no\n"
    "\tread list=nobody,alice,bob,nobody\n"
    "\twrite list=nobody,bob,carol,nobody\n"
    "\tinvalid users=nobody,nobody\n"
    "[photo]\n"
    "\tpath=/volume1/photo\n"
    "\tguest ok=no\n"
    "\tmediaindex=yes\n"
    "[usbshare1]\n"
    "\tpath=/volumeUSB1/usbshare\n"
    "\tguest ok=yes\n"
    "\twriteable=yes\n"
    "[secret]\n"
    "\tpath=/volume1/secret\n"
    "\tencryption=hide\n"
    "\tlenEncKey=16\n"
    "[shown]\n"
    "\tpath=/volume1/shown\n"
    "\tencryption=show\n"
    "\tautodecrypt=yes\n";

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  // Sorted so the comparison does not depend on directory order.
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class ShareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.Write(paths::kShareConf, kConf);
    root_.Write("/etc/kivoinfo.conf", "enable_homeshare_recyclebin=\"no\"\n");
    // Lists /volumeUSB1/usbshare as a mount point of its own, apart from /volume1.
    root_.Write(paths::kProcMounts,
                "/dev/sdq1 /volumeUSB1/usbshare vfat rw 0 0\n/dev/md2 /volume1 ext4 rw 0 0\n");
    testsupport::MakeDirs(root_.Path("/tmp"));
    // Later tests set a different time after rewriting the configuration so the database sees a
    // change.
    SetConfTime(1000000);
  }
  void SetConfTime(time_t t) {
    struct utimbuf times = {t, t};
    utime(root_.Path(paths::kShareConf).c_str(), &times);
  }
  ino_t DbInode() {
    struct stat st;
    // 0 when the database file is absent; tests read an unchanged inode as the database being
    // reused.
    return stat(root_.Path(paths::kShareDb).c_str(), &st) == 0 ? st.st_ino : 0;
  }
  std::string Section(const std::string& conf, const std::string& name) {
    // Runs from the header up to and including the newline before the next header, or to the end:
    // "[a]\n\tx=1\n[b]\n" gives "[a]\n\tx=1\n" for a. The header match is case-sensitive.
    const size_t at = conf.find("[" + name + "]\n");
    if (at == std::string::npos) return "";
    const size_t end = conf.find("\n[", at);
    return conf.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
  }
  std::string Line(const std::string& section, const std::string& key) {
    const size_t at = section.find("\t" + key + "=");
    // Returns "key=value" without the tab and newline, or empty when there is no such line.
    return at == std::string::npos ? "" : section.substr(at + 1, section.find('\n', at) - at - 1);
  }
  // Dumps the database into smb.conf and returns the file.
  std::string Dump() {
    PNLIBC_BDB db = KIVOShareDBOpenDefault();
    EXPECT_NE(db, nullptr);
    EXPECT_EQ(KIVOShareDBDump(&db), 0);
    KIVOShareDBClose(db);
    return root_.Read(paths::kShareConf);
  }
  std::vector<std::string> Enum(int mask) {
    NLIBC_SZLIST* list = NLIBCSzListAlloc(1024);
    std::vector<std::string> out;
    const int n = KIVOShareEnum(&list, mask);
    for (int i = 0; i < list->count; ++i) out.emplace_back(NLIBCSzListGet(list, i));
    // The returned count must equal the number of names listed.
    EXPECT_EQ(n, static_cast<int>(out.size()));
    NLIBCSzListFree(list);
    return out;
  }
  SandboxRoot root_;
};

TEST_F(ShareTest, LookupIsCaseInsensitiveAndKeepsTheConfiguredName) {
  PKIVOSHARE share = nullptr;
  // Looked up as "Public", the record keeps the configured name.
  ASSERT_EQ(KIVOShareGet("Public", &share), 0);
  EXPECT_STREQ(share->name, "public");
  EXPECT_STREQ(share->path, "/volume1/public");
  EXPECT_STREQ(share->comment, "Public files");
  // The nobody at both ends of each list is stripped, and "nobody,nobody" reads as empty.
  EXPECT_STREQ(share->readList, "alice,bob");
  EXPECT_STREQ(share->writeList, "bob,carol");
  EXPECT_STREQ(share->invalidUsers, "");
  // guest ok=yes with writeable=no gives read-only guests.
  EXPECT_EQ(share->guestAccess, KIVO_SHARE_GUEST_READ);
  EXPECT_EQ(share->browseable, 1);
  // The caller's block is reused or grown.
  ASSERT_EQ(KIVOShareGet("PHOTO", &share), 0);
  EXPECT_STREQ(share->name, "photo");
  // photo sets only mediaindex, so status is exactly that bit.
  EXPECT_EQ(share->status, KIVO_SHARE_STATUS_MEDIAINDEX);
  EXPECT_EQ(share->guestAccess, KIVO_SHARE_GUEST_NONE);
  KIVOShareFree(share);

  share = nullptr;
  EXPECT_EQ(KIVOShareGet("nosuch", &share), -1);
  EXPECT_EQ(NLIBCErrGet(), KIVO_SHARE_ERR_NOT_FOUND);
  char path[64];
  ASSERT_EQ(KIVOSharePathGet("SECRET", path, sizeof path), 0);
  EXPECT_STREQ(path, "/volume1/secret");
  // Five bytes cannot hold "/volume1/secret".
  EXPECT_EQ(KIVOSharePathGet("secret", path, 5), -1);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_BUFFER_SMALL);
}

TEST_F(ShareTest, DatabaseIsRebuiltWhenMissingStaleSmallOrBroken) {
  PKIVOSHARE share = nullptr;
  // The first lookup builds the database.
  ASSERT_EQ(KIVOShareGet("public", &share), 0);
  const ino_t built = DbInode();
  ASSERT_NE(built, 0u);
  ASSERT_EQ(KIVOShareGet("public", &share), 0);
  EXPECT_EQ(DbInode(), built);  // current: used as it is

  // The configuration changed behind the database's back: exactly one rebuild.
  root_.Write(paths::kShareConf, std::string(kConf) + "[video]\n\tpath=/volume1/video\n");
  SetConfTime(2000000);
  ASSERT_EQ(KIVOShareGet("video", &share), 0);
  const ino_t rebuilt = DbInode();
  EXPECT_NE(rebuilt, built);
  ASSERT_EQ(KIVOShareGet("video", &share), 0);
  // A second lookup after the rebuild keeps the same file.
  EXPECT_EQ(DbInode(), rebuilt);

  // Deleted, too small, or not a database at all: built again from the configuration.
  for (const std::string& content : {std::string(), std::string("short"), std::string(9000, 'z')}) {
    SCOPED_TRACE(content.size());
    std::remove(root_.Path(paths::kShareDb).c_str());
    // The empty case leaves the file deleted; the others put a too-short file or 9000 bytes that
    // are no database in its place.
    if (!content.empty()) root_.Write(paths::kShareDb, content);
    ASSERT_EQ(KIVOShareGet("video", &share), 0);
    EXPECT_STREQ(share->path, "/volume1/video");
  }
  KIVOShareFree(share);

  // A configuration file that cannot be read builds nothing (not a database without shares).
  std::remove(root_.Path(paths::kShareDb).c_str());
  std::remove(root_.Path(paths::kShareConf).c_str());
  // A directory at the configuration's path makes it unreadable.
  testsupport::MakeDirs(root_.Path(paths::kShareConf));
  share = nullptr;
  EXPECT_EQ(KIVOShareGet("video", &share), -1);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_OPEN);
  EXPECT_FALSE(root_.Exists(paths::kShareDb));
}

TEST_F(ShareTest, ReplacedDatabaseIsMarkedDeprecatedForOtherHolders) {
  PNLIBC_BDB held = KIVOShareDBOpenDefault();
  ASSERT_NE(held, nullptr);
  // The holder has read the mark's page once (its library caches it) before another replaces the file.
  void* mark = nullptr;
  int cbMark = 0;
  // sizeof counts the terminator, which is part of the marker key.
  ASSERT_EQ(NLIBCBdbGet(held, NLIBC_BDB_KEY_DEPRECATED, sizeof NLIBC_BDB_KEY_DEPRECATED, &mark, &cbMark), 0);
  std::free(mark);
  // Nothing changed yet, so the held handle is current.
  EXPECT_EQ(KIVOShareDBCheckAndRebuild(&held), 0);
  SetConfTime(3000000);
  PNLIBC_BDB other = KIVOShareDBOpenDefault();  // notices the change and rebuilds
  ASSERT_NE(other, nullptr);
  // The replaced file carries the mark that the old handle reads; the new file does not.
  EXPECT_EQ(NLIBCBdbDeprecatedGet(held), 1);
  EXPECT_EQ(NLIBCBdbDeprecatedGet(other), 0);
  // 1 means it reopened on the new file; 0 means there was nothing to do.
  EXPECT_EQ(KIVOShareDBCheckAndRebuild(&held), 1);  // reopened on the new file
  EXPECT_EQ(NLIBCBdbDeprecatedGet(held), 0);
  EXPECT_EQ(KIVOShareDBCheckAndRebuild(&held), 0);
  KIVOShareDBClose(held);
  KIVOShareDBClose(other);
}

TEST_F(ShareTest, RecycleBinForHomeChangesOnlyTheSetting) {
  PKIVOSHARE share = nullptr;
  ASSERT_EQ(KIVOShareGet("public", &share), 0);
  const ino_t db = DbInode();
  // HOME's setting lives in the settings file, so neither the share configuration nor the database
  // file changes.
  ASSERT_EQ(KIVOShareRecycleStatusSet("HOME", 1), 0);
  EXPECT_EQ(root_.Read("/etc/kivoinfo.conf"), "enable_homeshare_recyclebin=\"yes\"\n");
  EXPECT_EQ(root_.Read(paths::kShareConf), kConf);
  EXPECT_EQ(DbInode(), db);
  EXPECT_EQ(KIVOShareRecycleStatusSet(nullptr, 1), -1);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_BAD_PARAMETER);
  KIVOShareFree(share);
}

TEST_F(ShareTest, RecycleBinOfAShareChangesOneLineAndNeedsNoRebuild) {
  // Dumping first puts the configuration in the form that the setter rewrites.
  const std::string before = Dump();
  const ino_t db = DbInode();
  ASSERT_EQ(KIVOShareRecycleStatusSet("Photo", 1), 0);
  const std::string after = root_.Read(paths::kShareConf);
  std::string expected = before;
  const std::string section = Section(before, "photo");
  std::string changed = section;
  // 21 is the length of "enable recycle bin=no"; the expected file differs from the dump in that
  // one line.
  changed.replace(changed.find("enable recycle bin=no"), 21, "enable recycle bin=yes");
  expected.replace(expected.find(section), section.size(), changed);
  EXPECT_EQ(after, expected);
  // The database record carries it too, and the sync marker matches the file just written.
  PKIVOSHARE share = nullptr;
  ASSERT_EQ(KIVOShareGet("photo", &share), 0);
  EXPECT_EQ(share->status, KIVO_SHARE_STATUS_MEDIAINDEX | KIVO_SHARE_STATUS_RECYCLE_BIN);
  // The same inode means the record was updated in place and no rebuild followed.
  EXPECT_EQ(DbInode(), db);

  // The admin-only setter writes its own line the same way.
  ASSERT_EQ(KIVOShareRecycleAdminOnlySet("photo", 1), 0);
  ASSERT_EQ(KIVOShareGet("photo", &share), 0);
  EXPECT_TRUE(share->status & KIVO_SHARE_STATUS_RECYCLE_ADMIN_ONLY);
  EXPECT_EQ(Line(Section(root_.Read(paths::kShareConf), "photo"), "recycle bin admin only"),
            "recycle bin admin only=yes");
  KIVOShareFree(share);
}

TEST_F(ShareTest, SharesThatWouldAddLinesToTheConfigurationAreRefused) {
  PKIVOSHARE share = nullptr;
  ASSERT_EQ(KIVOShareGet("photo", &share), 0);
  const std::string before = Dump();
  char* original = share->comment;
  // A newline in the comment would start a new [global] section with an include line, so the set
  // must fail.
  char injected[] = "x\n[global]\n\tinclude=/tmp/evil";
  share->comment = injected;
  EXPECT_EQ(KIVOShareSet("photo", share, 0), -1);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_BAD_PARAMETER);
  share->comment = original;
  char bracket[] = "ph]oto";
  // A bracket in the name would break the section header; either way the file stays as dumped.
  share->name = bracket;
  EXPECT_EQ(KIVOShareSet("photo", share, 0), -1);
  EXPECT_EQ(root_.Read(paths::kShareConf), before);
  KIVOShareFree(share);
}

TEST_F(ShareTest, DumpWritesReservedSectionsFirstAndTheFixedShareLines) {
  const std::string conf = Dump();
  // Reserved sections come first, indented with a tab and without the blank line, and [photo]
  // follows directly.
  EXPECT_EQ(conf.rfind("[global]\n\tworkgroup = WORKGROUP\n\tserver string=\"NAS\"\n[photo]\n", 0), 0u)
      << conf;
  const std::string pub = Section(conf, "public");
  // Lists are written wrapped in nobody again; valid users gathers the write and read list users
  // in the order of their hash slots, not input order.
  EXPECT_EQ(pub,
            "[public]\n"
            "\tinvalid users=nobody,nobody\n"
            "\tvalid users=nobody,bob,carol,alice,nobody\n"  // hash slot order
            "\tcomment=\"Public files\"\n"
            "\tpath=/volume1/public\n"
            "\tguest ok=yes\n"
            "\tbrowseable=yes\n"
            "\tfileindex=no\n"
            "\tmediaindex=no\n"
            "\tedit kivoacl=no\n"
            "\tenable recycle bin=no\n"
            "\trecycle bin admin only=no\n"
            "\thide unreadable=no\n"
            "\tftp disable list=no\n"
            "\tftp disable modify=no\n"
            "\tftp disable download=no\n"
            "\tread list=nobody,alice,bob,nobody\n"
            "\twrite list=nobody,bob,carol,nobody\n"
            "\twriteable=no\n");
  const std::string photo = Section(conf, "photo");
  // A share without users still writes each list as nobody,nobody.
  for (const char* key : {"invalid users", "valid users", "read list", "write list"}) {
    EXPECT_EQ(Line(photo, key), std::string(key) + "=nobody,nobody");
  }
  // The dumped file reads back into the same records: a second dump is identical.
  SetConfTime(4000000);
  EXPECT_EQ(Dump(), conf);
}

TEST_F(ShareTest, EncryptionLinesReadBackTheSame) {
  struct Case {
    const char* encryption;
    const char* browseable;
    int status;
  } cases[] = {{"yes", "yes", 0x2}, {"hide", "no", 0x2}, {"show", "no", 0x3}, {"no", "no", 0x3}};
  std::string conf;
  for (const Case& c : cases) {
    // Only encryption is set, so every section gets the default key length 32.
    conf += std::string("[e") + c.encryption + "]\n\tpath=/volume1/x\n\tencryption=" + c.encryption + "\n";
  }
  root_.Write(paths::kShareConf, conf);
  SetConfTime(5000000);
  const std::string dumped = Dump();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encryption);
    const std::string section = Section(dumped, std::string("e") + c.encryption);
    EXPECT_EQ(Line(section, "browseable"), std::string("browseable=") + c.browseable);
    EXPECT_EQ(Line(section, "encryption"), std::string("encryption=") + c.encryption);
    EXPECT_EQ(Line(section, "lenEncKey"), "lenEncKey=32");
    PKIVOSHARE share = nullptr;
    ASSERT_EQ(KIVOShareGet((std::string("e") + c.encryption).c_str(), &share), 0);
    EXPECT_EQ(share->status & 3, c.status);
    KIVOShareFree(share);
  }
  // This configuration sets autodecrypt nowhere, and the dump writes no line for it.
  const std::string shown = Section(Dump(), "e" + std::string("show"));
  EXPECT_EQ(Line(shown, "autodecrypt"), "");
}

TEST_F(ShareTest, EnumSelectsShareKinds) {
  EXPECT_EQ(Enum(KIVO_SHARE_TYPE_ALL),
            (std::vector<std::string>{"photo", "public", "secret", "shown", "usbshare1"}));
  EXPECT_EQ(Enum(KIVO_SHARE_TYPE_NORMAL), (std::vector<std::string>{"photo", "public"}));
  EXPECT_EQ(Enum(KIVO_SHARE_TYPE_USB), (std::vector<std::string>{"usbshare1"}));
  EXPECT_EQ(Enum(KIVO_SHARE_TYPE_ENC), (std::vector<std::string>{"secret"}));
  EXPECT_EQ(Enum(KIVO_SHARE_TYPE_ENC_SHOWN), (std::vector<std::string>{"shown"}));
  // Masks combine.
  EXPECT_EQ(Enum(519), (std::vector<std::string>{"photo", "public", "secret", "usbshare1"}));
  NLIBC_SZLIST* list = NLIBCSzListAlloc(1024);
  // Masks 0 and 776 are both refused.
  for (int mask : {0, 776}) {
    EXPECT_EQ(KIVOShareEnum(&list, mask), -1);
    EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_BAD_PARAMETER);
  }
  NLIBCSzListFree(list);
}

TEST_F(ShareTest, RepeatedSectionsReadAsOneWithLaterKeysWinning) {
  // [global] and [photo] each appear twice, the second time in other case.
  root_.Write(paths::kShareConf,
              "[global]\n\tworkgroup = A\n\tinclude = /etc/one.conf\n"
              "[photo]\n\tpath=/volume1/photo\n\tcomment=first\n\tguest ok=no\n"
              "[GLOBAL]\n\tworkgroup = B\n\tserver string = NAS\n"
              "[Photo]\n\tcomment=second\n\tmediaindex=yes\n");
  SetConfTime(6000000);
  LogCapture log;
  // The setter rewrites the whole file, which shows how the repeated sections were read.
  ASSERT_EQ(KIVOShareRecycleStatusSet("photo", 1), 0);
  // No log line reports a failed database update.
  EXPECT_FALSE(log.Contains("KIVOShareDBSet failed"));
  const std::string conf = root_.Read(paths::kShareConf);
  // Both blocks of [global] stay, in one section, the later workgroup last (the one that counts).
  EXPECT_EQ(conf.rfind("[global]\n\tworkgroup = A\n\tinclude = /etc/one.conf\n\tworkgroup = B\n"
                       "\tserver string = NAS\n[photo]\n",
                       0),
            0u)
      << conf;
  const std::string photo = Section(conf, "photo");
  // The later block's comment wins and is written quoted; keys found only in the first block, such
  // as path and guest ok, survive.
  EXPECT_EQ(Line(photo, "comment"), "comment=\"second\"");
  EXPECT_EQ(Line(photo, "mediaindex"), "mediaindex=yes");
  EXPECT_EQ(Line(photo, "path"), "path=/volume1/photo");
  EXPECT_EQ(Line(photo, "guest ok"), "guest ok=no");
  EXPECT_EQ(Line(photo, "enable recycle bin"), "enable recycle bin=yes");
  // The headers in other case are folded into the first ones.
  EXPECT_EQ(conf.find("[Photo]"), std::string::npos);
  EXPECT_EQ(conf.find("[GLOBAL]"), std::string::npos);
}

TEST_F(ShareTest, FailedDumpLeavesNoChangeBehindInTheDatabase) {
  const std::string before = Dump();
  struct Case {
    const char* name;
    corelib::files::ReplaceStep step;
  } cases[] = {{"temporary file", corelib::files::ReplaceStep::kCreateTemp},
               {"write", corelib::files::ReplaceStep::kWrite},
               {"rename", corelib::files::ReplaceStep::kRename}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    corelib::files::FailNextReplaceStep(c.step, EROFS);
    EXPECT_EQ(KIVOShareRecycleStatusSet("photo", 1), -1);
    corelib::files::ClearReplaceFaults();
    EXPECT_EQ(root_.Read(paths::kShareConf), before);
    // The database does not claim a change the file lacks ...
    PKIVOSHARE share = nullptr;
    ASSERT_EQ(KIVOShareGet("photo", &share), 0);
    EXPECT_EQ(share->status & KIVO_SHARE_STATUS_RECYCLE_BIN, 0);
    KIVOShareFree(share);
    // ... so the next change of another share does not carry it into the file.
    ASSERT_EQ(KIVOShareRecycleAdminOnlySet("public", 1), 0);
    const std::string after = root_.Read(paths::kShareConf);
    EXPECT_EQ(Line(Section(after, "photo"), "enable recycle bin"), "enable recycle bin=no");
    EXPECT_EQ(Line(Section(after, "public"), "recycle bin admin only"), "recycle bin admin only=yes");
    // Turning public back off lets each case start from the same file.
    ASSERT_EQ(KIVOShareRecycleAdminOnlySet("public", 0), 0);
  }
  // No temporary file is left beside the configuration.
  EXPECT_EQ(FilesIn(root_.Path("/usr/kivo/etc")), (std::vector<std::string>{"smb.conf"}));
}

TEST_F(ShareTest, WritersInSeveralProcessesAllLand) {
  ASSERT_EQ(Dump().empty(), false);
  const std::vector<std::string> names = {"photo", "public", "secret"};
  constexpr int kCalls = 20;
  std::vector<pid_t> children;
  for (const std::string& name : names) {
    // Each child owns one share, so the processes change different sections of the same file.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Each process switches its own share on and off; the last switch leaves it on.
      int failed = 0;
      for (int i = 0; i < kCalls; ++i) {
        // i % 2 alternates off and on; with 20 calls the last, i = 19, leaves it on.
        if (KIVOShareRecycleStatusSet(name.c_str(), i % 2) != 0) ++failed;
        PKIVOSHARE share = nullptr;
        if (KIVOShareGet(name.c_str(), &share) != 0 ||
            ((share->status & KIVO_SHARE_STATUS_RECYCLE_BIN) != 0) != (i % 2 == 1))
          ++failed;
        KIVOShareFree(share);
      }
      // The exit status is the number of failed checks, 0 when all passed.
      _exit(failed);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  const std::string conf = root_.Read(paths::kShareConf);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // No process's change was lost to another's rewrite of the file.
    EXPECT_EQ(Line(Section(conf, name), "enable recycle bin"), "enable recycle bin=yes");
    PKIVOSHARE share = nullptr;
    ASSERT_EQ(KIVOShareGet(name.c_str(), &share), 0);
    EXPECT_NE(share->status & KIVO_SHARE_STATUS_RECYCLE_BIN, 0);
    KIVOShareFree(share);
  }
  // Concurrent rewrites leave no temporary file behind.
  EXPECT_EQ(FilesIn(root_.Path("/usr/kivo/etc")), (std::vector<std::string>{"smb.conf"}));
}

TEST(SharePack, RoundTripAndCorruptValues) {
  const char* values[][2] = {{"path", "/volume1/a"},        {"comment", "c"},
                             {"guest ok", "yes"},           {"writeable", "yes"},
                             {"ftp disable modify", "yes"}, {"hide unreadable", "yes"}};
  // Looks the key up in the table passed as ctx; an absent key gives null, like an unset
  // configuration key.
  auto get = [](void* ctx, const char* key) -> const char* {
    for (auto& kv : *static_cast<decltype(&values)>(ctx)) {
      if (std::strcmp(kv[0], key) == 0) return kv[1];
    }
    return nullptr;
  };
  // Name "A", comment "c", path "/volume1/a" and three empty lists pack into 74 bytes.
  PKIVOSHARE share = ShareAllocFromConf("A", get, &values);
  ASSERT_NE(share, nullptr);
  int size = 0;
  void* packed = KIVOShareDBPack(share, &size);
  ASSERT_NE(packed, nullptr);
  PKIVOSHARE back = nullptr;
  ASSERT_EQ(KIVOShareDBUnPack(packed, size, &back), 0);
  EXPECT_STREQ(back->name, "A");
  EXPECT_STREQ(back->path, "/volume1/a");
  EXPECT_STREQ(back->readList, "");
  // guest ok and writeable both yes give read-write guests.
  EXPECT_EQ(back->guestAccess, KIVO_SHARE_GUEST_RW);
  EXPECT_EQ(back->ftpFlags, KIVO_SHARE_FTP_DISABLE_MODIFY);
  EXPECT_EQ(back->status, KIVO_SHARE_STATUS_HIDE_UNREADABLE);
  // No lenEncKey was given, so 32.
  EXPECT_EQ(back->encKeyLen, 32);
  // Cut short, or an offset out of the value: refused, nothing read beyond the bytes given.
  EXPECT_EQ(KIVOShareDBUnPack(packed, size - 1, &back), -1);
  // Twenty bytes cannot hold the 56-byte header.
  EXPECT_EQ(KIVOShareDBUnPack(packed, 20, &back), -1);
  // 0xFF in a byte of the first offset puts it out of range in either byte order.
  static_cast<unsigned char*>(packed)[4] = 0xFF;
  EXPECT_EQ(KIVOShareDBUnPack(packed, size, &back), -1);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_BAD_PARAMETER);
  std::free(packed);
  KIVOShareFree(back);
  KIVOShareFree(share);
}

}  // namespace
