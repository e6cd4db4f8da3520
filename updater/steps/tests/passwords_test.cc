#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "corelib/nlibc_crypt.h"
#include "steps/passwords.h"
#include "testsupport/sandbox.h"

namespace {

using testsupport::LogCapture;

struct SandboxRoot : testsupport::SandboxRoot {
  SandboxRoot() { testsupport::MakeDirs(Path("/tmp")); }
};

std::string Decrypt(const std::string& current) {
  std::vector<char> out(current.size() + 4);
  const char* r = NLIBCryptSzDecrypt(current.c_str(), out.data(), static_cast<int>(out.size()));
  return r ? std::string(r) : "<undecryptable>";
}

std::string Encrypt(const std::string& plain) {
  std::vector<char> out(plain.size() * 2 + 8);
  return NLIBCryptSzEncrypt(plain.c_str(), out.data(), static_cast<int>(out.size()));
}

// The legacy form as older builds stored it.
std::string Legacy(const std::string& plain) {
  std::vector<char> crypted(plain.size() + 1);
  EXPECT_EQ(KIVOStrCrypt(plain.c_str(), crypted.data(), static_cast<int>(crypted.size())), 0);
  return KIVOEncodingBase64Encode(reinterpret_cast<const unsigned char*>(crypted.data()),
                                  static_cast<int>(plain.size() + 1), 1);
}

// A password of `length` letters whose cipher bytes hold a zero at `zeroAt`. The cipher maps each
// position through its own fixed-point-free involution, so the letter that gives zero there is
// the cipher of a zero byte at that position.
std::string PasswordWithZeroCipherByte(size_t length, size_t zeroAt) {
  std::vector<unsigned char> zeros(zeroAt + 1, 0), out(zeroAt + 1);
  EXPECT_EQ(KIVOBufCrypt(zeros.data(), out.data(), static_cast<int>(zeros.size())), 0);
  std::string pw(length, 'p');
  pw[zeroAt] = static_cast<char>(out[zeroAt]);
  return pw;
}

std::string KeyValue(const std::string& content, const std::string& key) {
  auto at = content.find(key + "=\"");
  if (at == std::string::npos) return "<absent>";
  at += key.size() + 2;
  return content.substr(at, content.find('"', at) - at);
}

TEST(EventPass, PlainToLegacyToCurrent) {
  SandboxRoot root;
  root.Write("/etc/kivoinfo.conf", "a=\"1\"\neventpass=\"s3cr=t \\\"x\"\nb=\"2\"\n");
  EXPECT_EQ(UpdateEventPassCrypt(), 0);
  std::string info = root.Read("/etc/kivoinfo.conf");
  EXPECT_EQ(KeyValue(info, "eventpass"), "<absent>");
  EXPECT_EQ(KeyValue(info, "eventpasscrypted"), Legacy("s3cr=t \\\"x"));
  EXPECT_EQ(UpdateEventPassCrypt(), 0);  // nothing left to convert
  EXPECT_EQ(root.Read("/etc/kivoinfo.conf"), info);

  EXPECT_EQ(UpdateEventPassReencrypt(), 0);
  info = root.Read("/etc/kivoinfo.conf");
  EXPECT_EQ(Decrypt(KeyValue(info, "eventpasscrypted")), "s3cr=t \\\"x");
  EXPECT_EQ(info.find("a=\"1\"\n"), 0u);
  EXPECT_NE(info.find("b=\"2\"\n"), std::string::npos);
}

TEST(EventPass, CipherBytesHoldingZero) {
  struct Case {
    const char* name;
    size_t zeroAt;
    const char* expect;  // what the current form decrypts to ("full": the whole password)
  };
  // A zero that begins a 3-byte group ends the legacy text there: only the letters before it
  // survive. A zero inside a group is kept by the legacy text, and the password survives whole.
  for (const Case& c : {Case{"zero_begins_group", 3, "ppp"}, Case{"zero_inside_group", 4, "full"},
                        Case{"zero_last_byte", 7, "full"}}) {
    SCOPED_TRACE(c.name);
    SandboxRoot root;
    const std::string pw = PasswordWithZeroCipherByte(8, c.zeroAt);
    EXPECT_EQ(Decrypt(Encrypt(pw)), pw);  // the current form keeps every byte
    root.Write("/etc/kivoinfo.conf", "eventpass=\"" + pw + "\"\n");
    EXPECT_EQ(UpdateEventPassCrypt(), 0);
    EXPECT_EQ(UpdateEventPassReencrypt(), 0);
    const std::string expect = std::string(c.expect) == "full" ? pw : c.expect;
    EXPECT_EQ(Decrypt(KeyValue(root.Read("/etc/kivoinfo.conf"), "eventpasscrypted")), expect);
  }
}

TEST(EventPass, NothingToDoAndFailures) {
  SandboxRoot root;
  LogCapture log;
  EXPECT_EQ(UpdateEventPassCrypt(), 0);  // no kivoinfo.conf at all
  EXPECT_EQ(UpdateEventPassReencrypt(), 0);
  root.Write("/etc/kivoinfo.conf", "eventpasscrypted=\"not*base64\"\n");
  EXPECT_EQ(UpdateEventPassReencrypt(), -1);
  EXPECT_TRUE(log.Contains("KIVOEncodingBase64Decode failed"));
  EXPECT_EQ(root.Read("/etc/kivoinfo.conf"), "eventpasscrypted=\"not*base64\"\n");
  // Too long for the legacy encoder's result area: refused, the plain value stays.
  // Letters chosen so that no cipher byte is zero (the encoder would stop there).
  std::string letters(3000, 'x');
  std::vector<unsigned char> zeros(letters.size(), 0), zeroMakers(letters.size());
  ASSERT_EQ(KIVOBufCrypt(zeros.data(), zeroMakers.data(), static_cast<int>(zeros.size())), 0);
  for (size_t i = 0; i < letters.size(); ++i)
    if (zeroMakers[i] == 'x') letters[i] = 'y';
  const std::string huge = "eventpass=\"" + letters + "\"\n";
  root.Write("/etc/kivoinfo.conf", huge);
  EXPECT_EQ(UpdateEventPassCrypt(), -1);
  EXPECT_EQ(root.Read("/etc/kivoinfo.conf"), huge);
}

TEST(SmsPass, ReencryptsTheGatewayPassword) {
  SandboxRoot root;
  LogCapture log;
  EXPECT_EQ(UpdateSmsPassReencrypt(), 0);  // no file
  root.Write("/usr/kivo/etc/kivosms.conf", "[kivosms]\n\tserver=\"clickatell\"\n\tpasswd=\"" + Legacy("sms-pw") +
                                               "\"\n[clickatell]\n\turl=\"x\"\n");
  EXPECT_EQ(UpdateSmsPassReencrypt(), 0);
  const std::string after = root.Read("/usr/kivo/etc/kivosms.conf");
  EXPECT_EQ(Decrypt(KeyValue(after, "passwd")), "sms-pw");
  EXPECT_NE(after.find("server=\"clickatell\"\n"), std::string::npos);
  EXPECT_NE(after.find("[clickatell]\n\turl=\"x\"\n"), std::string::npos);

  root.Write("/usr/kivo/etc/kivosms.conf", "[kivosms]\n\tpasswd=\"%%%\"\n");
  EXPECT_EQ(UpdateSmsPassReencrypt(), -1);
  EXPECT_EQ(root.Read("/usr/kivo/etc/kivosms.conf"), "[kivosms]\n\tpasswd=\"%%%\"\n");
}

TEST(DDNSPass, EncryptsEveryAccount) {
  SandboxRoot root;
  const std::string longPw(130, 'L');  // its current form does not fit the 173-byte field
  root.Write("/etc/ddns.conf",
             "[Kivolabs]\n\tuser=me\n\tpasswd=pw1\n"
             "[DynDNS]\n\tpasswd=p;$(reboot)'\n"
             "[NameOfSixteenChr]\n\tpasswd=plain16\n"
             "[NoPassword]\n\tuser=x\n"
             "[Long]\n\tpasswd=" +
                 longPw +
                 "\n"
                 "[ABCDEFGHIJKLMNO]\n\tpasswd=fifteen\n"
                 "[ABCDEFGHIJKLMNOP]\n\tpasswd=sixteen\n"
                 "[Twice]\n\tpasswd=first\n"
                 "[Twice]\n\tpasswd=second\n");
  LogCapture log;
  EXPECT_EQ(UpdateDDNSPassCrypt(), 0);
  const std::string after = root.Read("/etc/ddns.conf");
  auto value = [&](const std::string& section) {
    auto at = after.find("[" + section + "]\n");
    at = after.find("\tpasswd=", at);
    if (at == std::string::npos) return std::string("<absent>");
    at += 8;
    return after.substr(at, after.find('\n', at) - at);
  };
  EXPECT_EQ(Decrypt(value("Kivolabs")), "pw1");
  EXPECT_EQ(Decrypt(value("DynDNS")), "p;$(reboot)'");
  EXPECT_EQ(value("NameOfSixteenChr"), "plain16");  // name cut to 15 characters: not found
  EXPECT_EQ(value("Long"), longPw);
  // Each value is converted once: the 15-character name is not also reached through the cut
  // 16-character one, and a name that stands twice cannot be addressed alone.
  EXPECT_EQ(Decrypt(value("ABCDEFGHIJKLMNO")), "fifteen");
  EXPECT_EQ(value("ABCDEFGHIJKLMNOP"), "sixteen");
  EXPECT_NE(after.find("[Twice]\n\tpasswd=first\n[Twice]\n\tpasswd=second\n"), std::string::npos);
  EXPECT_TRUE(
      log.Contains("DDNS section [ABCDEFGHIJKLMNOP] is not converted: name longer than 15 characters"));
  EXPECT_TRUE(log.Contains("DDNS section [Twice] is not converted: 2 sections of that name"));
  EXPECT_NE(after.find("[NoPassword]\n\tuser=x\n"), std::string::npos);
  EXPECT_NE(after.find("\tuser=me\n"), std::string::npos);
}

TEST(SmbPasswd, DropsSystemAccounts) {
  SandboxRoot root;
  EXPECT_EQ(UpdateSmbPasswd(), -1);  // no password file
  const std::vector<std::pair<std::string, bool>> lines = {
      {"root:0:XXXX:YYYY:[U          ]:LCT-00000000:\n", false},
      {"guest:1023:XXXX:YYYY:[U          ]:LCT-00000000:\n", false},
      {"  \tindented:5:XXXX:\n", false},
      {"alice:1024:XXXX:YYYY:[U          ]:LCT-00000000:\n", true},
      {"bob:abc:XXXX:\n", true},
      {"carol:12x:XXXX:\n", true},
      {"dave::XXXX:\n", true},
      {"erin:99999999999999999999999:XXXX:\n", true},
      {"nocolon\n", true},
      {"# comment:0:\n", true},
      {"   # indented comment:1:\n", true},
      {"\n", true},
      {"last:7", true},  // no field end after the number: kept
  };
  std::string before, expect;
  for (const auto& [line, keep] : lines) {
    before += line;
    if (keep) expect += line;
  }
  root.Write("/usr/kivo/etc/private/smbpasswd", before);
  chmod(root.Path("/usr/kivo/etc/private/smbpasswd").c_str(), 0600);
  EXPECT_EQ(UpdateSmbPasswd(), 0);
  EXPECT_EQ(root.Read("/usr/kivo/etc/private/smbpasswd"), expect);
  struct stat st {};
  stat(root.Path("/usr/kivo/etc/private/smbpasswd").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(UpdateSmbPasswd(), 0);
  EXPECT_EQ(root.Read("/usr/kivo/etc/private/smbpasswd"), expect);
}

TEST(SmbPasswd, FailedCopyLeavesTheFileAlone) {
  SandboxRoot root;
  std::string before;
  for (int i = 0; i < 400; ++i)  // more than the stream buffer: writes fail line by line
    before += "user" + std::to_string(i) + ":" + std::to_string(2000 + i) + ":HASHSECRET:\n";
  before = "root:0:XXXX:\n" + before;
  root.Write("/usr/kivo/etc/private/smbpasswd", before);
  LogCapture log;
  // Writes beyond 512 bytes fail (EFBIG), even for root.
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 512;
  setrlimit(RLIMIT_FSIZE, &small);
  const int result = UpdateSmbPasswd();
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(root.Read("/usr/kivo/etc/private/smbpasswd"), before);
  EXPECT_TRUE(log.Contains("fputs failed ("));
  EXPECT_FALSE(log.Contains("HASHSECRET"));  // password hashes stay out of the log
  DIR* dir = opendir(root.Path("/usr/kivo/etc/private").c_str());
  int entries = 0;
  while (dirent* e = readdir(dir)) entries += e->d_name[0] != '.';
  closedir(dir);
  EXPECT_EQ(entries, 1);  // no temporary copy left behind
}

}  // namespace
