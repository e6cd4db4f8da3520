// `updater -c <stage> -p VERSION` at the boot stages, run as the boot scripts run it (unprivileged,
// on a sandbox it owns), over the files an old build left: what the start-up, obsolete-file,
// password and service steps make of them together, and that the next boot changes nothing more.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "corelib/nlibc_crypt.h"
#include "testsupport/run.h"
#include "testsupport/sandbox.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Returns the plain text of a password in the current stored form. The output buffer is four bytes
// longer than the input. A null result from NLIBCryptSzDecrypt becomes "<undecryptable>", so a
// password that fails to decrypt shows up as a mismatch in EXPECT_EQ instead of building a
// std::string from a null pointer.
std::string Decrypt(const std::string& current) {
  std::vector<char> out(current.size() + 4);
  const char* r = NLIBCryptSzDecrypt(current.c_str(), out.data(), static_cast<int>(out.size()));
  return r ? r : "<undecryptable>";
}

// Builds a password in the older stored form: KIVOStrCrypt writes into a buffer one byte longer
// than the text, and plain.size() + 1 bytes are Base64-encoded, so the terminator is encoded as
// well. SetUp stores the SMS password this way, so the upgrade has to convert it from legacy to
// current.
std::string Legacy(const std::string& plain) {
  std::vector<char> crypted(plain.size() + 1);
  KIVOStrCrypt(plain.c_str(), crypted.data(), static_cast<int>(crypted.size()));
  return KIVOEncodingBase64Encode(reinterpret_cast<const unsigned char*>(crypted.data()),
                                  static_cast<int>(plain.size() + 1), 1);
}

// Value of `key` in the line "<prefix><key>=<value>" (quotes removed), or "<absent>".
std::string Value(const std::string& text, const std::string& key, const std::string& after = "") {
  // When `after` is given, the search starts at the first occurrence of that text, usually a
  // section header such as "[Kivolabs]". The search is not bounded by the next header, so it
  // returns the first matching line anywhere after it. A header that is missing gives "<absent>".
  size_t from = after.empty() ? 0 : text.find(after);
  if (from == std::string::npos) return "<absent>";
  size_t at = text.find(key + "=", from);
  // A match counts only at the very start of the text or right after a newline or a tab. The tab
  // covers the indented keys of the section files. For example, a search for "passwd=" skips a
  // line such as "\tnewpasswd=x" and moves on to the next hit.
  while (at != std::string::npos && at > 0 && text[at - 1] != '\n' && text[at - 1] != '\t')
    at = text.find(key + "=", at + 1);
  if (at == std::string::npos) return "<absent>";
  // The value runs up to the next newline. For "\tpasswd=\"abc\"\n" with key "passwd", the value
  // starts just after '=' and is "\"abc\"", which the next line trims to "abc". If the text has no
  // final newline, the length wraps and the rest of the text is taken.
  std::string v = text.substr(at + key.size() + 1, text.find('\n', at) - at - key.size() - 1);
  // Quotes are stripped only when both ends are quotes, so unquoted values such as "passwd=kl-pw"
  // in ddns.conf come back unchanged.
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  return v;
}

// Each test gets a fresh TempDir as the appliance root. The helpers take appliance-absolute paths,
// which must start with '/', and append them to that root.
class StepsBoot : public testing::Test {
 protected:
  std::string Path(const std::string& p) const { return box_.path() + p; }
  void Put(const std::string& p, const std::string& text) const { WriteFile(Path(p), text); }
  std::string Get(const std::string& p) const { return ReadFile(Path(p)); }
  bool Has(const std::string& p) const { return testsupport::FileExists(Path(p)); }
  // Fake appliance tools. They need the execute bit so the updater can start them the way it
  // starts the real ones.
  void Tool(const std::string& p, const std::string& body) const {
    Put(p, "#!/bin/sh\n" + body);
    chmod(Path(p).c_str(), 0755);
  }

  void SetUp() override {
    // Folders that the run writes into or that must exist before it starts. /var/log and /tmp also
    // hold the logs and scratch files that Snapshot leaves out.
    for (const char* d : {"/tmp", "/var/log", "/var/lib/dpkg", "/usr/sbin", "/usr/kivo/etc"})
      testsupport::MakeDirs(Path(d));
    // The appliance's own tools: host name and init daemon record their calls; busybox runs the
    // applet with the host's tools.
    Tool("/bin/hostname", "echo \"$@\" >> '" + Path("/var/log/hostname.calls") + "'\n");
    // Records the calls made to the init daemon. The test expects exactly one: "reload syslog-ng".
    Tool("/sbin/initctl", "echo \"$@\" >> '" + Path("/var/log/initctl.calls") + "'\n");
    Tool("/usr/sbin/syslog-ng", "exit 0\n");
    Tool("/bin/busybox", "exec \"$@\"\n");
    // The interface list has lo, eth0 and eth1. The test expects smbinfo's "register
    // nic=eth0,eth9" to become "eth0", and the current maxlanport of 1 to read the defaults' 2.
    Put("/proc/net/dev", "Inter-|\n face |\n    lo: 0\n  eth0: 0\n  eth1: 0\n");

    Put("/etc.defaults/kivoinfo.conf", "maxlanport=\"2\"\nsupport_pci_wifi=\"yes\"\n");
    // The notification password holds "$(pw)". It must come back verbatim after encryption, so the
    // steps must not expand it through a shell.
    Put("/etc/kivoinfo.conf",
        "configured=\"yes\"\nmaxlanport=\"1\"\neventpass=\"mail;$(pw)\"\nsata_deep_sleep_en=\"yes\"\n"
        "satadeepsleeptimer=\"20\"\nrunsnmpd=\"no\"\n");
    Put("/.WEBINST_OK", "");
    // The host name in sysconfig is the source. /etc/hostname must change from "old" to "nas-e2e",
    // and the hostname tool must be called with it.
    Put("/etc/sysconfig/network", "HOSTNAME=\"nas-e2e\"\n");
    Put("/etc/hostname", "old\n");
    Put("/var/lib/dpkg/status", "Package: old\n");
    // obsolete files
    Put("/usr/kivo/etc/manutil.conf", "x\n");
    Put("/usr/kivo/etc/php.ini", "x\n");
    // Of the three cron lines, only the "/usr/bin/task" line is expected to survive.
    Put("/etc/crontab", "0 1 * * * root /usr/bin/vacuumdb -a\n0 2 * * * root /bin/rm -f /var/log/*.html\n"
                        "5 * * * * root /usr/bin/task\n");
    Put("/usr/kivo/apache/conf/server-ca.crt", "CERT\n");
    Put("/usr/local/etc/rc.d/Pkg.sh", "#!/bin/sh\n");
    testsupport::MakeDirs(Path("/var/packages/Pkg"));
    Put("/usr/kivo/maildock/etc/main.cf", "myhostname = nas\n");
    Put("/usr/local/sbin/ipsec", "ipsec\n");
    // The preload file is expected to be deleted, and /etc/profile is expected to be replaced by
    // the defaults' copy.
    Put("/etc/ld.so.preload", "/lib/x.so\n");
    Put("/etc.defaults/profile", "PATH=/bin\n");
    Put("/etc/profile", "PATH=/tmp/evil\n");
    // passwords
    Put("/usr/kivo/etc/private/smbpasswd", "root:0:XX:\nguest:1023:XX:\nalice:1026:XX:\n");
    Put("/usr/kivo/etc/kivosms.conf", "[kivosms]\n\tserver=\"clickatell\"\n\tpasswd=\"" + Legacy("sms-pw") +
                                          "\"\n[Orange]\n\turl=\"x\"\n");
    // The passwords in the DDNS file start out plain. The second section is expected to be renamed
    // "[DNSPod.cn]", get a matching provider, and have its password encrypted.
    Put("/etc/ddns.conf", "[Kivolabs]\n\tpasswd=kl-pw\n[DNSPod]\n\tprovider=DNSPod\n\tpasswd=pod-pw\n");
    // services and SMB
    Put("/usr/kivo/etc/sites-available/photo.alt_port.conf", "RewriteEngine on\n");
    Put("/etc/sysconfig/network-scripts/ifcfg-lbr0", "DEVICE=lbr0\nIPADDR=192.168.1.1\nNETMASK=255.255.255.0\n");
    Put("/usr/kivo/etc/kivovpnclient/openvpn/ovpn_1.conf", "name=\"work\"\n");
    // Both copies of smb.conf carry "max protocol", and the run must remove it from both.
    Put("/usr/kivo/etc.defaults/smb.conf", "[global]\n\tmax protocol=SMB2\n\tworkgroup=WG\n");
    Put("/usr/kivo/etc/smb.conf", "[global]\n\tmax protocol=SMB2\n\tsecurity=user\n\tworkgroup=WG\n");
    Put("/usr/kivo/etc/smbinfo.conf", "[global]\n\tregister nic=eth0,eth9\n");
  }

  // Writes a VERSION holding only the major version and the build. The test sets 2000 before the
  // upgrade boots and 3900 before the ordinary boot.
  void Version(int build) const {
    Put("/etc.defaults/VERSION", "majorversion=\"4\"\nbuildnumber=\"" + std::to_string(build) + "\"\n");
  }

  // The sandbox is handed over again before every run, so files written since the last call, such
  // as a rewritten VERSION, are included.
  testsupport::RunResult Boot(const std::string& stage) {
    testsupport::GiveToNobody(box_.path());
    testsupport::RunOptions options;
    // UPDATER_ROOT points the updater at the sandbox. The step log goes under /var/log, where the
    // test can read it and Snapshot ignores it.
    options.env = {{"UPDATER_ROOT", box_.path()}, {"UPDATER_LOG", Path("/var/log/steps.log")}};
    return testsupport::Run({testsupport::Program("updater"), "-c", stage, "-p", "/etc.defaults/VERSION"}, options);
  }

  // Every file of the sandbox but the logs, with its content.
  std::map<std::string, std::string> Snapshot() const {
    std::map<std::string, std::string> files;
    // The loop walks the whole tree, and the relative name strips the sandbox prefix.
    // rfind(prefix, 0) == 0 is a starts-with test. Directories are skipped, so a folder that
    // appears or vanishes empty is not noticed.
    for (const auto& e : fs::recursive_directory_iterator(box_.path())) {
      const std::string rel = e.path().string().substr(box_.path().size());
      if (!e.is_regular_file() || rel.rfind("/var/log/", 0) == 0 || rel.rfind("/tmp/", 0) == 0) continue;
      files[rel] = ReadFile(e.path().string());
    }
    return files;
  }

  testsupport::TempDir box_;
};

TEST_F(StepsBoot, UpgradeFromAnOldBuildThenAnOrdinaryBoot) {
  Version(2000);
  auto network = Boot("before_network_start");
  // Exit code 127 is the shell's "command not found". Only a failed start stops the test; each
  // step's outcome is judged by the files and the log below.
  ASSERT_NE(network.exit_code, 127) << network.output;
  auto service = Boot("before_service_start");
  ASSERT_NE(service.exit_code, 127) << service.output;

  // start-up repairs and the host name
  EXPECT_EQ(Value(Get("/etc/kivoinfo.conf"), "maxlanport"), "2");
  EXPECT_EQ(Value(Get("/etc/kivoinfo.conf"), "configured"), "yes");
  // The deep-sleep key must be removed entirely, not just set to a different value.
  EXPECT_EQ(Value(Get("/etc/kivoinfo.conf"), "sata_deep_sleep_en"), "<absent>");
  EXPECT_EQ(Get("/var/lib/dpkg/status"), "");
  EXPECT_EQ(Get("/etc/hostname"), "nas-e2e\n");
  EXPECT_EQ(Get("/var/log/hostname.calls"), "nas-e2e\n");
  EXPECT_EQ(Get("/var/log/initctl.calls"), "reload syslog-ng\n");
  EXPECT_EQ(Get("/usr/kivo/etc/smb.conf").find("max protocol"), std::string::npos);
  EXPECT_EQ(Get("/usr/kivo/etc.defaults/smb.conf").find("max protocol"), std::string::npos);
  EXPECT_EQ(Value(Get("/usr/kivo/etc/smbinfo.conf"), "register nic"), "eth0");

  // obsolete files and relocated paths
  EXPECT_FALSE(Has("/usr/kivo/etc/manutil.conf"));
  EXPECT_FALSE(Has("/usr/kivo/etc/php.ini"));
  EXPECT_EQ(Get("/etc/crontab"), "5 * * * * root /usr/bin/task\n");
  EXPECT_EQ(Get("/usr/kivo/etc/ssl/ssl.intercrt/server-ca.crt"), "CERT\n");
  EXPECT_FALSE(Has("/usr/kivo/apache/conf/server-ca.crt"));
  EXPECT_FALSE(Has("/usr/local/etc/rc.d/Pkg.sh"));
  EXPECT_EQ(Get("/usr/kivo/etc/packages/MailServer/OldConf/main.cf"), "myhostname = nas\n");
  EXPECT_EQ(Get("/usr/sbin/ipsec"), "ipsec\n");
  EXPECT_FALSE(Has("/etc/ld.so.preload"));
  EXPECT_EQ(Get("/etc/profile"), "PATH=/bin\n");

  // stored passwords: the notification password went plain -> legacy -> current in one upgrade
  const std::string info = Get("/etc/kivoinfo.conf");
  EXPECT_EQ(Value(info, "eventpass"), "<absent>");
  // "eventpass" is replaced by "eventpasscrypted". Its content must decrypt back to the original
  // plain value.
  EXPECT_EQ(Decrypt(Value(info, "eventpasscrypted")), "mail;$(pw)");
  EXPECT_EQ(Get("/usr/kivo/etc/private/smbpasswd"), "alice:1026:XX:\n");
  const std::string sms = Get("/usr/kivo/etc/kivosms.conf");
  EXPECT_EQ(Decrypt(Value(sms, "passwd")), "sms-pw");
  EXPECT_EQ(sms.find("[Orange]"), std::string::npos);
  const std::string ddns = Get("/etc/ddns.conf");
  EXPECT_EQ(Decrypt(Value(ddns, "passwd", "[Kivolabs]")), "kl-pw");
  EXPECT_EQ(Value(ddns, "enable_heartbeat", "[Kivolabs]"), "yes");
  EXPECT_EQ(ddns.find("[DNSPod]"), std::string::npos);
  // "[DNSPod]" is already gone, so the "[DNSPod.cn]" anchor cannot land on the old section.
  EXPECT_EQ(Value(ddns, "provider", "[DNSPod.cn]"), "DNSPod.cn");
  EXPECT_EQ(Decrypt(Value(ddns, "passwd", "[DNSPod.cn]")), "pod-pw");

  // services
  EXPECT_EQ(Get("/usr/kivo/etc/sites-available/photo.alt_port.conf"), "RewriteEngine on\nRewriteOptions Inherit\n");
  EXPECT_EQ(Get("/usr/kivo/etc/snmpd.conf"), "rocommunity kivo localhost\n");
  EXPECT_EQ(Get("/etc/dhcpd/dhcpd-gbr-gbr.conf"),
            "interface=gbr\ndhcp-range=set:gbr,192.168.2.2,192.168.2.254,255.255.255.0,86400\n"
            "dhcp-option=tag:gbr,option:router,192.168.2.1\ndhcp-option=tag:gbr,option:dns-server,192.168.2.1\n");
  EXPECT_EQ(Value(Get("/etc/sysconfig/network-scripts/ifcfg-gbr"), "IPADDR"), "192.168.2.1");
  EXPECT_NE(Get("/usr/kivo/etc/services.d/kivo_tftpsys.sc").find("dst.ports=\"69/udp\""), std::string::npos);
  EXPECT_NE(Get("/usr/kivo/etc/kivovpnclient/openvpn/ovpn_1.conf").find("plugin=/lib/openvpn/"), std::string::npos);

  // None of these steps reported a failure to the engine.
  const std::string log = Get("/var/log/steps.log");
  // Step failures do not change the exit code, so each listed number is searched for as "failed to
  // exec N". A hit prints that number and the whole log.
  for (int build : {2170, 2177, 2178, 2198, 2201, 2205, 2532, 2558, 2636, 3142, 3174, 3186, 3738, 3744, 3768, 3790,
                    3798, 3827})
    EXPECT_EQ(log.find("failed to exec " + std::to_string(build)), std::string::npos) << build << "\n" << log;

  // The next boot runs from the new build: only the every-boot rows, and they find nothing to do.
  Version(3900);
  // The ordinary boot must leave every file present and byte-identical. Checking the size as well
  // catches files that were newly created.
  const auto before = Snapshot();
  EXPECT_NE(Boot("before_network_start").exit_code, 127);
  EXPECT_NE(Boot("before_service_start").exit_code, 127);
  const auto after = Snapshot();
  for (const auto& [file, content] : before) {
    auto it = after.find(file);
    ASSERT_NE(it, after.end()) << file << " disappeared";
    EXPECT_EQ(it->second, content) << file << " changed on an ordinary boot";
  }
  EXPECT_EQ(after.size(), before.size());
}

}  // namespace
