/*
 * Tests the C network configuration calls against a sandboxed filesystem root. The calls covered
 * are address checks and splitting, DHCP server files, bridge interface files, firewall service
 * definitions and DDNS section listing. Each test makes its own SandboxRoot, writes any starting
 * files with Write, runs the call, and checks results with Read, Exists and Mode. Refusal cases
 * check the return value or error code, and that no file appears where a bad name would have put
 * it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "corelib/nlibc_err.h"
#include "netadmin/ddns.h"
#include "netadmin/netconf.h"
#include "netadmin/service_conf.h"
#include "testsupport/sandbox.h"

namespace {

// Creates /tmp inside the sandbox root before the test body runs.
struct SandboxRoot : testsupport::SandboxRoot {
  SandboxRoot() { testsupport::MakeDirs(Path("/tmp")); }
};

// Returns the permission bits, including setuid, setgid and sticky. A failed stat leaves st
// zeroed, so a missing file reads as 0.
unsigned Mode(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(NetAddress, ChecksAndSplits) {
  struct Case {
    const char* text;
    int isAddr;
    int isMask;
    int parts;
  };
  const std::vector<Case> cases = {
      {"192.168.1.1", 1, 0, 4},     {"255.255.255.0", 1, 1, 4}, {"255.255.0.0", 1, 1, 4},
      {"255.0.255.0", 1, 0, 4},     {"0.0.0.0", 1, 1, 4},       {"255.255.255.255", 1, 1, 4},
      {"256.1.1.1", 0, 0, 0},       {"1.2.3", 0, 0, 3},         {"1.2.3.4.5", 0, 0, 4},
      {"1.2.3.4;reboot", 0, 0, 4},  {"", 0, 0, 0},              {"1..2.3", 0, 0, 1},
      {"0001.2.3.4", 0, 0, 0},      {" 1.2.3.4", 0, 0, 0},
      // Leading zeros are refused: the C library reads "010" as octal 8.
      {"01.2.3.4", 0, 0, 0},        {"010.0.0.1", 0, 0, 0},     {"10.0.0.01", 0, 0, 3},
      {"255.255.255.00", 0, 0, 3},  {"10.0.0.0", 1, 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(NetIsIpAddr(c.text), c.isAddr);
    EXPECT_EQ(NetIsIpMask(c.text), c.isMask);
    int parts[4];
    EXPECT_EQ(NetSepIp(c.text, parts), c.parts);
  }
}

KIVO_DHCP_SERVER_CONF Dhcp(const char* ifname) {
  KIVO_DHCP_SERVER_CONF c{};
  c.leaseTime = 3600;
  snprintf(c.szIfName, sizeof c.szIfName, "%s", ifname);
  snprintf(c.szTag, sizeof c.szTag, "%s", "lan");
  snprintf(c.szStartIp, sizeof c.szStartIp, "%s", "10.0.0.10");
  snprintf(c.szEndIp, sizeof c.szEndIp, "%s", "10.0.0.20");
  snprintf(c.szNetmask, sizeof c.szNetmask, "%s", "255.255.255.0");
  snprintf(c.szRouter, sizeof c.szRouter, "%s", "10.0.0.1");
  snprintf(c.szDns1, sizeof c.szDns1, "%s", "10.0.0.1");
  return c;
}

// Files are named dhcpd-<interface>-<tag>, here eth1 and lan. The .info file holds only the enable
// flag, and the .conf file holds the server options.
TEST(NetDhcpServerConfigSet, WritesStateAndConfiguration) {
  SandboxRoot root;
  KIVO_DHCP_SERVER_CONF c = Dhcp("eth1");
  snprintf(c.szDns2, sizeof c.szDns2, "%s", "8.8.8.8");
  snprintf(c.szDomainSearch, sizeof c.szDomainSearch, "%s", "corp.example");
  EXPECT_EQ(NetDhcpServerConfigSet(&c, 1), 1);
  EXPECT_EQ(root.Read("/etc/dhcpd/dhcpd-eth1-lan.info"), "enable=\"yes\"\n");
  // Both DNS servers share one dns-server option line, dns1 first and then dns2.
  EXPECT_EQ(root.Read("/etc/dhcpd/dhcpd-eth1-lan.conf"),
            "interface=eth1\ndhcp-range=set:lan,10.0.0.10,10.0.0.20,255.255.255.0,3600\n"
            "dhcp-option=tag:lan,option:router,10.0.0.1\ndhcp-option=tag:lan,option:domain-search,corp.example\n"
            "dhcp-option=tag:lan,option:dns-server,10.0.0.1,8.8.8.8\n");
  EXPECT_EQ(Mode(root.Path("/etc/dhcpd/dhcpd-eth1-lan.info")), 0644u);
  // Disabling leaves the configuration as it was; a rewritten file keeps its mode.
  chmod(root.Path("/etc/dhcpd/dhcpd-eth1-lan.info").c_str(), 0600);
  // Disabling rewrites only the .info file. Only the first line of the .conf file is checked
  // afterwards.
  EXPECT_EQ(NetDhcpServerConfigSet(&c, 0), 1);
  EXPECT_EQ(root.Read("/etc/dhcpd/dhcpd-eth1-lan.info"), "enable=\"no\"\n");
  EXPECT_EQ(Mode(root.Path("/etc/dhcpd/dhcpd-eth1-lan.info")), 0600u);
  EXPECT_TRUE(root.Read("/etc/dhcpd/dhcpd-eth1-lan.conf").find("interface=eth1\n") == 0);
  // Changed modes on both files must survive a later enable. A rewrite therefore keeps the
  // existing mode instead of going back to 0644.
  chmod(root.Path("/etc/dhcpd/dhcpd-eth1-lan.conf").c_str(), 0640);
  EXPECT_EQ(NetDhcpServerConfigSet(&c, 1), 1);
  EXPECT_EQ(Mode(root.Path("/etc/dhcpd/dhcpd-eth1-lan.conf")), 0640u);
  EXPECT_EQ(Mode(root.Path("/etc/dhcpd/dhcpd-eth1-lan.info")), 0600u);
}

// A null conf returns 0 and logs. Interface names containing "/" or "..", and the empty name, must
// fail with the same library error code. A router value containing a newline must not produce the
// .conf file.
TEST(NetDhcpServerConfigSet, RefusesNamesThatLeaveTheFolderOrAddLines) {
  SandboxRoot root;
  testsupport::LogCapture log;
  EXPECT_EQ(NetDhcpServerConfigSet(nullptr, 1), 0);
  EXPECT_TRUE(log.Contains("Bad parameters."));
  for (const char* name : {"../../x", "", "a/b"}) {
    KIVO_DHCP_SERVER_CONF c = Dhcp(name);
    EXPECT_EQ(NetDhcpServerConfigSet(&c, 1), 0) << name;
    EXPECT_EQ(NLIBCErrGet(), 0x0D00);
  }
  KIVO_DHCP_SERVER_CONF c = Dhcp("eth1");
  snprintf(c.szRouter, sizeof c.szRouter, "%s", "1.1.1.1\nscript=x");
  EXPECT_EQ(NetDhcpServerConfigSet(&c, 1), 0);
  EXPECT_FALSE(root.Exists("/etc/dhcpd/dhcpd-eth1-lan.conf"));
  EXPECT_FALSE(root.Exists("/x.info"));
}

// Each case name describes what its kind value must produce. Every run starts from the same bridge
// file, and the earlier contents must be kept in ifcfg-eth0.saved.
TEST(NetBridgeConfigSet, KindsSetAndRemoveTheirKeys) {
  struct Case {
    const char* name;
    int kind;
    bool withAddr;
    int isStatic;
    const char* after;
  };
  const char* before = "DEVICE=eth0\nTYPE=bridge\nPRIMARY=eth1\nBRIDGE=br0\nLOCAL_LAN=yes\nIPADDR=1.1.1.1\n"
                       "NETMASK=255.0.0.0\nMTU=1500\n";
  // For "plain", the bridge keys TYPE, PRIMARY, BRIDGE and LOCAL_LAN go and no address keys are
  // added. For the other two cases, szPeer becomes BRIDGE or PRIMARY, and ONBOOT and BOOTPROTO
  // follow the address; static also writes IPADDR and NETMASK.
  const std::vector<Case> cases = {
      {"plain", 1, false, 0, "DEVICE=eth0\nIPADDR=1.1.1.1\nNETMASK=255.0.0.0\nMTU=1500\n"},
      {"member_dhcp", 4, true, 0, "DEVICE=eth0\nBRIDGE=peer0\nMTU=1500\nONBOOT=yes\nBOOTPROTO=dhcp\n"},
      {"bridge_static", 2, true, 1,
       "DEVICE=eth0\nTYPE=bridge\nPRIMARY=peer0\nIPADDR=10.0.0.2\nNETMASK=255.255.255.0\nMTU=1500\nONBOOT=yes\n"
       "BOOTPROTO=static\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SandboxRoot root;
    root.Write("/etc/sysconfig/network-scripts/ifcfg-eth0", before);
    KIVO_NET_IFACE iface{};
    iface.kind = c.kind;
    snprintf(iface.szName, sizeof iface.szName, "%s", "eth0");
    snprintf(iface.szPeer, sizeof iface.szPeer, "%s", "peer0");
    KIVO_NET_ADDR addr{};
    addr.isStatic = c.isStatic;
    addr.onBoot = 1;
    snprintf(addr.szAddr, sizeof addr.szAddr, "%s", "10.0.0.2");
    snprintf(addr.szNetmask, sizeof addr.szNetmask, "%s", "255.255.255.0");
    EXPECT_EQ(NetBridgeConfigSet(c.withAddr ? &addr : nullptr, &iface), 0);
    EXPECT_EQ(root.Read("/etc/sysconfig/network-scripts/ifcfg-eth0"), c.after);
    EXPECT_EQ(root.Read("/etc/sysconfig/network-scripts/ifcfg-eth0.saved"), before);
  }
  // An unknown kind 9, a name that would leave the scripts folder and a null interface must each
  // return -1.
  SandboxRoot root;
  KIVO_NET_IFACE bad{};
  bad.kind = 9;
  snprintf(bad.szName, sizeof bad.szName, "%s", "eth0");
  EXPECT_EQ(NetBridgeConfigSet(nullptr, &bad), -1);
  bad.kind = 1;
  snprintf(bad.szName, sizeof bad.szName, "%s", "../../x");
  EXPECT_EQ(NetBridgeConfigSet(nullptr, &bad), -1);
  EXPECT_EQ(NetBridgeConfigSet(nullptr, nullptr), -1);
}

// Ports are appended in call order. The three invalid calls (reversed range, no protocol, port
// above 65535) must leave the list at two entries, which the text below shows.
TEST(ServiceConf, PortsAndRefusals) {
  KIVO_SERVICE_CONF_PORT* ports = nullptr;
  ASSERT_EQ(ServiceComposePortInfo(&ports, 0, KIVO_SERVICE_PROTO_TCP, 80, 0), 0);
  ASSERT_EQ(ServiceComposePortInfo(&ports, 1, KIVO_SERVICE_PROTO_TCP | KIVO_SERVICE_PROTO_UDP, 1000, 1010), 0);
  EXPECT_EQ(ServiceComposePortInfo(&ports, 1, KIVO_SERVICE_PROTO_TCP, 20, 10), -1);
  EXPECT_EQ(ServiceComposePortInfo(&ports, 0, 0, 80, 0), -1);
  EXPECT_EQ(ServiceComposePortInfo(&ports, 0, KIVO_SERVICE_PROTO_UDP, 70000, 0), -1);
  char text[64];
  EXPECT_EQ(ServicePortsToText(ports, text, sizeof text), 24);
  EXPECT_STREQ(text, "80/tcp,1000-1010/tcp+udp");

  KIVO_SERVICE_CONF_SECTION values{};
  // A name holding "]" and a newline could close the header and open a new section, so it is
  // refused.
  snprintf(values.szName, sizeof values.szName, "%s", "x]\n[y");
  KIVO_SERVICE_CONF_SECTION* sections = nullptr;
  EXPECT_EQ(ServiceComposeSectionInfo(&sections, &values, ports, nullptr), -1);
  snprintf(values.szName, sizeof values.szName, "%s", "WEB");
  // The section now owns `ports`, so they are freed through ServiceConfSectionFree below and not
  // separately.
  ASSERT_EQ(ServiceComposeSectionInfo(&sections, &values, ports, nullptr), 0);

  SandboxRoot root;
  KIVO_SERVICE service{};
  snprintf(service.szFileName, sizeof service.szFileName, "%s", "../../etc/passwd");
  // A file name containing "/" is refused before anything is written, so nothing appears at the
  // sandbox's /etc/passwd.
  EXPECT_EQ(ServiceConfSectionSet(&service, sections), -1);
  EXPECT_FALSE(root.Exists("/etc/passwd"));
  ServiceConfSectionFree(sections);
}

// Nodes come out in reverse file order. Names longer than the node's field are cut, so
// "SixteenCharsLong" keeps 15 characters plus the NUL.
TEST(KIVODDNSEnumSection, LastSectionFirstNamesCut) {
  SandboxRoot root;
  root.Write("/etc/ddns.conf", "[first]\nx=1\n[SixteenCharsLong]\n[last]\n");
  KIVO_DDNS_NODE* head = nullptr;
  ASSERT_EQ(KIVODDNSEnumSection(root.Path("/etc/ddns.conf").c_str(), &head), 3);
  std::vector<std::string> names;
  for (KIVO_DDNS_NODE* n = head; n; n = n->next) names.push_back(n->szName);
  EXPECT_EQ(names, (std::vector<std::string>{"last", "SixteenCharsLon", "first"}));
  KIVODDNSEnumFree(head);
  // A missing file returns -1 and leaves the head null.
  EXPECT_EQ(KIVODDNSEnumSection(root.Path("/etc/missing.conf").c_str(), &head), -1);
  EXPECT_EQ(head, nullptr);
}

}  // namespace
