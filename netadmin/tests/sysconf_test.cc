/*
 * Tests the time zone, name service switch, NTP and DNS settings against a sandboxed root.
 * ZoneTest gives each zone test the same start: a UTC process zone, a current zone of Taipei in
 * kivoinfo.conf, two zone files, and a tzlist mapping zone names to TZ strings. The zone tests
 * check what KIVOZoneSet installs and that setting the zone in effect writes nothing. They also
 * check that names never run as shell text or reach outside the zone folder, and that a folder or
 * FIFO at a target fails without leaving temporary files.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>

#include "corelib/nlibc_err.h"
#include "corelib/nlibc_list.h"
#include "netadmin/dns.h"
#include "netadmin/nss.h"
#include "netadmin/ntp.h"
#include "netadmin/zone.h"
#include "platform/paths.h"
#include "testsupport/sandbox.h"

namespace {

using testsupport::LogCapture;
using testsupport::SandboxRoot;

class ZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Fixes the process time zone so the results do not depend on the host's TZ setting.
    setenv("TZ", "UTC", 1);
    tzset();
    root_.Write("/etc/kivoinfo.conf", "timezone=\"Taipei\"\n");
    root_.Write("/usr/share/zoneinfo/Timezone/Taipei", "TZif-taipei");
    root_.Write("/usr/share/zoneinfo/Timezone/Fiji", "TZif-fiji");
    // tzlist maps each zone to the text written to /etc/TZ; for example, Taipei maps to CST-8.
    root_.Write("/usr/share/zoneinfo/Timezone/tzlist", "Taipei=CST-8\nFiji=FJT-12\n");
    testsupport::MakeDirs(root_.Path("/etc/sysconfig"));
    testsupport::MakeDirs(root_.Path("/tmp"));
  }
  SandboxRoot root_;
};

TEST_F(ZoneTest, InstallsTheZoneFilesAndRecordsTheKernelZoneInTheSandbox) {
  // "Taipei" needs 7 bytes with its NUL, which fits in 8. A 6-byte buffer fails with buffer-small
  // and still reports 7 in needed.
  char zone[8];
  int needed = 0;
  ASSERT_EQ(KIVOZoneGet(zone, sizeof zone, &needed), 0);
  EXPECT_STREQ(zone, "Taipei");
  EXPECT_EQ(needed, 7);
  EXPECT_EQ(KIVOZoneGet(zone, 6, &needed), -1);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_BUFFER_SMALL);
  EXPECT_EQ(needed, 7);

  ASSERT_EQ(KIVOZoneSet("Taipei"), 1);
  EXPECT_EQ(root_.Read("/etc/localtime"), "TZif-taipei");
  EXPECT_EQ(root_.Read("/etc/TZ"), "CST-8\n");
  EXPECT_EQ(root_.Read("/etc/sysconfig/clock"), "ZONE=Timezone/Taipei\nUTC=false\nARC=false\n");
  EXPECT_FALSE(root_.Exists("/etc/sysconfig/clock.tmp"));
  EXPECT_TRUE(root_.Exists("/.board/timezone"));

  // Kwajalein has no zone file here, yet the call succeeds: the Fiji file is installed and
  // kivoinfo.conf records Fiji.
  ASSERT_EQ(KIVOZoneSet("Kwajalein"), 1);  // replaced by Fiji
  EXPECT_EQ(root_.Read("/etc/localtime"), "TZif-fiji");
  EXPECT_EQ(root_.Read("/etc/kivoinfo.conf"), "timezone=\"Fiji\"\n");
}

// Set again at every boot: what already holds the zone is left alone; a zone file that a new
// build changed is installed again.
TEST_F(ZoneTest, SettingTheZoneInEffectRewritesNothing) {
  // Backdates the four files to a fixed time. Setting the same zone again must leave that time
  // alone, but changed zone file contents must be copied again.
  ASSERT_EQ(KIVOZoneSet("Taipei"), 1);
  const char* const files[] = {"/etc/localtime", "/etc/TZ", "/etc/sysconfig/clock", "/etc/kivoinfo.conf"};
  const timespec old[2] = {{1000000, 0}, {1000000, 0}};
  for (const char* f : files) ASSERT_EQ(utimensat(AT_FDCWD, root_.Path(f).c_str(), old, 0), 0);
  ASSERT_EQ(KIVOZoneSet("Taipei"), 1);
  for (const char* f : files) {
    struct stat st {};
    ASSERT_EQ(stat(root_.Path(f).c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000) << f;
  }
  root_.Write("/usr/share/zoneinfo/Timezone/Taipei", "TZif-taipei-2");
  ASSERT_EQ(KIVOZoneSet("Taipei"), 1);
  EXPECT_EQ(root_.Read("/etc/localtime"), "TZif-taipei-2");
}

TEST_F(ZoneTest, ZoneNamesNeverActAsShellTextOrPaths) {
  // A zone file whose name holds shell syntax is copied as it is; nothing else runs.
  const std::string odd = "x\"; touch pwned; $(touch pwned2) '";
  root_.Write("/usr/share/zoneinfo/Timezone/" + odd, "TZif-odd");
  ASSERT_EQ(KIVOZoneSet(odd.c_str()), 1);
  EXPECT_EQ(root_.Read("/etc/localtime"), "TZif-odd");
  EXPECT_FALSE(root_.Exists("/pwned"));
  EXPECT_FALSE(root_.Exists("/pwned2"));
  // Names that leave the zone folder, or name no zone, are refused and change nothing.
  root_.Write("/usr/share/zoneinfo/secret", "not a zone");
  // A relative escape, an absolute path, an unknown zone and the empty name are each refused with
  // bad-parameter. localtime keeps the zone set before.
  for (const char* name : {"../secret", "/usr/share/zoneinfo/secret", "Nowhere", ""}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(KIVOZoneSet(name), -1);
    EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_BAD_PARAMETER);
  }
  EXPECT_EQ(root_.Read("/etc/localtime"), "TZif-odd");
  LogCapture log;
  EXPECT_EQ(KIVOZoneSet(nullptr), -1);
  EXPECT_TRUE(log.Contains("szZone input null"));
}

// Something other than a file at one of the three names (a folder, a FIFO) never stops the run:
// a name the zone cannot be written to fails that write as it would fail on a full disk, and a
// FIFO is replaced, never opened.
TEST_F(ZoneTest, AFolderOrFifoAtAZoneFileIsAFailedWriteNotACrash) {
  // Each case clears all three targets, then puts a folder (with an empty child named "inside") or
  // a FIFO at one of them. result is what KIVOZoneSet must return, and a non-empty message is a
  // log line that must appear. For example, a folder at /etc/localtime gives -1 with the copy
  // command logged, while a folder at /etc/TZ still gives 1.
  struct Case {
    const char* path;
    bool fifo;
    int result;
    const char* message;
  };
  for (const Case& c :
       {Case{"/etc/localtime", false, -1, "call system[/bin/cp -f"}, Case{"/etc/TZ", false, 1, "rename "},
        Case{"/etc/sysconfig/clock", false, -1, ""}, Case{"/etc/localtime", true, 1, ""},
        Case{"/etc/TZ", true, 1, ""}, Case{"/etc/sysconfig/clock", true, 1, ""}}) {
    SCOPED_TRACE(std::string(c.path) + (c.fifo ? " fifo" : " folder"));
    for (const char* f : {"/etc/localtime", "/etc/TZ", "/etc/sysconfig/clock"})
      std::filesystem::remove_all(root_.Path(f));
    if (c.fifo) {
      ASSERT_EQ(mkfifo(root_.Path(c.path).c_str(), 0600), 0);
    } else {
      testsupport::MakeDirs(root_.Path(std::string(c.path) + "/inside"));
    }
    LogCapture log;
    EXPECT_EQ(KIVOZoneSet("Taipei"), c.result);
    if (*c.message) {
      EXPECT_TRUE(log.Contains(c.message));
    }
    if (!c.fifo) {
      // Nothing may be written into the folder, so its child "inside" must stay empty.
      EXPECT_TRUE(std::filesystem::is_empty(root_.Path(std::string(c.path) + "/inside")));
    }
    if (c.result == 1) {
      EXPECT_EQ(root_.Read("/etc/sysconfig/clock"), "ZONE=Timezone/Taipei\nUTC=false\nARC=false\n");
      EXPECT_EQ(root_.Read("/etc/localtime"), "TZif-taipei");
    }
    // Every entry left in /etc and /etc/sysconfig must have a known name, so any temporary file
    // from a failed write is caught here.
    const std::set<std::string> known = {"TZ", "kivoinfo.conf", "localtime", "sysconfig", "clock"};
    for (const char* dir : {"/etc", "/etc/sysconfig"})
      for (const auto& e : std::filesystem::directory_iterator(root_.Path(dir)))
        EXPECT_TRUE(known.count(e.path().filename())) << "temporary left: " << e.path();
  }
}

// Each call rewrites only the passwd, shadow and group lines, keeping "files" and the original
// spacing; hosts stays as it was. Turning one service on replaces the other: after LDAP, winbind
// on gives "files winbind", and winbind off leaves just "files".
TEST(NssTest, SwitchesServicesOnTheThreeDatabases) {
  SandboxRoot root;
  testsupport::MakeDirs(root.Path("/etc"));
  root.Write("/etc.defaults/nsswitch.conf",
             "passwd:     files winbind\nshadow: files\ngroup:\tfiles winbind\nhosts: files dns\n");
  // /etc/nsswitch.conf does not exist yet. If the call fails, the library error code is printed in
  // hex.
  ASSERT_EQ(NssLdapSet(1), 0) << std::hex << NLIBCErrGet();  // missing file: copied from the defaults first
  EXPECT_EQ(root.Read("/etc/nsswitch.conf"),
            "passwd:     files ldap\nshadow: files ldap\ngroup:\tfiles ldap\nhosts: files dns\n");
  ASSERT_EQ(NssLdapSet(1), 0);
  ASSERT_EQ(NssWinbindSet(1), 0);
  EXPECT_EQ(root.Read("/etc/nsswitch.conf"),
            "passwd:     files winbind\nshadow: files winbind\ngroup:\tfiles winbind\nhosts: files dns\n");
  ASSERT_EQ(NssWinbindSet(0), 0);
  EXPECT_EQ(root.Read("/etc/nsswitch.conf"),
            "passwd:     files\nshadow: files\ngroup:\tfiles\nhosts: files dns\n");
}

// Defaults that cannot be read are not copied as an empty switch file.
TEST(NssTest, UnreadableDefaultsAreNotCopied) {
  SandboxRoot root;
  testsupport::MakeDirs(root.Path("/etc"));
  // A folder at the defaults path cannot be read as a file. The call must fail with an open error
  // and create no switch file.
  testsupport::MakeDirs(root.Path("/etc.defaults/nsswitch.conf"));
  EXPECT_EQ(NssLdapSet(1), -1);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_OPEN);
  EXPECT_FALSE(root.Exists("/etc/nsswitch.conf"));
}

// Pattern "server" replaces only "server a", not the commented line and not "server b". "restrict"
// matches nothing and is appended. Removing "server b" drops that line, and removing an absent
// pattern still succeeds.
TEST(NtpConfTest, ReplacesAppendsAndRemovesLines) {
  SandboxRoot root;
  root.Write("/etc/ntp.conf", "#server commented\nserver a\nserver b\n");
  ASSERT_EQ(NtpConfLineUpdate("server", "server c prefer"), 0);
  ASSERT_EQ(NtpConfLineUpdate("restrict", "restrict default"), 0);
  ASSERT_EQ(NtpConfLineUpdate("server b", nullptr), 0);
  ASSERT_EQ(NtpConfLineUpdate("absent", nullptr), 0);
  EXPECT_EQ(root.Read("/etc/ntp.conf"), "#server commented\nserver c prefer\nrestrict default\n");
}

TEST(DnsTest, StaticServersReachResolvConf) {
  SandboxRoot root;
  root.Write("/etc/kivoinfo.conf", "dns_mode=\"auto\"\n");
  testsupport::MakeDirs(root.Path("/tmp"));
  root.Write("/etc/resolv.conf", "nameserver 1.1.1.1\n");
  // The empty string, three parts, a host name, a trailing command and a leading zero all fail as
  // bad parameters, and resolv.conf stays unchanged.
  for (const char* bad : {"", "10.0.0", "host.example", "1.2.3.4; rm -rf /", "01.2.3.4"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(NetDnsSet(bad), -1);
    EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_BAD_PARAMETER);
  }
  EXPECT_EQ(root.Read("/etc/resolv.conf"), "nameserver 1.1.1.1\n");
  NLIBC_SZLIST* list = NLIBCSzListAlloc(512);
  NLIBCSzListPush(&list, "10.0.0.53");
  NLIBCSzListPush(&list, "fe80::1");
  // An IPv6 address is accepted in the list. On failure, the error code and the file and line
  // where the error was set are printed.
  ASSERT_EQ(NetDnsListSet(list), 0) << std::hex << NLIBCErrGet() << NLIBCErrFileText() << NLIBCErrGetLine();
  NLIBCSzListFree(list);
  // Servers are written tab-separated with mode 0644, and the DNS mode becomes static. Neither
  // resolv.conf.static nor resolv.conf.update may remain.
  EXPECT_EQ(root.Read("/etc/resolv.conf"), "nameserver\t10.0.0.53\nnameserver\tfe80::1\n");
  EXPECT_EQ(root.Read("/etc/kivoinfo.conf"), "dns_mode=\"static\"\n");
  EXPECT_FALSE(root.Exists("/etc/resolv.conf.static"));  // a one-shot input
  EXPECT_FALSE(root.Exists("/etc/resolv.conf.update"));
  struct stat st;
  ASSERT_EQ(stat(root.Path("/etc/resolv.conf").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  // Automatic mode with a DHCP client file but no DHCP client running: the file goes, and
  // resolv.conf stays.
  root.Write("/etc/dhcpc/resolv.conf", "nameserver 9.9.9.9\n");
  ASSERT_EQ(NetDnsModeSet("auto"), 0);
  EXPECT_FALSE(root.Exists("/etc/dhcpc/resolv.conf"));
  EXPECT_EQ(root.Read("/etc/resolv.conf"), "nameserver\t10.0.0.53\nnameserver\tfe80::1\n");
  // Mode names are compared case-sensitively, so "Static" fails, as does null.
  EXPECT_EQ(NetDnsModeSet("Static"), -1);
  EXPECT_EQ(NetDnsModeSet(nullptr), -1);
}

}  // namespace
