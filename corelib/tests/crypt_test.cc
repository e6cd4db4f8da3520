/*
 * Checks the library's Base64 codec and its reversible cipher, reading each failure from the
 * shared error record through NLIBCErrGet. The Base64 table encodes known bytes, compares the text
 * and decodes it back, also in the mode that may stop at a zero byte. The cipher tests show that
 * one buffer call both encrypts and decrypts, that a known password keeps its stored form, that
 * random texts round-trip, and that short outputs and bad arguments fail with set codes. The last
 * test changes the key material through a settings file in a sandbox root.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "corelib/nlibc_crypt.h"
#include "corelib/nlibc_err.h"
#include "testsupport/sandbox.h"

namespace {

// Copies the encoder's text into an owned string at once and maps a null result to "<null>", so a
// refusal compares like any other text.
std::string Encode(std::string_view bytes, bool stopAtZero) {
  const char* r = KIVOEncodingBase64Encode(reinterpret_cast<const unsigned char*>(bytes.data()),
                                           static_cast<int>(bytes.size()), stopAtZero ? 1 : 0);
  return r ? std::string(r) : std::string("<null>");
}

struct Base64Case {
  const char* name;
  std::string bytes;
  bool stopAtZero;
  const char* text;
};

TEST(Base64, EncodesAndDecodesBack) {
  // With the flag, "ab\0cd" has its zero inside the first group, so all five bytes are encoded,
  // while in "abc\0x" the zero begins the second group and only "YWJj" remains.
  const std::vector<Base64Case> cases = {
      {"empty", "", false, ""},
      {"one", "f", false, "Zg=="},
      {"two", "fo", false, "Zm8="},
      {"three", "foo", false, "Zm9v"},
      {"six", "foobar", false, "Zm9vYmFy"},
      {"high_bytes", std::string("\xff\xfe\x00", 3), false, "//4A"},
      // With the flag, a zero byte stops the encoding only where it begins a group.
      {"zero_inside_group", std::string("ab\0cd", 5), true, "YWIAY2Q="},
      {"zero_begins_group", std::string("abc\0x", 5), true, "YWJj"},
      {"trailing_zero_alone", std::string("abc\0", 4), true, "YWJj"},
      {"trailing_zero_in_group", std::string("abcd\0", 5), true, "YWJjZAA="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = Encode(c.bytes, c.stopAtZero);
    EXPECT_EQ(text, c.text);
    std::vector<unsigned char> out(text.size() + 3);
    int outLen = static_cast<int>(out.size());
    ASSERT_EQ(KIVOEncodingBase64Decode(text.c_str(), static_cast<int>(text.size()), out.data(), &outLen), 0);
    // With the flag the text may stop early, so only the bytes its groups hold are expected back:
    // "YWJj" is 4 characters, so the first 3 input bytes.
    const std::string expect = c.stopAtZero ? c.bytes.substr(0, text.size() / 4 * 3) : c.bytes;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data()), static_cast<size_t>(outLen)).substr(0, expect.size()),
              expect);
  }
}

TEST(Base64, RefusesMalformedTextAndOverflow) {
  // Wrong length, a character outside the alphabet, padding inside a group, data after padding,
  // and stars.
  for (const char* bad : {"Zm9", "Zm9v!", "Zm=v", "Zg==Zm9v", "Z***"}) {
    SCOPED_TRACE(bad);
    unsigned char out[16];
    int outLen = sizeof out;
    EXPECT_EQ(KIVOEncodingBase64Decode(bad, static_cast<int>(strlen(bad)), out, &outLen), -1);
    EXPECT_EQ(NLIBCErrGet(), 0x4000);
  }
  unsigned char small[2];
  int smallLen = sizeof small;
  EXPECT_EQ(KIVOEncodingBase64Decode("Zm9v", 4, small, &smallLen), -1);
  EXPECT_EQ(NLIBCErrGet(), 0x0100);

  // The shared area holds 3071 characters: 2301 bytes fit (3068), 2304 do not (3072).
  std::string fits(2301, 'x');
  EXPECT_EQ(Encode(fits, false).size(), 3068u);
  EXPECT_EQ(Encode(std::string(2304, 'x'), false), "<null>");
  EXPECT_EQ(NLIBCErrGet(), 0x0100);
}

TEST(Cipher, SameCallEncryptsAndDecrypts) {
  std::string plain(600, '\0');
  // i * 7 + 1 wraps at 256 and is zero at i = 73, 329 and 585, so the buffer call must carry zero
  // bytes through.
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<char>(i * 7 + 1);
  std::string once(plain.size(), '\0');
  std::string twice(plain.size(), '\0');
  auto u = [](std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); };
  ASSERT_EQ(KIVOBufCrypt(u(plain), u(once), static_cast<int>(plain.size())), 0);
  EXPECT_NE(once, plain);
  ASSERT_EQ(KIVOBufCrypt(u(once), u(twice), static_cast<int>(once.size())), 0);
  EXPECT_EQ(twice, plain);
  // In place works too.
  ASSERT_EQ(KIVOBufCrypt(u(once), u(once), static_cast<int>(once.size())), 0);
  EXPECT_EQ(once, plain);
}

TEST(Cipher, StoredFormIsStable) {
  // Values stored by earlier runs must stay readable: the key material and the generator are
  // part of the stored format.
  char out[64];
  ASSERT_NE(NLIBCryptSzEncrypt("password", out, sizeof out), nullptr);
  EXPECT_STREQ(out, "5TaRlga1ikQ=");
}

TEST(Cipher, CurrentFormRoundTripsRandomTexts) {
  std::mt19937 rng(20261216);
  for (int round = 0; round < 300; ++round) {
    const size_t len = rng() % 200;
    std::string plain(len, 'x');
    for (auto& c : plain) c = static_cast<char>(1 + rng() % 255);  // any byte but zero
    // Base64 length of len bytes plus the terminator: len 5 gives 8 characters, 9 bytes.
    std::vector<char> enc((len + 2) / 3 * 4 + 1);
    ASSERT_EQ(NLIBCryptSzEncrypt(plain.c_str(), enc.data(), static_cast<int>(enc.size())), enc.data());
    ASSERT_EQ(strlen(enc.data()), (len + 2) / 3 * 4);
    std::vector<char> dec((strlen(enc.data()) + 3) / 4 * 3 + 1);
    ASSERT_EQ(NLIBCryptSzDecrypt(enc.data(), dec.data(), static_cast<int>(dec.size())), dec.data());
    ASSERT_EQ(std::string(dec.data()), plain) << "round " << round;
  }
}

TEST(Cipher, OutputSizesAndBadArguments) {
  testsupport::LogCapture log;
  char out[8];
  // The empty text has the empty stored form (a stored empty password).
  ASSERT_EQ(NLIBCryptSzEncrypt("", out, 1), out);
  EXPECT_STREQ(out, "");
  ASSERT_EQ(NLIBCryptSzDecrypt("", out, 1), out);
  EXPECT_STREQ(out, "");
  // "abc" becomes 4 characters and needs a fifth byte for the terminator, so 4 is refused.
  EXPECT_EQ(NLIBCryptSzEncrypt("abc", out, 4), nullptr);
  EXPECT_EQ(NLIBCErrGet(), 0x0100);
  ASSERT_EQ(NLIBCryptSzEncrypt("abc", out, 5), out);
  EXPECT_EQ(strlen(out), 4u);
  char back[4];
  // Decrypting back needs 3 characters plus the terminator, so 3 bytes are refused and 4 accepted.
  EXPECT_EQ(NLIBCryptSzDecrypt(out, back, 3), nullptr);
  EXPECT_EQ(NLIBCErrGet(), 0x0100);
  ASSERT_EQ(NLIBCryptSzDecrypt(out, back, 4), back);
  EXPECT_STREQ(back, "abc");

  char wide[32];
  EXPECT_EQ(NLIBCryptSzDecrypt("not base64!", wide, sizeof wide), nullptr);
  EXPECT_EQ(NLIBCErrGet(), 0x4000);
  EXPECT_EQ(NLIBCryptSzEncrypt(nullptr, out, sizeof out), nullptr);
  EXPECT_EQ(NLIBCErrGet(), 0x0D00);
  EXPECT_TRUE(log.Contains("Invaild Argument ("));

  char small[4];
  // KIVOStrCrypt also needs room for the terminator: "abcd" does not fit in 4 bytes, "abc" does,
  // with small[3] set to zero.
  EXPECT_EQ(KIVOStrCrypt("abcd", small, 4), -1);
  EXPECT_TRUE(log.Contains("KIVOStrCrypt("));
  EXPECT_TRUE(log.Contains("iLen is not enough!!"));
  EXPECT_EQ(KIVOStrCrypt("abc", small, 4), 0);
  EXPECT_EQ(small[3], '\0');
}

}  // namespace

namespace {

// The file written under the sandbox root takes effect on the next call: the same password then
// encrypts differently and still decrypts.
TEST(Cipher, KeyMaterialComesFromTheSettingsFile) {
  testsupport::SandboxRoot root;
  char before[64];
  ASSERT_NE(NLIBCryptSzEncrypt("password", before, sizeof before), nullptr);
  root.Write("/etc.defaults/kivocrypt.conf", "key_text=\"other-key\"\nkey_salt=\"Zq\"\n");
  char after[64];
  ASSERT_NE(NLIBCryptSzEncrypt("password", after, sizeof after), nullptr);
  EXPECT_STRNE(before, after);
  char back[64];
  ASSERT_NE(NLIBCryptSzDecrypt(after, back, sizeof back), nullptr);
  EXPECT_STREQ(back, "password");

  // A salt outside crypt(3)'s alphabet is refused instead of giving a weak or failing key.
  root.Write("/etc.defaults/kivocrypt.conf", "key_salt=\"$1\"\n");
  EXPECT_EQ(NLIBCryptSzEncrypt("password", after, sizeof after), nullptr);
}

}  // namespace
