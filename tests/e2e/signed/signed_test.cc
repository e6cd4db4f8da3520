// Signed packages on a sandbox appliance: every refusal happens before the first change (the
// appliance is byte for byte as before, apart from the status files), --verify changes nothing,
// and an image swapped after every check ends in the roll-back.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "appliance/builder.h"
#include "boardsim/board_sim.h"
#include "testsupport/sandbox.h"
#include "trust/minisign.h"
#include "trust/package_check.h"
#include "trust/sha256.h"
#include "update_fixture.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;
using Signing = appliance::Options::Signing;

constexpr char kNotSigned[] = "The package is not signed by a trusted key";
constexpr char kNoMatch[] = "The package does not match its manifest";

std::string Digest(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  trust::Sha256 hash;
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) hash.Update(buffer, static_cast<size_t>(in.gcount()));
  return trust::DigestHex(hash.Final());
}

// Every file, link and folder of the tree, with its content; `skip` are system paths left out.
std::map<std::string, std::string> Snapshot(const std::string& root, const std::vector<std::string>& skip) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    std::string rel = it->path().string().substr(root.size());
    if (std::find(skip.begin(), skip.end(), rel) != skip.end()) continue;
    if (it->is_symlink())
      out[rel] = "-> " + fs::read_symlink(it->path()).string();
    else if (it->is_regular_file())
      out[rel] = Digest(it->path());
    else
      out[rel] = "folder";
  }
  return out;
}

void ExpectSameTree(const std::map<std::string, std::string>& before, const std::map<std::string, std::string>& after) {
  for (const auto& [path, content] : before) {
    auto it = after.find(path);
    if (it == after.end())
      ADD_FAILURE() << "removed " << path;
    else if (it->second != content)
      ADD_FAILURE() << "changed " << path;
  }
  for (const auto& [path, content] : after)
    if (!before.count(path)) ADD_FAILURE() << "added " << path;
}

class SignedPackage : public UpdateTest {
 public:
  std::string Pkg(const std::string& name) const { return Package() + "/" + name; }
  void Flip(const std::string& name, size_t at = 10) const {
    std::string text = ReadFile(Pkg(name));
    ASSERT_GT(text.size(), at) << name;
    text[at] = static_cast<char>(text[at] ^ 0x20);
    WriteFile(Pkg(name), text);
  }
  // Replaces MANIFEST by `text`, signed with the trusted test key.
  void Resign(const std::string& text) const {
    WriteFile(Pkg("MANIFEST"), text);
    trust::SecretKey key;
    ASSERT_EQ(trust::ParseSecretKey(appliance::TestSecretKey(), key), "");
    WriteFile(Pkg("MANIFEST.minisig"), trust::Sign(key, text, "resigned by the test"));
  }
  std::string Manifest() const { return ReadFile(Pkg("MANIFEST")); }
  // The status files and the log copy change in every run; the closing block's release request
  // of the MTD driver buffer is sent in every run too (the board's journal records it), and the
  // single-update lock is taken before the check.
  static std::vector<std::string> Volatile() {
    return {"/tmp/update.progress", "/var/log/kivoupdate.log", "/.log", "/.board/mtd_buffer", "/.board/journal",
            "/var/lock", "/var/lock/updater.lock"};
  }
};

struct Refusal {
  const char* name;
  Signing signing;
  void (*after)(SignedPackage&);  // after the build, or nullptr
  const char* line;               // the update-log line
  const char* logged;             // part of the log line with the file and the reason
};

class Refusals : public SignedPackage, public ::testing::WithParamInterface<Refusal> {};

TEST_P(Refusals, BeforeAnythingChanges) {
  const auto& c = GetParam();
  options_.signing = c.signing;
  Build();
  if (c.after) c.after(*this);
  if (HasFatalFailure()) return;
  const auto before = Snapshot(Root(), Volatile());

  auto v = Run({"--verify", "/volume1/upd@te"});
  EXPECT_EQ(v.exit_code, 11) << v.output;
  EXPECT_NE(v.output.find(c.line), std::string::npos) << v.output;

  auto r = Run();
  EXPECT_EQ(r.exit_code, 11) << r.output << Log();
  EXPECT_EQ(Progress(), "A:-11");
  const auto log = UpdateLog();
  EXPECT_NE(std::find(log.begin(), log.end(), c.line), log.end()) << c.line;
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "Failed to accomplish the update! (errno = 11)");
  EXPECT_TRUE(Logged(c.logged)) << c.logged << "\n" << Log();
  ExpectSameTree(before, Snapshot(Root(), Volatile()));
  EXPECT_EQ(ReadFile(Path("/.board/journal")), "syscall405 0\n");
}

INSTANTIATE_TEST_SUITE_P(
    Table, Refusals,
    ::testing::Values(
        Refusal{"TamperedKernel", Signing::kTampered, nullptr, kNoMatch, "[zImage] SHA-256 "},
        Refusal{"Ramdisk", Signing::kSigned, [](auto& t) { t.Flip("rd.bin", 5000); }, kNoMatch, "[rd.bin] SHA-256 "},
        Refusal{"SystemArchive", Signing::kSigned, [](auto& t) { t.Flip("hda1.tgz", 500); }, kNoMatch,
                "[hda1.tgz] SHA-256 "},
        Refusal{"PackageFile", Signing::kSigned, [](auto& t) { t.Flip("packages/PhotoStation.spk"); }, kNoMatch,
                "[packages/PhotoStation.spk] SHA-256 "},
        Refusal{"IndexDatabase", Signing::kSigned, [](auto& t) { t.Flip("indexdb.tgz"); }, kNoMatch,
                "[indexdb.tgz] SHA-256 "},
        // A byte of the section table at the program's end: it still starts (a byte of its ELF
        // header would keep the emulator of the target build from loading it at all).
        Refusal{"UpdaterProgram", Signing::kSigned,
                [](auto& t) { t.Flip("updater", ReadFile(t.Pkg("updater")).size() - 8); }, kNoMatch,
                "[updater] SHA-256 "},
        Refusal{"ChangedVersion", Signing::kSigned,
                [](auto& t) { WriteFile(t.Pkg("VERSION"), ReadFile(t.Pkg("VERSION")) + "\n"); }, kNoMatch,
                "[VERSION] size 167, manifest says 166"},
        Refusal{"AddedBootloaderImage", Signing::kSigned,
                [](auto& t) { WriteFile(t.Pkg("RedBoot.msys"), std::string(70000, 'R')); }, kNoMatch,
                "[RedBoot.msys] not listed in the manifest"},
        Refusal{"AddedBootloaderScript", Signing::kSigned,
                [](auto& t) { WriteFile(t.Pkg("uboot_do_upd.sh"), "touch /tmp/owned\n"); }, kNoMatch,
                "[uboot_do_upd.sh] not listed in the manifest"},
        Refusal{"AddedPackage", Signing::kSigned,
                [](auto& t) { WriteFile(t.Pkg("packages/Extra.spk"), "extra"); }, kNoMatch,
                "[packages/Extra.spk] not listed in the manifest"},
        Refusal{"LineRemovedAndResigned", Signing::kSigned,
                [](auto& t) {
                  std::string m = t.Manifest();
                  size_t at = m.find("  rd.bin\n");
                  ASSERT_NE(at, std::string::npos);
                  size_t start = m.rfind('\n', at) + 1;
                  t.Resign(m.erase(start, at + 9 - start));
                },
                kNoMatch, "[rd.bin] not listed in the manifest"},
        Refusal{"LineRemovedNotResigned", Signing::kSigned,
                [](auto& t) {
                  std::string m = t.Manifest();
                  WriteFile(t.Pkg("MANIFEST"), m.substr(m.find('\n') + 1));
                },
                kNotSigned, "[MANIFEST.minisig] signature verification failed"},
        Refusal{"SignatureTruncated", Signing::kSigned,
                [](auto& t) {
                  std::string s = ReadFile(t.Pkg("MANIFEST.minisig"));
                  WriteFile(t.Pkg("MANIFEST.minisig"), s.substr(0, s.size() / 2));
                },
                kNotSigned, "[MANIFEST.minisig] "},
        Refusal{"SignatureGarbled", Signing::kSigned,
                [](auto& t) {
                  std::string s = ReadFile(t.Pkg("MANIFEST.minisig"));
                  s[s.find('\n') + 30] = '#';
                  WriteFile(t.Pkg("MANIFEST.minisig"), s);
                },
                kNotSigned, "[MANIFEST.minisig] signature is not valid Base64"},
        Refusal{"OtherKey", Signing::kWrongKey, nullptr, kNotSigned,
                "[MANIFEST.minisig] signed by key A8A7A6A5A4A3A2A1, which is not installed"},
        Refusal{"TrustedCommentChanged", Signing::kSigned,
                [](auto& t) {
                  std::string s = ReadFile(t.Pkg("MANIFEST.minisig"));
                  size_t at = s.find("test package");
                  WriteFile(t.Pkg("MANIFEST.minisig"), s.replace(at, 4, "real"));
                },
                kNotSigned, "[MANIFEST.minisig] trusted comment signature verification failed"},
        Refusal{"NoSignature", Signing::kSigned, [](auto& t) { fs::remove(t.Pkg("MANIFEST.minisig")); }, kNotSigned,
                "[MANIFEST.minisig] missing"},
        Refusal{"NoManifest", Signing::kSigned,
                [](auto& t) {
                  fs::remove(t.Pkg("MANIFEST"));
                  fs::remove(t.Pkg("MANIFEST.minisig"));
                },
                kNotSigned, "[MANIFEST] missing"},
        Refusal{"ParentPath", Signing::kSigned,
                [](auto& t) { t.Resign(t.Manifest() + std::string(64, '0') + "  1  ../upd@te/VERSION\n"); }, kNoMatch,
                "does not parse"},
        Refusal{"AbsolutePath", Signing::kSigned,
                [](auto& t) { t.Resign(t.Manifest() + std::string(64, '0') + "  1  /etc/passwd\n"); }, kNoMatch,
                "does not parse"},
        Refusal{"LinkInTheFolder", Signing::kSigned,
                [](auto& t) {
                  fs::rename(t.Pkg("zImage"), t.Path("/volume1/zImage.real"));
                  fs::create_symlink("../zImage.real", t.Pkg("zImage"));
                },
                kNoMatch, "[zImage] is a link"},
        Refusal{"LinkedPackagesFolder", Signing::kSigned,
                [](auto& t) {
                  fs::rename(t.Pkg("packages"), t.Path("/volume1/packages.real"));
                  fs::create_directory_symlink("../packages.real", t.Pkg("packages"));
                },
                kNoMatch, "[packages/AudioStation.spk] lies below a link"},
        Refusal{"HugeManifestLine", Signing::kSigned,
                [](auto& t) {
                  // 100 MB on one line (a sparse file: refused by its size, never read whole).
                  WriteFile(t.Pkg("MANIFEST"), std::string(64, 'a') + "  1  ");
                  ASSERT_EQ(truncate(t.Pkg("MANIFEST").c_str(), 100 << 20), 0);
                },
                kNoMatch, "[MANIFEST] larger than 1048576 bytes"},
        Refusal{"NoKeyButCorruptManifest", Signing::kUnsigned,
                [](auto& t) {
                  std::string error;
                  WriteFile(t.Pkg("MANIFEST"), trust::MakeManifest(t.Package(), error));
                  ASSERT_EQ(error, "");
                  t.Flip("zImage");
                },
                kNoMatch, "[zImage] SHA-256 "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SignedPackage, VerifyChangesNothing) {
  Build();
  const auto before = Snapshot(Root(), {"/.log"});
  auto r = Run({"--verify", "/volume1/upd@te"});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(r.output, "verified: signed by key E74B577E0DD06E51, trusted comment: sandbox appliance test package\n");
  ExpectSameTree(before, Snapshot(Root(), {"/.log"}));
  EXPECT_FALSE(Exists("/tmp/update.progress"));
}

TEST_F(SignedPackage, UnsignedPackageWithoutKeyUpdatesAsBefore) {
  options_.signing = Signing::kUnsigned;
  Build();
  auto v = Run({"--verify", "/volume1/upd@te"});
  EXPECT_EQ(v.exit_code, 0) << v.output;
  EXPECT_EQ(v.output, "not verified: no key installed and the package has no manifest\n");
  auto r = Run();
  EXPECT_EQ(r.exit_code, 0) << r.output << Log();
  EXPECT_EQ(UpdateLog().size(), 3u);  // start, version, congratulation: no line of the check
  EXPECT_FALSE(Exists("/volume1/KivoUpgrade.sha256"));
}

// A stand-in dd: the first call (the backup of the first partition, after the plan and after
// every check) changes bytes of the package file $SWAP_FILE in place, then copies.
constexpr char kSwappingDd[] =
    "#!/bin/sh\n"
    "if [ ! -e \"$SWAP_FILE.swapped\" ]; then\n"
    "  : > \"$SWAP_FILE.swapped\"\n"
    "  printf 'SWAPPED' | /bin/dd of=\"$SWAP_FILE\" bs=1 seek=100 conv=notrunc 2>/dev/null\n"
    "fi\n"
    "exec /bin/dd \"$@\"\n";

struct Swap {
  const char* name;
  const char* file;
  int code;
  const char* progress;
};

class SwappedAfterTheChecks : public SignedPackage, public ::testing::WithParamInterface<Swap> {};

// Changed after --verify and after the update's own check, the image is caught in the copy
// loop and the archive as it is put on the volume: either way the flash is rolled back.
TEST_P(SwappedAfterTheChecks, EndsInTheRollBack) {
  const auto& c = GetParam();
  // The archive is moved (too little room to decompress it): a changed compressed stream would
  // otherwise already make xz fail.
  if (std::string(c.file) == "hda1.tgz") options_.volumes[0].avail_kb = 8000;
  Build();
  ASSERT_EQ(Run({"--verify", "/volume1/upd@te"}).exit_code, 0);
  WriteFile(Path("/bin/dd"), std::string(kSwappingDd));
  chmod(Path("/bin/dd").c_str(), 0755);
  const std::string zImageBefore = platform::boardsim::ReadPartition(Root(), 1);
  const std::string fisBefore = ReadFile(Path("/dev/mtd5"));
  setenv("SWAP_FILE", Pkg(c.file).c_str(), 1);
  auto r = Run();
  unsetenv("SWAP_FILE");
  EXPECT_TRUE(testsupport::FileExists(Pkg(c.file) + ".swapped"));
  EXPECT_EQ(r.exit_code, c.code) << r.output << Log();
  EXPECT_EQ(Progress(), c.progress);
  EXPECT_TRUE(Logged(std::string("[") + c.file + "]") && Logged("the manifest lists")) << Log();
  EXPECT_EQ(platform::boardsim::ReadPartition(Root(), 1), zImageBefore);
  EXPECT_EQ(ReadFile(Path("/dev/mtd5")), fisBefore);
  EXPECT_FALSE(Exists("/volume1/KivoUpgrade.tar"));
  EXPECT_FALSE(Exists("/volume1/KivoUpgrade.tar.gz"));
  EXPECT_FALSE(Exists("/volume1/KivoUpgrade.sha256"));
}

INSTANTIATE_TEST_SUITE_P(Files, SwappedAfterTheChecks,
                         ::testing::Values(Swap{"Kernel", "zImage", 20, "P:-20"},
                                           Swap{"SystemArchive", "hda1.tgz", 26, "C:-26"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The archive's digest beside it on the volume, for the installer of the next boot, whether it
// was decompressed (room enough) or moved.
class ArchiveDigest : public SignedPackage, public ::testing::WithParamInterface<bool> {};

TEST_P(ArchiveDigest, IsWrittenBesideTheArchive) {
  const bool moved = GetParam();
  options_.volumes[0].avail_kb = moved ? 8000 : 4ull << 20;
  Build();
  const std::string archive = moved ? "KivoUpgrade.tar.gz" : "KivoUpgrade.tar";
  auto r = Run();
  ASSERT_EQ(r.exit_code, 0) << r.output << Log();
  ASSERT_TRUE(Exists("/volume1/" + archive));
  EXPECT_EQ(ReadFile(Path("/volume1/KivoUpgrade.sha256")), Digest(Path("/volume1/" + archive)) + "  " + archive + "\n");
}

INSTANTIATE_TEST_SUITE_P(Archive, ArchiveDigest, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Moved" : "Decompressed"); });

}  // namespace
}  // namespace e2e
