// Manifest lines: what parses, and every kind of line that is refused.
#include "trust/manifest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Sixty-four hex digits is the length of a SHA-256 digest written in hex (32 bytes, two digits
// each), so this is a well-formed hash field.
const std::string kHash(64, 'a');

TEST(Manifest, ParsesPathsWithBlanksAndFolders) {
  std::vector<trust::ManifestEntry> entries;
  // Each line is a hash, two blanks, a decimal size, two blanks, then the path and a line break.
  // Paths may hold blanks and slashes, and upper-case hex digits are accepted.
  std::string text = kHash + "  12  VERSION\n" + std::string(64, 'F') + "  0  RedBoot Config\n" + kHash +
                     "  7  packages/sub/Photo Station.spk\n";
  ASSERT_EQ(trust::ParseManifest(text, entries), "");
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].size, 12u);
  EXPECT_EQ(entries[1].path, "RedBoot Config");
  // The hex digits "FF" decode to the byte 0xFF, so upper case parses the same as lower case.
  EXPECT_EQ(entries[1].sha256[0], 0xFF);
  EXPECT_EQ(entries[2].path, "packages/sub/Photo Station.spk");
  std::string again;
  for (const auto& e : entries) again += trust::ManifestLine(e);
  EXPECT_EQ(again, std::string(kHash + "  12  VERSION\n" + std::string(64, 'f') + "  0  RedBoot Config\n" + kHash +
                               "  7  packages/sub/Photo Station.spk\n"));
}

TEST(Manifest, RefusesBadLines) {
  struct Case {
    const char* name;
    std::string text;
  };
  // Each case differs from a valid manifest in one way. Empty text is refused, so a manifest needs
  // at least one line. A path listed twice is refused. "too large" makes the whole text longer
  // than kManifestMaxBytes.
  const Case cases[] = {
      {"empty", ""},
      {"no final line break", kHash + "  1  VERSION"},
      {"short hash", kHash.substr(1) + "  1  VERSION\n"},
      {"hash not hex", std::string(63, 'a') + "g  1  VERSION\n"},
      {"one blank", kHash + " 1  VERSION\n"},
      {"size not a number", kHash + "  1x  VERSION\n"},
      {"size with leading zero", kHash + "  01  VERSION\n"},
      {"size overflows", kHash + "  99999999999999999999  VERSION\n"},
      {"no path", kHash + "  1  \n"},
      {"parent folder", kHash + "  1  ../VERSION\n"},
      {"parent inside", kHash + "  1  packages/../../x\n"},
      {"absolute", kHash + "  1  /etc/passwd\n"},
      {"empty component", kHash + "  1  packages//a\n"},
      {"dot component", kHash + "  1  ./VERSION\n"},
      {"control character", kHash + "  1  VER\tSION\n"},
      {"listed twice", kHash + "  1  VERSION\n" + kHash + "  1  VERSION\n"},
      {"blank line", kHash + "  1  VERSION\n\n"},
      {"carriage return", kHash + "  1  VERSION\r\n"},
      {"long path", kHash + "  1  " + std::string(trust::kManifestPathMax + 1, 'x') + "\n"},
      {"too large", kHash + "  1  " + std::string(trust::kManifestMaxBytes, 'x') + "\n"},
  };
  for (const auto& c : cases) {
    std::vector<trust::ManifestEntry> entries;
    // Only a non-empty reason is required, not its wording; the case name is added to the failure
    // message.
    EXPECT_NE(trust::ParseManifest(c.text, entries), "") << c.name;
  }
}

}  // namespace
