// `updater -c before_service_start -p VERSION` run as the boot scripts run it (unprivileged, on a
// sandbox it owns) over the settings, shares, backup tasks and ring logs an old build left: what
// the settings, backup and log steps make of them, the share database they leave behind, and
// that a boot of the new build changes nothing more of it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "testsupport/run.h"
#include "testsupport/sandbox.h"

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

// Encodes the low 16 bits of v big-endian, high byte first; for example, 0x0102 gives "\x01\x02".
// Be32 joins the high half and the low half the same way.
std::string Be16(unsigned v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }
std::string Be32(uint32_t v) { return Be16(v >> 16) + Be16(v & 0xFFFF); }

// Builds one login record for the old ring log. The record starts with a 2-byte length that covers
// the body plus those two bytes. The fields are the level, the time, a zero, the user length,
// event id 0x11100001 (the key in the events text put in SetUp), the user length again, the IP
// length, two zeros, then the user twice and the IP. The expected text fills @1 with the user and
// @2 with the IP.
std::string LoginRecord(unsigned level, uint32_t time, const std::string& user, const std::string& ip) {
  const std::string body = Be16(level) + Be32(time) + Be16(0) + Be16(static_cast<unsigned>(user.size())) +
                           Be32(0x11100001) + Be16(static_cast<unsigned>(user.size())) +
                           Be16(static_cast<unsigned>(ip.size())) + Be16(0) + Be16(0) + user + user + ip;
  return Be16(static_cast<unsigned>(body.size() + 2)) + body;
}

class SettingsBoot : public testing::Test {
 protected:
  std::string Path(const std::string& p) const { return box_.path() + p; }
  void Put(const std::string& p, const std::string& text) const { WriteFile(Path(p), text); }
  std::string Get(const std::string& p) const { return ReadFile(Path(p)); }
  bool Has(const std::string& p) const { return testsupport::FileExists(Path(p)); }

  void SetUp() override {
    // The share folders named in smb.conf and the backup task's destination exist under /volume1,
    // which /proc/mounts lists as mounted.
    for (const char* d : {"/tmp", "/var/log", "/etc/sysconfig", "/volume1/photo/2024",
                          "/volume1/backup/daily/@app", "/volume1/backup/daily/photo/2024"}) {
      testsupport::MakeDirs(Path(d));
    }
    Put("/etc.defaults/kivoinfo.conf", "unique=\"kivo_powerpc_ds410j\"\n");
    // The settings file mixes keys that the run must remove (run_ntpdate,
    // cifs_recycle_bin_enabled, domain_dns) with the disk-warning percentages that it rewrites.
    Put("/etc/kivoinfo.conf",
        "timezone=\"Taipei\"\nrun_ntpdate=\"yes\"\ncifs_recycle_bin_enabled=\"yes\"\ndomain_dns=\"10.0.0."
        "53\"\n"
        "domainjoined=\"yes\"\nusb_disk_warning_percent=\"5\"\nsdcard_warning_percent=\"6\"\n"
        "esata_disk_warning_percent=\"7\"\nusb_partition_warning_percent=\"15\"\n"
        "sdcard_partition_warning_percent=\"16\"\nesata_partition_warning_percent=\"17\"\n");
    Put("/usr/share/zoneinfo/Timezone/Taipei", "TZif2 Taipei\n");
    Put("/usr/share/zoneinfo/Timezone/tzlist", "Taipei=CST-8\n");
    Put("/etc/ntp.conf", "server a.example\nserver b.example\n");
    Put("/etc/crontab", "0 4 * * * root /usr/sbin/ntpdate -s a.example\n");
    Put("/etc/nsswitch.conf", "passwd: files\nshadow: files\ngroup: files\n");
    Put("/proc/mounts", "/dev/md2 /volume1 ext4 rw 0 0\n");
    Put("/usr/kivo/etc/smb.conf",
        "[global]\n\tworkgroup=WORKGROUP\n[photo]\n\tpath=/volume1/photo\n[backup]\n\tpath=/volume1/"
        "backup\n");
    Put("/etc/kivolocalbkp.conf", "[daily]\n\tbkp_shares=\"photo,video\"\n");
    Put("/usr/kivo/etc/lunbkp/lunbkptask.conf", "[lun1]\n\tdest_type=0\n\tfull_path=backup/luns\n");
    Put("/usr/kivo/kivosdk/texts/enu/events", "[11100000]\n11100001=\"@1 logged in from @2\"\n");
    const std::string records =
        LoginRecord(1, 1700000000, "alice", "10.0.0.2") + LoginRecord(3, 1700000060, "bob", "10.0.0.9");
    // The ring log layout is an 8-byte header, then two big-endian 32-bit offsets: 16, where the
    // records start (8 + 4 + 4), and 16 + records.size(), where they end.
    Put("/var/log/kivosys.log",
        std::string("HEADER..") + Be32(16) + Be32(static_cast<uint32_t>(16 + records.size())) + records);
    Put("/tmp/VERSION.before", "buildnumber=\"2100\"\n");
    Put("/tmp/VERSION.now", "buildnumber=\"3828\"\n");
  }

  testsupport::RunResult Boot(const std::string& version) {
    testsupport::GiveToNobody(box_.path());
    testsupport::RunOptions options;
    // With TZ set to UTC, record times 1700000000 and 1700000060 turn into the fixed timestamps
    // expected below, whatever the host's zone is.
    options.env = {{"UPDATER_ROOT", box_.path()}, {"UPDATER_LOG", Path("/var/log/steps.log")}, {"TZ", "UTC"}};
    return testsupport::Run({testsupport::Program("updater"), "-c", "before_service_start", "-p", version},
                            options);
  }

  testsupport::TempDir box_;
};

TEST_F(SettingsBoot, OldSettingsSharesBackupsAndLogsAreConverted) {
  auto run = Boot("/tmp/VERSION.before");
  ASSERT_NE(run.exit_code, 127) << run.output;
  const std::string info = Get("/etc/kivoinfo.conf");
  for (const char* gone : {"run_ntpdate", "cifs_recycle_bin_enabled", "domain_dns"}) {
    EXPECT_EQ(info.find(gone), std::string::npos) << gone;
  }
  for (const char* line :
       {"run_ntp_client=\"yes\"", "run_ntp_server=\"no\"", "enable_homeshare_recyclebin=\"yes\"",
        "usb_disk_warning_percent=\"6\"", "esata_disk_warning_percent=\"5\"", "dns_mode=\"static\""}) {
    EXPECT_NE(info.find(line), std::string::npos) << line << "\n" << info;
  }
  EXPECT_EQ(Get("/etc/localtime"), "TZif2 Taipei\n");
  EXPECT_EQ(Get("/etc/TZ"), "CST-8\n");
  // Only the first server is kept, marked "prefer". The ntpdate cron line is expected to be gone
  // altogether.
  EXPECT_EQ(Get("/etc/ntp.conf"), "server a.example prefer\n");
  EXPECT_EQ(Get("/etc/crontab"), "");
  EXPECT_EQ(Get("/etc/nsswitch.conf"),
            "passwd: files winbind\nshadow: files winbind\ngroup: files winbind\n");
  EXPECT_EQ(Get("/etc/resolv.conf"), "nameserver\t10.0.0.53\n");

  const std::string smb = Get("/usr/kivo/etc/smb.conf");
  // The file must start with [global] followed directly by [backup]. [photo] must still be
  // present, further on.
  EXPECT_EQ(smb.rfind("[global]\n\tworkgroup=WORKGROUP\n[backup]\n", 0), 0u) << smb;
  EXPECT_EQ(smb.find("enable recycle bin=no"), std::string::npos) << smb;
  EXPECT_NE(smb.find("[photo]\n"), std::string::npos);
  // The share database is a real 1.85 btree file.
  ASSERT_TRUE(Has("/tmp/.db.kivoshare.3827"));
  const std::string dump = "db_dump185 '" + Path("/tmp/.db.kivoshare.3827") + "' >/dev/null 2>&1";
  // std::system returns 0 only if db_dump185 is on the host's PATH and reads the file as a btree
  // database.
  EXPECT_EQ(std::system(dump.c_str()), 0);

  EXPECT_NE(Get("/etc/kivolocalbkp.conf").find("bkp_folders=\"/photo:/video\""), std::string::npos);
  EXPECT_NE(Get("/usr/kivo/etc/lunbkp/lunbkptask.conf").find("dest_type=internal"), std::string::npos);
  EXPECT_EQ(Get("/var/log/kivolog/kivosys.log"),
            "info\t2023/11/14 22:13:20\talice:\talice logged in from 10.0.0.2\n"
            "err\t2023/11/14 22:14:20\tbob:\tbob logged in from 10.0.0.9\n");
  // The old ring log is converted to text under /var/log/kivolog, and the binary original must be
  // gone.
  EXPECT_FALSE(Has("/var/log/kivosys.log"));

  // A boot of the new build runs only the every-boot zone step: shares and settings stay.
  const std::string smbBefore = Get("/usr/kivo/etc/smb.conf");
  const std::string infoBefore = Get("/etc/kivoinfo.conf");
  // The result of this boot is not checked; only the two files are compared with their earlier
  // content.
  Boot("/tmp/VERSION.now");
  EXPECT_EQ(Get("/usr/kivo/etc/smb.conf"), smbBefore);
  EXPECT_EQ(Get("/etc/kivoinfo.conf"), infoBefore);
}

}  // namespace
