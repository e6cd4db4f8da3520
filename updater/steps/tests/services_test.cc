/*
 * Checks the service-configuration update steps against files laid out in a temporary sandbox
 * root. Each test writes the inputs a step reads, calls the step, and compares the files it leaves
 * with exact expected text. Several tests run a step twice to confirm that the second run changes
 * nothing. The local SandboxRoot adds a /tmp folder and helpers for folders and executable shell
 * tools, and LogCapture records log output so failure paths can be checked by message.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "steps/services.h"
#include "testsupport/sandbox.h"

namespace {

using testsupport::LogCapture;

// Extends the shared sandbox with a /tmp folder, created at construction, so steps that place
// scratch files there can run.
struct SandboxRoot : testsupport::SandboxRoot {
  SandboxRoot() { testsupport::MakeDirs(Path("/tmp")); }
  void Dir(const std::string& p) const { testsupport::MakeDirs(Path(p)); }
  // Writes a shell script at a sandbox path and marks it 0755 so a step can execute it as a tool.
  void Tool(const std::string& p, const std::string& script) const {
    Write(p, "#!/bin/sh\n" + script);
    chmod(Path(p).c_str(), 0755);
  }
};

TEST(UpdateApacheAltPortConf, InheritsRewriteOptionsInAltPortSites) {
  SandboxRoot root;
  LogCapture log;
  EXPECT_EQ(UpdateApacheAltPortConf(), 0);  // no site folders: nothing runs
  root.Tool("/bin/busybox", "shift 0\nexec \"$@\"\n");  // the applets are the host's tools
  const std::string site = "<VirtualHost *:8080>\nRewriteEngine on\nRewriteRule x y\n</VirtualHost>\n";
  // Only names carrying the alt_port marker are rewritten: main.conf holds the same rewrite rules
  // yet must stay exactly as written.
  root.Write("/usr/kivo/etc/sites-available/photo.alt_port.conf", site);
  root.Write("/usr/kivo/etc/sites-enabled/web.alt_port", site);
  root.Write("/usr/kivo/etc/sites-available/main.conf", site);
  EXPECT_EQ(UpdateApacheAltPortConf(), 0);
  // The Inherit option is expected directly after the RewriteEngine line and before the site's own
  // rules.
  const std::string inherited =
      "<VirtualHost *:8080>\nRewriteEngine on\nRewriteOptions Inherit\nRewriteRule x y\n</VirtualHost>\n";
  EXPECT_EQ(root.Read("/usr/kivo/etc/sites-available/photo.alt_port.conf"), inherited);
  EXPECT_EQ(root.Read("/usr/kivo/etc/sites-enabled/web.alt_port"), inherited);
  EXPECT_EQ(root.Read("/usr/kivo/etc/sites-available/main.conf"), site);
  // The log is checked as well as the return value, so a failed rewrite that still returns 0 would
  // be caught.
  EXPECT_FALSE(log.Contains("Fail to UpdateApacheAltPortConf"));
}

TEST(UpdateSnmpdConf, WritesTheReadOnlyCommunity) {
  struct Case {
    const char* name;
    const char* info;
    const char* defaults;
    const char* after;
  };
  // The agent switch only decides whether the existing agentAddress line survives: off leaves just
  // the community line, on keeps it and appends the community after a blank line. A model
  // community replaces the fallback only when it is a single word; a value with a space or an
  // escaped newline falls back, so it cannot add further directives to the file.
  const std::vector<Case> cases = {
      {"agent_off", "runsnmpd=\"no\"\n", "", "rocommunity kivo localhost\n"},
      {"agent_on_appends", "runsnmpd=\"yes\"\n", "", "agentAddress udp:161\n\nrocommunity kivo localhost\n"},
      {"model_community", "", "snmp_rocommunity=\"nas-ro\"\n", "rocommunity nas-ro localhost\n"},
      {"community_not_one_word", "", "snmp_rocommunity=\"x localhost\\nrwcommunity y\"\n",
       "rocommunity kivo localhost\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SandboxRoot root;
    // Both info files are written even when empty, so every case starts from the same layout.
    root.Write("/etc/kivoinfo.conf", c.info);
    root.Write("/etc.defaults/kivoinfo.conf", c.defaults);
    root.Write("/usr/kivo/etc/snmpd.conf", "agentAddress udp:161\n");
    EXPECT_EQ(UpdateSnmpdConf(), 0);
    EXPECT_EQ(root.Read("/usr/kivo/etc/snmpd.conf"), c.after);
  }
  // A fresh sandbox without the configuration folder exercises the open-failure path, which must
  // return -1 and log errno.
  SandboxRoot root;
  LogCapture log;
  EXPECT_EQ(UpdateSnmpdConf(), -1);  // no /usr/kivo/etc folder
  EXPECT_TRUE(log.Contains("fail to open [/usr/kivo/etc/snmpd.conf]! errno="));
}

TEST(UpdateDDNSHeartbeat, EnablesTheHeartbeatOfKivolabsAccounts) {
  struct Case {
    const char* before;
    const char* after;
  };
  // The heartbeat key is added only to the account section, after its last key, and only when that
  // section already holds a key. An empty account section or a file without one is left as it was.
  for (const Case& c : {Case{"[Kivolabs]\n\thostname=nas\n[Other]\n\tx=1\n",
                             "[Kivolabs]\n\thostname=nas\n\tenable_heartbeat=yes\n[Other]\n\tx=1\n"},
                        Case{"[Kivolabs]\n[Other]\n\tx=1\n", "[Kivolabs]\n[Other]\n\tx=1\n"},
                        Case{"[Other]\n\tx=1\n", "[Other]\n\tx=1\n"}}) {
    SandboxRoot root;
    root.Write("/etc/ddns.conf", c.before);
    EXPECT_EQ(UpdateDDNSHeartbeat(), 0);
    EXPECT_EQ(root.Read("/etc/ddns.conf"), c.after);
  }
}

TEST(UpdateDDNSConfDNSPod, RenamesTheProviderSection) {
  struct Case {
    const char* name;
    const char* before;
    const char* after;
  };
  // The rename happens only when the old section exists and the new one does not: the header and
  // the provider value both gain the .cn suffix and the other keys keep their order. When the new
  // section is already present, both sections are kept unchanged.
  const std::vector<Case> cases = {
      {"old_only", "[Kivolabs]\n\tx=1\n[DNSPod]\n\tprovider=DNSPod\n\tuser=me\n",
       "[Kivolabs]\n\tx=1\n[DNSPod.cn]\n\tprovider=DNSPod.cn\n\tuser=me\n"},
      {"new_exists", "[DNSPod]\n\tprovider=DNSPod\n[DNSPod.cn]\n\tprovider=DNSPod.cn\n",
       "[DNSPod]\n\tprovider=DNSPod\n[DNSPod.cn]\n\tprovider=DNSPod.cn\n"},
      {"no_old", "[Kivolabs]\n\tx=1\n", "[Kivolabs]\n\tx=1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SandboxRoot root;
    LogCapture log;
    root.Write("/etc/ddns.conf", c.before);
    EXPECT_EQ(UpdateDDNSConfDNSPod(), 0);
    EXPECT_EQ(root.Read("/etc/ddns.conf"), c.after);
    // The success message is expected only when a rename actually took place, which is the
    // old_only case alone.
    EXPECT_EQ(log.Contains("UpdateDDNSConfDNSPod for DNSPod.cn Success"), std::string(c.name) == "old_only");
    // A second run finds either no old section or an existing new one, so the file must stay as it
    // is.
    EXPECT_EQ(UpdateDDNSConfDNSPod(), 0);
    EXPECT_EQ(root.Read("/etc/ddns.conf"), c.after);
  }
}

TEST(UpdateSmsProvider, OrangeGoesAway) {
  const std::string orange = "[Orange]\n\turl=\"http://orange\"\n";
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  // When the removed provider is the active server, the account is reset: the server falls back to
  // the remaining provider, sending is turned off and the credentials are emptied. Otherwise only
  // that provider's section is deleted and everything else keeps its text.
  const std::vector<Case> cases = {
      {"orange_active",
       "[kivosms]\n\tserver=\"Orange\"\n\tsms_enable=\"yes\"\n\tuser=\"u\"\n\tpasswd=\"p\"\n" + orange,
       "[kivosms]\n\tpasswd=\"\"\n\tuser=\"\"\n\tsms_enable=\"no\"\n\tserver=\"clickatell\"\n"},
      {"other_active", "[kivosms]\n\tserver=\"clickatell\"\n\tuser=\"u\"\n" + orange + "[clickatell]\n\tx=\"1\"\n",
       "[kivosms]\n\tserver=\"clickatell\"\n\tuser=\"u\"\n[clickatell]\n\tx=\"1\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SandboxRoot root;
    root.Write("/usr/kivo/etc/kivosms.conf", c.before);
    EXPECT_EQ(UpdateSmsProvider(), 0);
    const std::string after = root.Read("/usr/kivo/etc/kivosms.conf");
    EXPECT_EQ(after.find("[Orange]"), std::string::npos);
    for (const char* kv : {"server=\"clickatell\"", "user=\""}) EXPECT_NE(after.find(kv), std::string::npos);
    // For the active case only the presence of each reset line is checked, so the order in which
    // the keys are rewritten is left open.
    if (std::string(c.name) == "orange_active") {
      for (const char* kv : {"\tsms_enable=\"no\"\n", "\tuser=\"\"\n", "\tpasswd=\"\"\n"})
        EXPECT_NE(after.find(kv), std::string::npos) << kv;
    } else {
      EXPECT_EQ(after, c.after);
    }
  }
  SandboxRoot root;
  LogCapture log;
  // With no file at all, the section cannot be removed and the step returns -1.
  EXPECT_EQ(UpdateSmsProvider(), -1);
  EXPECT_TRUE(log.Contains("Failed to remove section [Orange] from /usr/kivo/etc/kivosms.conf[0x"));
}

// One guest-network scenario: the LAN bridge address and mask, plus the exact DHCP and bridge
// files expected, or nullptr when neither may be written.
struct GuestCase {
  const char* name;
  const char* lanAddr;
  const char* lanMask;
  const char* dhcpConf;  // expected file, nullptr: not written
  const char* gbr;       // expected ifcfg-gbr, nullptr: not written
};

TEST(UpdateGuestNet, DerivesTheGuestNetworkFromTheLanBridge) {
  const std::vector<GuestCase> cases = {
      {"slash24", "192.168.1.1", "255.255.255.0",
       "interface=gbr\ndhcp-range=set:gbr,192.168.2.2,192.168.2.254,255.255.255.0,86400\n"
       "dhcp-option=tag:gbr,option:router,192.168.2.1\ndhcp-option=tag:gbr,option:dns-server,192.168.2.1\n",
       "LOCAL_LAN=yes\nDEVICE=gbr\nNETMASK=255.255.255.0\nIPADDR=192.168.2.1\nONBOOT=no\nPRIMARY=gwlan\n"
       "BOOTPROTO=static\nTYPE=bridge\n"},
      {"slash16", "10.0.5.1", "255.255.0.0",
       "interface=gbr\ndhcp-range=set:gbr,10.1.0.2,10.1.255.254,255.255.0.0,86400\n"
       "dhcp-option=tag:gbr,option:router,10.1.0.1\ndhcp-option=tag:gbr,option:dns-server,10.1.0.1\n",
       "LOCAL_LAN=yes\nDEVICE=gbr\nNETMASK=255.255.0.0\nIPADDR=10.1.0.1\nONBOOT=no\nPRIMARY=gwlan\n"
       "BOOTPROTO=static\nTYPE=bridge\n"},
      {"bad_mask", "192.168.1.1", "255.0.255.0", nullptr, nullptr},
      {"no_room_slash31", "192.168.1.1", "255.255.255.254", nullptr, nullptr},
      {"last_subnet_wraps", "255.255.255.1", "255.255.255.0", nullptr, nullptr},
      {"hostile_address", "192.168.1.1;reboot", "255.255.255.0", nullptr, nullptr},
  };
  for (const GuestCase& c : cases) {
    SCOPED_TRACE(c.name);
    SandboxRoot root;
    // Wireless support in the model defaults is required; without it the step leaves everything
    // alone.
    root.Write("/etc.defaults/kivoinfo.conf", "support_pci_wifi=\"yes\"\n");
    root.Write("/etc/sysconfig/network-scripts/ifcfg-lbr0",
               std::string("DEVICE=lbr0\nIPADDR=") + c.lanAddr + "\nNETMASK=" + c.lanMask + "\n");
    EXPECT_EQ(UpdateGuestNet(), 0);
    // The step returns 0 in every case, so only the presence of the conf file separates accepted
    // input from rejected input.
    EXPECT_EQ(root.Exists("/etc/dhcpd/dhcpd-gbr-gbr.conf"), c.dhcpConf != nullptr);
    if (!c.dhcpConf) continue;
    EXPECT_EQ(root.Read("/etc/dhcpd/dhcpd-gbr-gbr.conf"), c.dhcpConf);
    // The new DHCP server is written disabled.
    EXPECT_EQ(root.Read("/etc/dhcpd/dhcpd-gbr-gbr.info"), "enable=\"no\"\n");
    EXPECT_EQ(root.Read("/etc/sysconfig/network-scripts/ifcfg-gbr"), c.gbr);
    // Once both files exist the step has nothing left to do.
    const std::string conf = root.Read("/etc/dhcpd/dhcpd-gbr-gbr.conf");
    // The LAN moves to another subnet here, so any recomputation would show up as a changed conf.
    root.Write("/etc/sysconfig/network-scripts/ifcfg-lbr0", "IPADDR=172.16.0.1\nNETMASK=255.255.0.0\n");
    EXPECT_EQ(UpdateGuestNet(), 0);
    EXPECT_EQ(root.Read("/etc/dhcpd/dhcpd-gbr-gbr.conf"), conf);
  }
}

// An existing enabled info file and bridge file are kept: enable stays yes, and the bridge file
// keeps its other keys, with IPADDR replaced in place and NETMASK appended at the end.
TEST(UpdateGuestNet, KeepsAnEnabledServerAndAnExistingBridgeFile) {
  SandboxRoot root;
  root.Write("/etc.defaults/kivoinfo.conf", "support_pci_wifi=\"yes\"\n");
  root.Write("/etc/sysconfig/network-scripts/ifcfg-lbr0", "IPADDR=192.168.1.1\nNETMASK=255.255.255.0\n");
  root.Write("/etc/dhcpd/dhcpd-gbr-gbr.info", "enable=\"yes\"\n");
  root.Write("/etc/sysconfig/network-scripts/ifcfg-gbr", "DEVICE=gbr\nIPADDR=1.2.3.4\nONBOOT=yes\n");
  EXPECT_EQ(UpdateGuestNet(), 0);
  EXPECT_EQ(root.Read("/etc/dhcpd/dhcpd-gbr-gbr.info"), "enable=\"yes\"\n");
  EXPECT_TRUE(root.Exists("/etc/dhcpd/dhcpd-gbr-gbr.conf"));
  EXPECT_EQ(root.Read("/etc/sysconfig/network-scripts/ifcfg-gbr"),
            "DEVICE=gbr\nIPADDR=192.168.2.1\nONBOOT=yes\nNETMASK=255.255.255.0\n");
}

// Empty model defaults mean there is no wireless support, so not even the dhcpd folder gets
// created.
TEST(UpdateGuestNet, ModelWithoutWirelessIsUntouched) {
  SandboxRoot root;
  root.Write("/etc.defaults/kivoinfo.conf", "");
  root.Write("/etc/sysconfig/network-scripts/ifcfg-lbr0", "IPADDR=192.168.1.1\nNETMASK=255.255.255.0\n");
  EXPECT_EQ(UpdateGuestNet(), 0);
  EXPECT_FALSE(root.Exists("/etc/dhcpd"));
  EXPECT_FALSE(root.Exists("/etc/sysconfig/network-scripts/ifcfg-gbr"));
}

// The service file is created under services.d when only its parent folder exists. Each key line
// is checked without fixing their order, and no source-port key may appear.
TEST(UpdateTftpFirewallService, WritesTheTftpSection) {
  SandboxRoot root;
  root.Dir("/usr/kivo/etc");
  EXPECT_EQ(UpdateTftpFirewallService(), 0);
  const std::string file = root.Read("/usr/kivo/etc/services.d/kivo_tftpsys.sc");
  for (const char* line : {"[TFTP]\n", "port_forward=\"yes\"\n", "desc=\"TFTP\"\n",
                           "desc_key=\"firewall:firewall_service_desc_tftp\"\n", "title=\"TFTP\"\n",
                           "title_key=\"firewall:firewall_service_opt_tftp\"\n", "dst.ports=\"69/udp\"\n"})
    EXPECT_NE(file.find(line), std::string::npos) << line << " in " << file;
  EXPECT_EQ(file.find("src.ports"), std::string::npos);
  EXPECT_EQ(UpdateTftpFirewallService(), 0);  // the section is replaced, not added twice
  const std::string again = root.Read("/usr/kivo/etc/services.d/kivo_tftpsys.sc");
  // find and rfind return the same offset only when the header occurs exactly once.
  EXPECT_EQ(again.find("[TFTP]"), again.rfind("[TFTP]"));
}

// The plugin is set in two formats: ovpn_*.conf profiles get a plugin= key appended, while
// client_* files have their first plugin line replaced and later ones kept. A client file without
// any plugin line is left alone.
TEST(UpdateOpenvpnPlugin, SetsThePluginOfEachProfile) {
  const std::string plugin =
      "/lib/openvpn/openvpn-down-root.so /usr/kivo/etc.defaults/kivovpnclient/scripts/ip-down";
  SandboxRoot root;
  LogCapture log;
  EXPECT_EQ(UpdateOpenvpnPlugin(), 0);
  // A missing profile folder is logged, but the step still returns 0.
  EXPECT_TRUE(log.Contains("Fail to open folder (/usr/kivo/etc/kivovpnclient/openvpn) ("));
  const std::string dir = "/usr/kivo/etc/kivovpnclient/openvpn/";
  const std::string longName = "ovpn_" + std::string(120, 'n') + ".conf";  // longer than 100 bytes
  root.Write(dir + "ovpn_1.conf", "name=\"work\"\n");
  root.Write(dir + longName, "name=\"long\"\n");
  root.Write(dir + "client_o1", "remote x\nplugin /old.so\nplugin /second.so\n");
  root.Write(dir + "client_o2", "remote y\n");
  // A .txt name does not match the profile pattern and must stay untouched.
  root.Write(dir + "ovpn_2.txt", "name=\"untouched\"\n");
  root.Write("/outside.conf", "name=\"outside\"\n");
  // A link inside the folder points outside it, and its target must keep its text after the run.
  symlink(root.Path("/outside.conf").c_str(), root.Path(dir + "ovpn_link.conf").c_str());
  EXPECT_EQ(UpdateOpenvpnPlugin(), 0);
  EXPECT_EQ(root.Read(dir + "ovpn_1.conf"), "name=\"work\"\nplugin=" + plugin + "\n");
  EXPECT_EQ(root.Read(dir + longName), "name=\"long\"\nplugin=" + plugin + "\n");
  EXPECT_EQ(root.Read(dir + "client_o1"), "remote x\nplugin " + plugin + "\nplugin /second.so\n");
  EXPECT_EQ(root.Read(dir + "client_o2"), "remote y\n");
  EXPECT_EQ(root.Read(dir + "ovpn_2.txt"), "name=\"untouched\"\n");
  EXPECT_EQ(root.Read("/outside.conf"), "name=\"outside\"\n");
  EXPECT_EQ(UpdateOpenvpnPlugin(), 0);  // a second run changes nothing
  EXPECT_EQ(root.Read(dir + "ovpn_1.conf"), "name=\"work\"\nplugin=" + plugin + "\n");
  EXPECT_EQ(root.Read(dir + "client_o1"), "remote x\nplugin " + plugin + "\nplugin /second.so\n");
}

}  // namespace
