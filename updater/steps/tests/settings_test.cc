/*
 * Tests the settings migration steps, each run against a sandbox root in which the fixture creates
 * /tmp and /etc/sysconfig. Most tests set the device info file through the Info helpers, run a
 * step, and compare the whole file, so both renamed and removed keys are checked. TZ is forced to
 * UTC so that time handling in the steps gives the same result on any host.
 */
#include "steps/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/paths.h"
#include "testsupport/sandbox.h"

namespace {

using testsupport::LogCapture;
using testsupport::SandboxRoot;

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // TZ has to be set before tzset so the C library uses UTC for later local-time conversions.
    setenv("TZ", "UTC", 1);
    tzset();
    testsupport::MakeDirs(root_.Path("/tmp"));
    testsupport::MakeDirs(root_.Path("/etc/sysconfig"));
  }
  // Write and read back the device info file, which is the input and output of most steps here.
  void Info(const std::string& text) { root_.Write("/etc/kivoinfo.conf", text); }
  std::string Info() { return root_.Read("/etc/kivoinfo.conf"); }
  SandboxRoot root_;
};

TEST_F(SettingsTest, NtpKeysAreRenamed) {
  Info("run_ntpdate=\"yes\"\n");
  EXPECT_EQ(UpdateNtpToNtpd(), 0);
  EXPECT_EQ(Info(), "run_ntpd=\"yes\"\n");
  // The second rename also adds the server key, set to no.
  EXPECT_EQ(UpdateNtpdToNtpClient(), 0);
  EXPECT_EQ(Info(), "run_ntp_client=\"yes\"\nrun_ntp_server=\"no\"\n");
  // A second run finds nothing to rename, still succeeds, and still turns the server off.
  LogCapture log;
  EXPECT_EQ(UpdateNtpToNtpd(), 0);
  EXPECT_TRUE(log.Contains("Failed to get run_ntpdate in /etc/kivoinfo.conf."));
  Info("run_ntp_server=\"yes\"\n");
  EXPECT_EQ(UpdateNtpdToNtpClient(), 0);
  EXPECT_EQ(Info(), "run_ntp_server=\"no\"\n");
}

TEST_F(SettingsTest, NtpConfKeepsOnePreferredServer) {
  struct Case {
    const char* name;
    const char* conf;
    const char* expected;
  } cases[] = {
      {"two servers, no prefer",
       "driftfile /var/lib/ntp/drift\nserver a.pool\nlogfile /var/log/ntp\nserver b.pool\nfudge 127.127.1.0\n"
       "includefile /etc/ntp.conf.pool\nrestrict default\n",
       "restrict default\nserver a.pool prefer\n"},
      {"no server", "restrict default\n", "restrict default\nserver 127.127.1.0 prefer\n"},
      {"a prefer line", "server a\nserver b iburst prefer\n", "server b iburst prefer\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    root_.Write("/etc/ntp.conf", c.conf);
    root_.Write("/etc/ntp.conf.pool", "server pool\n");
    root_.Write("/etc/crontab", "0 1 * * * root /usr/sbin/ntpdate -s pool\n5 1 * * * root /bin/true\n");
    EXPECT_EQ(UpdateNtpConf(), 0);
    EXPECT_EQ(root_.Read("/etc/ntp.conf"), c.expected);
    EXPECT_FALSE(root_.Exists("/etc/ntp.conf.pool"));
    EXPECT_EQ(root_.Read("/etc/crontab"), "5 1 * * * root /bin/true\n");
  }
}

// LDAP binding takes precedence: with both flags set, ldap is appended to each database, and with
// only the domain joined, winbind is appended.
TEST_F(SettingsTest, NameServicesPreferLdap) {
  root_.Write("/etc/nsswitch.conf", "passwd: files\nshadow: files\ngroup: files\n");
  Info("ldapbinded=\"yes\"\ndomainjoined=\"yes\"\n");
  EXPECT_EQ(UpdateNsswitch(), 0);
  EXPECT_EQ(root_.Read("/etc/nsswitch.conf"), "passwd: files ldap\nshadow: files ldap\ngroup: files ldap\n");
  Info("ldapbinded=\"no\"\ndomainjoined=\"yes\"\n");
  EXPECT_EQ(UpdateNsswitch(), 0);
  EXPECT_EQ(root_.Read("/etc/nsswitch.conf"),
            "passwd: files winbind\nshadow: files winbind\ngroup: files winbind\n");
}

// The key is removed even when applying it fails: a host name gives -1 but the key is still gone,
// while an address becomes a static resolver entry.
TEST_F(SettingsTest, DomainDnsIsAppliedAndAlwaysRemoved) {
  Info("domain_dns=\"dc.example\"\nx=\"1\"\n");
  EXPECT_EQ(UpdateDomainDns(), -1);
  EXPECT_EQ(Info(), "x=\"1\"\n");
  Info("domain_dns=\"10.1.1.1\"\n");
  EXPECT_EQ(UpdateDomainDns(), 0);
  EXPECT_EQ(Info(), "dns_mode=\"static\"\n");
  EXPECT_EQ(root_.Read("/etc/resolv.conf"), "nameserver\t10.1.1.1\n");
  EXPECT_EQ(UpdateDomainDns(), 0);  // nothing left to do
}

// Values rotate one place among the three device kinds, for both disk and partition keys: usb
// takes sdcard's value, sdcard takes esata's, and esata takes the old usb value.
TEST_F(SettingsTest, WarningLevelsRotate) {
  Info(
      "usb_disk_warning_percent=\"5\"\nsdcard_warning_percent=\"6\"\nesata_disk_warning_percent=\"7\"\n"
      "usb_partition_warning_percent=\"15\"\nsdcard_partition_warning_percent=\"16\"\n"
      "esata_partition_warning_percent=\"17\"\n");
  EXPECT_EQ(UpdateWarningPercent(), 0);
  EXPECT_EQ(Info(),
            "usb_disk_warning_percent=\"6\"\nsdcard_warning_percent=\"7\"\nesata_disk_warning_percent=\"5\"\n"
            "usb_partition_warning_percent=\"16\"\nsdcard_partition_warning_percent=\"17\"\n"
            "esata_partition_warning_percent=\"15\"\n");
  LogCapture log;
  Info("usb_disk_warning_percent=\"5\"\nsdcard_warning_percent=\"6\"\n");
  // The missing esata keys stop the rotation after its first assignment, and the step returns -1.
  EXPECT_EQ(UpdateWarningPercent(), -1);
  EXPECT_TRUE(log.Contains("Failed to get key esata_disk_warning_percent from file /etc/kivoinfo.conf."));
  EXPECT_EQ(Info(),
            "usb_disk_warning_percent=\"6\"\nsdcard_warning_percent=\"6\"\n");  // kept as far as it got
}

// The old global switch becomes the home-share key, and each share section is switched on. The
// count of three matches the three shares, so the global section receives none.
TEST_F(SettingsTest, RecycleBinIsSwitchedOnForHomeAndEveryShare) {
  root_.Write(
      paths::kShareConf,
      "[global]\n\tworkgroup=W\n[a]\n\tpath=/volume1/a\n[b]\n\tpath=/volume1/b\n[c]\n\tpath=/volume1/c\n");
  Info("cifs_recycle_bin_enabled=\"yes\"\n");
  EXPECT_EQ(UpdateRecycleBinConf(), 0);
  EXPECT_EQ(Info(), "enable_homeshare_recyclebin=\"yes\"\n");
  const std::string conf = root_.Read(paths::kShareConf);
  size_t on = 0;
  for (size_t at = 0; (at = conf.find("enable recycle bin=yes", at)) != std::string::npos; ++at) ++on;
  EXPECT_EQ(on, 3u) << conf;
  EXPECT_EQ(conf.find("enable recycle bin=no"), std::string::npos);
  // With the switch off, the old key is only removed and no home-share key is written.
  Info("cifs_recycle_bin_enabled=\"no\"\n");
  EXPECT_EQ(UpdateRecycleBinConf(), 0);
  EXPECT_EQ(Info(), "");
}

// The zone file found under the Timezone folder by the setting's name is copied to /etc/localtime.
TEST_F(SettingsTest, ZoneIsReappliedFromTheSetting) {
  Info("timezone=\"Taipei\"\n");
  root_.Write("/usr/share/zoneinfo/Timezone/Taipei", "TZif");
  LogCapture log;
  EXPECT_EQ(UpdateZoneInfo(), 0);
  EXPECT_TRUE(log.Contains("update zoneinfo: Taipei"));
  EXPECT_EQ(root_.Read("/etc/localtime"), "TZif");
  // A zone name longer than the first buffer is read again into a larger one.
  const std::string longName(300, 'z');
  root_.Write("/usr/share/zoneinfo/Timezone/" + longName.substr(0, 200) + "/" + longName.substr(200),
              "TZlong");
  // The 300-character name is split into a 200-character folder and a 100-character file.
  Info("timezone=\"" + longName.substr(0, 200) + "/" + longName.substr(200) + "\"\n");
  EXPECT_EQ(UpdateZoneInfo(), 0);
  EXPECT_EQ(root_.Read("/etc/localtime"), "TZlong");
  // An empty info file has no timezone key, so the step fails and logs it.
  Info("");
  EXPECT_EQ(UpdateZoneInfo(), -1);
  EXPECT_TRUE(log.Contains("get timezone failed"));
}

// The key is appended only when it is absent; an existing no value is kept.
TEST_F(SettingsTest, NfsV4IsEnabledOnce) {
  root_.Write("/etc/nfs/kivo_nfs_conf", "nfs_enable=yes\n");
  EXPECT_EQ(UpdateNfsV4Enable(), 0);
  EXPECT_EQ(root_.Read("/etc/nfs/kivo_nfs_conf"), "nfs_enable=yes\nnfsv4_enable=yes\n");
  root_.Write("/etc/nfs/kivo_nfs_conf", "nfsv4_enable=no\n");
  EXPECT_EQ(UpdateNfsV4Enable(), 0);
  EXPECT_EQ(root_.Read("/etc/nfs/kivo_nfs_conf"), "nfsv4_enable=no\n");
}

}  // namespace
