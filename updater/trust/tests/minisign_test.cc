// The minisign formats against the real `minisign` tool: what it signs verifies here, what is
// signed here verifies with it, and every kind of damage is refused.
#include "trust/minisign.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "testsupport/run.h"
#include "testsupport/sandbox.h"

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

constexpr char kMinisign[] = "/usr/bin/minisign";

testsupport::RunResult Minisign(const std::vector<std::string>& args) {
  std::vector<std::string> argv{kMinisign};
  argv.insert(argv.end(), args.begin(), args.end());
  testsupport::RunOptions o;
  o.unprivileged = false;
  return testsupport::Run(argv, o);
}

class MinisignTool : public ::testing::Test {
 protected:
  // Makes two key pairs; -W stores each secret key without a password. Key "b" exists only so the
  // tests can show that another key is refused.
  void SetUp() override {
    if (access(kMinisign, X_OK) != 0) GTEST_SKIP() << "minisign is not installed (scripts/deps.sh installs it)";
    for (const char* name : {"a", "b"}) {
      auto r = Minisign({"-G", "-W", "-p", dir_ / (std::string(name) + ".pub"), "-s", dir_ / (std::string(name) + ".key")});
      ASSERT_EQ(r.exit_code, 0) << r.output;
    }
    WriteFile(dir_ / "MANIFEST", kMessage);
  }
  // A parse failure is recorded, but the key is still returned, so the test goes on and then fails
  // in verification.
  trust::PublicKey Key(const char* name) {
    trust::PublicKey k;
    EXPECT_EQ(trust::ParsePublicKey(ReadFile(dir_ / (std::string(name) + ".pub")), k), "");
    return k;
  }
  // Verifies the signature text over `message` with key `name`: "" or the reason.
  std::string Check(const std::string& sigText, const std::string& message, const char* name = "a") {
    trust::Signature s;
    std::string why = trust::ParseSignature(sigText, s);
    // A signature that does not parse returns the parse reason and never reaches Verify.
    return why.empty() ? trust::Verify(s, Key(name), message) : why;
  }

  // Only the bytes of this text are signed and verified, so the hash field does not need to be a
  // full hash.
  static constexpr char kMessage[] = "0123  1  VERSION\n";
  testsupport::TempDir dir_;
};

TEST_F(MinisignTool, ItsSignaturesVerifyInBothAlgorithms) {
  for (bool legacy : {false, true}) {
    std::vector<std::string> args{"-S", "-s", dir_ / "a.key", "-m", dir_ / "MANIFEST", "-t", "release 4.1.0.1200"};
    if (legacy) args.push_back("-l");
    auto r = Minisign(args);
    ASSERT_EQ(r.exit_code, 0) << r.output;
    trust::Signature s;
    ASSERT_EQ(trust::ParseSignature(ReadFile(dir_ / "MANIFEST.minisig"), s), "");
    EXPECT_EQ(s.prehashed, !legacy);
    EXPECT_EQ(s.trustedComment, "release 4.1.0.1200");
    EXPECT_EQ(trust::Verify(s, Key("a"), kMessage), "") << (legacy ? "legacy" : "prehashed");
    EXPECT_NE(trust::Verify(s, Key("b"), kMessage), "");
  }
}

TEST_F(MinisignTool, OurSignaturesVerifyWithIt) {
  trust::SecretKey sk;
  ASSERT_EQ(trust::ParseSecretKey(ReadFile(dir_ / "a.key"), sk), "");
  EXPECT_EQ(sk.id, Key("a").id);
  for (bool prehashed : {true, false}) {
    std::string sig = trust::Sign(sk, kMessage, "built by mkpatch", prehashed);
    ASSERT_FALSE(sig.empty());
    WriteFile(dir_ / "MANIFEST.minisig", sig);
    auto r = Minisign({"-V", "-p", dir_ / "a.pub", "-m", dir_ / "MANIFEST"});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("built by mkpatch"), std::string::npos) << r.output;
    r = Minisign({"-V", "-p", dir_ / "b.pub", "-m", dir_ / "MANIFEST"});
    EXPECT_NE(r.exit_code, 0) << "another key's public key accepted it";
  }
}

TEST_F(MinisignTool, DamageIsRefused) {
  auto r = Minisign({"-S", "-s", dir_ / "a.key", "-m", dir_ / "MANIFEST", "-t", "release"});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  const std::string good = ReadFile(dir_ / "MANIFEST.minisig");
  ASSERT_EQ(Check(good, kMessage), "");
  // The .minisig text starts with one comment line, so sigLine is the index where the Base64
  // signature line begins. trusted is the index where the "trusted comment: " line begins.
  const size_t sigLine = good.find('\n') + 1;
  const size_t trusted = good.find("\ntrusted comment: ") + 1;
  struct Case {
    const char* name;
    std::string sig;
    std::string message;
    const char* key;
  };
  std::string flipped = good;
  // Swapping between 'A' and 'B' always changes the character and keeps it valid Base64. The
  // refusal must therefore come from verification, not from parsing.
  flipped[sigLine + 40] = flipped[sigLine + 40] == 'A' ? 'B' : 'A';
  std::string garbled = good;
  // '*' is not a Base64 character, so this damage is caught while parsing.
  garbled[sigLine + 20] = '*';
  std::string comment = good;
  // One letter of the trusted comment changes and the signature bytes do not. The refusal shows
  // that the signature covers the comment.
  comment.replace(trusted, std::string("trusted comment: release").size(), "trusted comment: releasf");
  const Case cases[] = {
      {"changed message", good, "0123  1  VERSIOM\n", "a"},
      {"other key", good, kMessage, "b"},
      {"truncated", good.substr(0, good.size() / 2), kMessage, "a"},
      {"signature byte changed", flipped, kMessage, "a"},
      {"Base64 garbled", garbled, kMessage, "a"},
      {"trusted comment changed", comment, kMessage, "a"},
      {"empty", "", kMessage, "a"},
  };
  for (const auto& c : cases) EXPECT_NE(Check(c.sig, c.message, c.key), "") << c.name;
}

TEST(Minisign, KeyFilesAreRefusedWhenMalformed) {
  // The key id bytes are 1 to 8, but their text form lists them in reverse order,
  // "0807060504030201".
  auto files = trust::KeyPairFromSeed({}, {1, 2, 3, 4, 5, 6, 7, 8});
  trust::PublicKey pk;
  trust::SecretKey sk;
  ASSERT_EQ(trust::ParsePublicKey(files.publicKey, pk), "");
  ASSERT_EQ(trust::ParseSecretKey(files.secretKey, sk), "");
  EXPECT_EQ(trust::KeyIdText(pk.id), "0807060504030201");
  EXPECT_NE(files.publicKey.find("minisign public key 0807060504030201"), std::string::npos);

  // Drops the first line, the comment line, which must be present.
  std::string noComment = files.publicKey.substr(files.publicKey.find('\n') + 1);
  EXPECT_NE(trust::ParsePublicKey(noComment, pk), "");
  EXPECT_NE(trust::ParsePublicKey(files.publicKey + "extra\n", pk), "");
  EXPECT_NE(trust::ParseSecretKey(files.publicKey, sk), "");
  // A damaged secret key is refused.
  std::string damaged = files.secretKey;
  // Flips a character 120 places into the line after the comment, using the same A/B swap as
  // above. The text stays valid Base64, so the refusal comes from checking the decoded key.
  size_t at = damaged.find('\n') + 120;
  damaged[at] = damaged[at] == 'A' ? 'B' : 'A';
  EXPECT_NE(trust::ParseSecretKey(damaged, sk), "");
  // A trusted comment may not hold a line break: it would forge the file's layout.
  ASSERT_EQ(trust::ParseSecretKey(files.secretKey, sk), "");
  // Sign reports failure by returning an empty string.
  EXPECT_EQ(trust::Sign(sk, "m", "a\ntrusted comment: b"), "");
}

}  // namespace
