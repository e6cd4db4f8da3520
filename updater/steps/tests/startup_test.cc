/*
 * Tests the boot-time migration steps against a sandbox root, mostly by writing the files a step
 * reads, running it, and comparing exact file text and log messages. Recording tools replace
 * system commands at their sandbox paths: each is a shell script that writes its arguments to a
 * file under /tmp, so a test can tell whether and how a command ran. Inode checks show whether a
 * step rewrote a file or left it in place, and several tests run a step twice to show it then does
 * nothing.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "steps/startup.h"
#include "testsupport/sandbox.h"

namespace {

using testsupport::LogCapture;

// A sandbox root with the folders every appliance has (/tmp holds the lock files).
struct SandboxRoot : testsupport::SandboxRoot {
  SandboxRoot() { testsupport::MakeDirs(Path("/tmp")); }
};

ino_t Inode(const std::string& path) {
  // st is zero-initialised, so a failed stat yields 0.
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_ino;
}

// A sandbox tool that records its arguments, one a line, in /tmp/<name>.args.
void RecordingTool(const SandboxRoot& root, const std::string& tool, const std::string& name) {
  // The output path is single-quoted and $@ is double-quoted, so each argument, even one with
  // spaces or shell text, lands on its own line unchanged.
  root.Write(tool, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + root.Path("/tmp/" + name + ".args") + "'\n");
  chmod(root.Path(tool).c_str(), 0755);
}

TEST(MigrateSetConfigureToNo, MarkersKeepConfigured) {
  struct Case {
    const char* name;
    std::vector<const char*> markers;
    const char* expect;
  };
  // configured is reset to no unless an install marker exists, and either marker alone keeps yes.
  // The success message appears only when the value is actually changed.
  for (const Case& c : {Case{"no_marker", {}, "configured=\"no\"\n"},
                        Case{"webinst", {"/.WEBINST_OK"}, "configured=\"yes\"\n"},
                        Case{"grinst_only", {"/.GRINST_OK"}, "configured=\"yes\"\n"}}) {
    SCOPED_TRACE(c.name);
    SandboxRoot root;
    LogCapture log;
    root.Write("/etc/kivoinfo.conf", "configured=\"yes\"\n");
    for (const char* m : c.markers) root.Write(m, "");
    EXPECT_EQ(MigrateSetConfigureToNo(), 0);
    EXPECT_EQ(root.Read("/etc/kivoinfo.conf"), c.expect);
    EXPECT_EQ(log.Contains("Success to set 'configured' of /etc/kivoinfo.conf to no"), c.markers.empty());
  }
}

TEST(MigrateCheckInfoMaxLanPort, CopiesTheModelValue) {
  SandboxRoot root;
  LogCapture log;
  root.Write("/etc.defaults/kivoinfo.conf", "maxlanport=\"4\"\n");
  root.Write("/etc/kivoinfo.conf", "a=\"1\"\nmaxlanport=\"2\"\n");
  // The per-device maxlanport is overwritten with the model value, and the other keys are kept.
  EXPECT_EQ(MigrateCheckInfoMaxLanPort(), 0);
  EXPECT_EQ(root.Read("/etc/kivoinfo.conf"), "a=\"1\"\nmaxlanport=\"4\"\n");
  EXPECT_TRUE(log.Contains("[MigrateCheckInfoMaxLanPort] Success !"));
}

TEST(MigrateCheckInfoMaxLanPort, MissingDefaultFailsAndChangesNothing) {
  SandboxRoot root;
  LogCapture log;
  root.Write("/etc.defaults/kivoinfo.conf", "other=\"1\"\n");
  root.Write("/etc/kivoinfo.conf", "maxlanport=\"2\"\n");
  // A missing model key fails with an error code in the log and leaves the device file as it was.
  EXPECT_EQ(MigrateCheckInfoMaxLanPort(), -1);
  EXPECT_EQ(root.Read("/etc/kivoinfo.conf"), "maxlanport=\"2\"\n");
  EXPECT_TRUE(log.Contains("failed to get maxlanport from /etc.defaults/kivoinfo.conf errno=[0x2000 "));
  EXPECT_TRUE(log.Contains("[MigrateCheckInfoMaxLanPort] Failed !"));
}

TEST(MigrateCheckDomainConf, LeavesOnlyUnsupportedDomains) {
  struct Case {
    const char* name;
    const char* defaults;
    const char* smb;  // nullptr: no smb.conf
    int result;
    const char* smbAfter;
    const char* logText;
  };
  const char* member = "[global]\n\tsecurity=domain\n\tworkgroup=CORP\n";
  // Domain settings are removed only when the model lacks domain support and smb.conf is in domain
  // security. The global section is then reset to a default workgroup with user security, the
  // home-folder switch turns off, and domainjoined is written as no. A supported model or a
  // workgroup setup is left alone, and a missing smb.conf is logged but still returns 0.
  const std::vector<Case> cases = {
      {"supported_member", "supportdomain=\"yes\"\n", member, 0, member,
       "Skip removing domain config (is_support: 1, is_enabled: 1)"},
      {"unsupported_workgroup", "", "[global]\n\tsecurity=user\n\tworkgroup=HOME\n", 0,
       "[global]\n\tsecurity=user\n\tworkgroup=HOME\n", "(is_support: 0, is_enabled: 0)"},
      {"no_smb_conf", "", nullptr, 0, "", "Failed to WINIQuery1.["},
      {"unsupported_member", "", member, 0, "[global]\n\tworkgroup=WorkGroup\n\tsecurity=user\n",
       "[MigrateCheckDomainConf] Success to removing config of domain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SandboxRoot root;
    LogCapture log;
    root.Write("/etc.defaults/kivoinfo.conf", c.defaults);
    root.Write("/etc/kivoinfo.conf", "enableduserhome=\"yes\"\n");
    if (c.smb) root.Write("/usr/kivo/etc/smb.conf", c.smb);
    EXPECT_EQ(MigrateCheckDomainConf(), c.result);
    EXPECT_EQ(root.Read("/usr/kivo/etc/smb.conf"), c.smbAfter);
    EXPECT_TRUE(log.Contains(c.logText));
    // Only the removal case changes the device info file.
    const bool left = std::string(c.name) == "unsupported_member";
    EXPECT_EQ(root.Read("/etc/kivoinfo.conf"),
              left ? "enableduserhome=\"no\"\ndomainjoined=\"no\"\n" : "enableduserhome=\"yes\"\n");
  }
}

TEST(MigrateCheckPciWifi, RemovesWirelessFilesOnModelsWithout) {
  // Without PCI wifi support, each wireless file is deleted and the bridge line is dropped from
  // eth0's config; with support, nothing changes. In both cases other interfaces' DHCP files stay.
  const std::vector<std::string> wireless = {
      "/etc/sysconfig/network-scripts/ifcfg-wlan0", "/etc/sysconfig/network-scripts/ifcfg-lbr0",
      "/etc/sysconfig/network-scripts/ifcfg-br0",   "/usr/kivo/etc/pci-wireless.info",
      "/etc/dhcpd/dhcpd-lbr0-lbr0.info",            "/etc/dhcpd/dhcpd-lbr0-lbr0.conf",
      "/etc/hostapd/hostapd-wlan0.info",            "/etc/hostapd/hostapd-wlan0.conf"};
  const char* eth0 = "DEVICE=eth0\nBRIDGE=lbr0\nONBOOT=yes\n";
  for (bool supported : {true, false}) {
    SCOPED_TRACE(supported ? "with wifi" : "without wifi");
    SandboxRoot root;
    root.Write("/etc.defaults/kivoinfo.conf", supported ? "support_pci_wifi=\"yes\"\n" : "");
    for (const auto& f : wireless) root.Write(f, "x\n");
    root.Write("/etc/sysconfig/network-scripts/ifcfg-eth0", eth0);
    root.Write("/etc/dhcpd/dhcpd-eth0-eth0.conf", "keep\n");
    EXPECT_EQ(MigrateCheckPciWifi(), 0);
    for (const auto& f : wireless) EXPECT_EQ(root.Exists(f), supported) << f;
    EXPECT_EQ(root.Read("/etc/sysconfig/network-scripts/ifcfg-eth0"),
              supported ? eth0 : "DEVICE=eth0\nONBOOT=yes\n");
    EXPECT_TRUE(root.Exists("/etc/dhcpd/dhcpd-eth0-eth0.conf"));
    EXPECT_EQ(MigrateCheckPciWifi(), 0);  // a second boot finds nothing to do
  }
}

TEST(MigrateCheckSataDeepSleep, KeysFollowTheModel) {
  const char* info = "sata_deep_sleep_en=\"yes\"\nsatadeepsleeptimer=\"30\"\nother=\"1\"\n";
  struct Case {
    const char* name;
    const char* defaults;
    const char* after;
  };
  // The sleep keys are kept whenever the model file has the enable key, whatever its value, even
  // one too long for the step's buffer. When the model lacks it, both keys go and the others stay.
  // Running twice checks that the result is stable.
  for (const Case& c : {Case{"model_has_key", "sata_deep_sleep_en=\"no\"\n", info},
                        Case{"value_too_long_for_buffer", "sata_deep_sleep_en=\"yes-and-more\"\n", info},
                        Case{"model_lacks_key", "", "other=\"1\"\n"}}) {
    SCOPED_TRACE(c.name);
    SandboxRoot root;
    root.Write("/etc.defaults/kivoinfo.conf", c.defaults);
    root.Write("/etc/kivoinfo.conf", info);
    EXPECT_EQ(MigrateCheckSataDeepSleep(), 0);
    EXPECT_EQ(MigrateCheckSataDeepSleep(), 0);
    EXPECT_EQ(root.Read("/etc/kivoinfo.conf"), c.after);
  }
}

TEST(MigrateCheckSmbMaxProtocol, DropsTheKeyFromBothFiles) {
  SandboxRoot root;
  LogCapture log;
  root.Write("/usr/kivo/etc.defaults/smb.conf", "[global]\n\tmax protocol=SMB2\n\tworkgroup=WG\n[homes]\n\tx=1\n");
  root.Write("/usr/kivo/etc/smb.conf", "[global]\n\tworkgroup=WG\n");
  const ino_t live = Inode(root.Path("/usr/kivo/etc/smb.conf"));
  // The key is removed from the defaults file while the other sections are kept. The live file
  // lacks the key, so it is not rewritten, as its unchanged inode shows.
  EXPECT_EQ(MigrateCheckSmbMaxProtocol(), 0);
  EXPECT_EQ(root.Read("/usr/kivo/etc.defaults/smb.conf"), "[global]\n\tworkgroup=WG\n[homes]\n\tx=1\n");
  EXPECT_EQ(root.Read("/usr/kivo/etc/smb.conf"), "[global]\n\tworkgroup=WG\n");
  EXPECT_EQ(Inode(root.Path("/usr/kivo/etc/smb.conf")), live);  // not rewritten
}

TEST(MigrateCheckSmbMaxProtocol, FileWithoutGlobalFailsButTheOtherIsHandled) {
  SandboxRoot root;
  LogCapture log;
  root.Write("/usr/kivo/etc.defaults/smb.conf", "[homes]\n\tx=1\n");
  root.Write("/usr/kivo/etc/smb.conf", "[global]\n\tmax protocol=NT1\n\tworkgroup=WG\n");
  // The file without a global section makes the step return -1, yet the other file is still
  // cleaned.
  EXPECT_EQ(MigrateCheckSmbMaxProtocol(), -1);
  EXPECT_EQ(root.Read("/usr/kivo/etc/smb.conf"), "[global]\n\tworkgroup=WG\n");
  EXPECT_TRUE(log.Contains("NLIBCFileGetSection(" + root.Path("/usr/kivo/etc.defaults/smb.conf") + ", global) fail"));
}

TEST(MigrateCheckRegisterNic, KeepsOnlyTheMachinesInterfaces) {
  struct Case {
    const char* name;
    const char* value;
    const char* after;  // nullptr: file untouched
  };
  // Only names listed in /proc/net/dev survive. When all of them survive or the list is empty, the
  // file is not touched and keeps its inode. Path-like or command-like names are simply unknown
  // interfaces and get dropped.
  const std::vector<Case> cases = {
      {"one_missing", "eth0,eth9", "eth0"},
      {"all_missing", "eth9", ""},
      {"all_present", "eth0,eth1", nullptr},
      {"empty", "", nullptr},
      {"hostile_name", "eth0,../../etc/passwd,$(reboot)", "eth0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SandboxRoot root;
    // The first two lines are the column headers; lo, eth0 and eth1 are the interfaces.
    root.Write("/proc/net/dev",
               "Inter-|   Receive\n face |bytes\n    lo: 1 2 3\n  eth0: 1 2 3\n  eth1: 4 5 6\n");
    const std::string before =
        std::string("[global]\n\tenable nt4 enum=yes\n\tregister nic=") + c.value + "\n\tlog level=3\n";
    root.Write("/usr/kivo/etc/smbinfo.conf", before);
    // Mode 0600 is set so that the test can check whether the rewrite keeps it.
    ASSERT_EQ(chmod(root.Path("/usr/kivo/etc/smbinfo.conf").c_str(), 0600), 0);
    const ino_t inode = Inode(root.Path("/usr/kivo/etc/smbinfo.conf"));
    EXPECT_EQ(MigrateCheckRegisterNic(), 0);
    const std::string now = root.Read("/usr/kivo/etc/smbinfo.conf");
    if (!c.after) {
      EXPECT_EQ(now, before);
      EXPECT_EQ(Inode(root.Path("/usr/kivo/etc/smbinfo.conf")), inode);
      continue;
    }
    EXPECT_NE(now.find(std::string("\tregister nic=") + c.after + "\n"), std::string::npos) << now;
    EXPECT_NE(now.find("\tlog level=3\n"), std::string::npos) << now;
    EXPECT_NE(now.find("\tenable nt4 enum=yes\n"), std::string::npos) << now;
    // No temporary file may be left beside the options file after the rewrite.
    EXPECT_FALSE(root.Exists("/usr/kivo/etc/smbinfo.conf.tmp"));
    struct stat st;
    ASSERT_EQ(stat(root.Path("/usr/kivo/etc/smbinfo.conf").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);  // the rewrite keeps the file's mode
    EXPECT_EQ(MigrateCheckRegisterNic(), 0);  // filtered once, then left alone
    EXPECT_EQ(root.Read("/usr/kivo/etc/smbinfo.conf"), now);
  }
}

TEST(MigrateCheckRegisterNic, UnreadableOptionsFail) {
  SandboxRoot root;
  // With no options file at all, the step returns -1.
  EXPECT_EQ(MigrateCheckRegisterNic(), -1);
}

// The machine's interface list cannot be read: nothing is dropped from the options.
TEST(MigrateCheckRegisterNic, UnreadableInterfaceListChangesNothing) {
  SandboxRoot root;
  // A folder at the interface-list path cannot be read as a file.
  testsupport::MakeDirs(root.Path("/proc/net/dev"));
  const std::string before = "[global]\n\tregister nic=eth0\n";
  root.Write("/usr/kivo/etc/smbinfo.conf", before);
  EXPECT_EQ(MigrateCheckRegisterNic(), -1);
  EXPECT_EQ(root.Read("/usr/kivo/etc/smbinfo.conf"), before);
}

TEST(MigrateTruncateDpkgStatus, EmptiesTheStatusFile) {
  SandboxRoot root;
  LogCapture log;
  EXPECT_EQ(MigrateTruncateDpkgStatus(), -1);  // no /var/lib/dpkg folder
  EXPECT_TRUE(log.Contains("Failed to truncate the file [/var/lib/dpkg/status] ["));
  root.Write("/var/lib/dpkg/status", "Package: x\n");
  EXPECT_EQ(MigrateTruncateDpkgStatus(), 0);
  EXPECT_TRUE(root.Exists("/var/lib/dpkg/status"));
  EXPECT_EQ(root.Read("/var/lib/dpkg/status"), "");
  // Every later boot finds it empty and leaves it alone: its (old) mtime stays.
  const timespec old[2] = {{1000000, 0}, {1000000, 0}};
  // Setting a fixed past mtime makes any rewrite visible, because truncating the file would update
  // it.
  ASSERT_EQ(utimensat(AT_FDCWD, root.Path("/var/lib/dpkg/status").c_str(), old, 0), 0);
  EXPECT_EQ(MigrateTruncateDpkgStatus(), 0);
  struct stat after {};
  ASSERT_EQ(stat(root.Path("/var/lib/dpkg/status").c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, 1000000);
}

TEST(UpdateHostname, WritesTheNameAndSetsIt) {
  struct Case {
    const char* name;
    const char* network;
    int result;
    const char* hostname;  // content of /etc/hostname afterwards
    const char* args;      // what /bin/hostname received ("" = not run)
  };
  // The name from the network file goes to /etc/hostname and to the hostname tool as a single
  // argument, with shell text passed through unchanged. A missing key, or a name starting with a
  // dash, fails with -1, runs nothing, and keeps the old file.
  const std::vector<Case> cases = {
      {"plain", "HOSTNAME=\"nas-1\"\n", 0, "nas-1\n", "nas-1\n"},
      {"shell_text_is_one_argument", "HOSTNAME=\"a;$(touch x)`id`\"\n", 0, "a;$(touch x)`id`\n",
       "a;$(touch x)`id`\n"},
      {"missing_key", "OTHER=1\n", -1, "old\n", ""},
      {"option_like_name", "HOSTNAME=\"-Fetc/shadow\"\n", -1, "old\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SandboxRoot root;
    LogCapture log;
    RecordingTool(root, "/bin/hostname", "hostname");
    root.Write("/etc/sysconfig/network", c.network);
    root.Write("/etc/hostname", "old\n");
    EXPECT_EQ(UpdateHostname(), c.result);
    EXPECT_EQ(root.Read("/etc/hostname"), c.hostname);
    EXPECT_EQ(root.Read("/tmp/hostname.args"), c.args);
    if (std::string(c.name) == "missing_key") {
      EXPECT_TRUE(log.Contains("failed to get HOSTNAME from /etc/sysconfig/network[0x2000 "));
    }
  }
}

TEST(UpdateHostname, ReloadsSyslogOnlyWhenBothToolsExist) {
  // The syslog reload is sent through initctl only when the syslog-ng binary also exists. The
  // unquoted HOSTNAME value is accepted as well.
  for (bool syslogng : {false, true}) {
    SandboxRoot root;
    RecordingTool(root, "/bin/hostname", "hostname");
    RecordingTool(root, "/sbin/initctl", "initctl");
    if (syslogng) RecordingTool(root, "/usr/sbin/syslog-ng", "syslog-ng");
    root.Write("/etc/sysconfig/network", "HOSTNAME=nas\n");
    EXPECT_EQ(UpdateHostname(), 0);
    EXPECT_EQ(root.Read("/tmp/initctl.args"), syslogng ? "reload\nsyslog-ng\n" : "");
  }
}

}  // namespace
