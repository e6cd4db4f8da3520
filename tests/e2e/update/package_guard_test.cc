// What the update refuses before it erases anything: a FIS directory whose partitions overlap or
// leave the flash, package files that are not what they claim (links, FIFOs, devices, folders),
// sizes in VERSION that do not fit, and a shell for the bootloader script that cannot start. Each
// ends with its exit code, a log line naming the cause, and every byte of the chip as it was.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "boardsim/board_sim.h"
#include "update_fixture.h"

namespace {

namespace boardsim = platform::boardsim;
using e2e::UpdateTest;
using testsupport::ReadFile;
using testsupport::WriteFile;

constexpr uint32_t kBlock = 0x20000;  // the appliance's erase block

boardsim::FisRecord& Entry(std::vector<boardsim::FisRecord>& fis, const std::string& name) {
  return *std::find_if(fis.begin(), fis.end(), [&](const auto& e) { return e.name == name; });
}

// ---- FIS directory

struct DirectoryCase {
  const char* name;
  void (*corrupt)(std::vector<boardsim::FisRecord>&);
  const char* rule;  // the log line's end
};

class CorruptDirectory : public UpdateTest, public ::testing::WithParamInterface<DirectoryCase> {};

TEST_P(CorruptDirectory, RefusedWithTheChipUntouched) {
  const auto& c = GetParam();
  Build();
  auto fis = boardsim::ReadFisDirectory(Root());
  c.corrupt(fis);
  for (const auto& e : fis) ASSERT_TRUE(boardsim::WriteFisRecord(Root(), e));
  const std::string chip = boardsim::ReadChip(Root());

  auto r = Run();
  EXPECT_EQ(r.exit_code, 18) << r.output << Log();
  EXPECT_TRUE(Logged(c.rule)) << Log();
  EXPECT_EQ(Progress(), "P:-18");
  EXPECT_TRUE(boardsim::ReadChip(Root()) == chip) << "the chip was changed";
  EXPECT_FALSE(Exists("/volume1/KivoUpgrade.tar"));
}

INSTANTIATE_TEST_SUITE_P(
    Update, CorruptDirectory,
    ::testing::Values(
        DirectoryCase{"KernelCoversTheBootloader",
                      [](auto& fis) {
                        Entry(fis, "zImage").size +=
                            Entry(fis, "zImage").flash_base - Entry(fis, "RedBoot").flash_base;
                        Entry(fis, "zImage").flash_base = Entry(fis, "RedBoot").flash_base;
                      },
                      "overlaps [RedBoot]"},
        DirectoryCase{"RamdiskGrownIntoVendor", [](auto& fis) { Entry(fis, "rd.gz").size += 2 * kBlock; },
                      "overlaps [vendor]"},
        // What an updater that registered each partition right after writing it leaves when it
        // is cut off after the grown kernel, before the ramdisk moved.
        DirectoryCase{"KernelGrownIntoRamdisk", [](auto& fis) { Entry(fis, "zImage").size += 8 * kBlock; },
                      "overlaps [rd.gz]"},
        DirectoryCase{"KernelBeforeTheFlash",
                      [](auto& fis) {
                        Entry(fis, "zImage").flash_base = Entry(fis, "RedBoot").flash_base - 8 * kBlock;
                      },
                      "lies outside the flash"},
        DirectoryCase{"RamdiskPastTheEndOfTheAddressSpace",
                      [](auto& fis) { Entry(fis, "rd.gz").size = 0xFFFFFFFFu; }, "lies outside the flash"},
        DirectoryCase{"KernelOffTheBlockBoundary",
                      [](auto& fis) { Entry(fis, "zImage").flash_base += 0x200; },
                      "is not on erase-block boundaries"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- hostile package files

enum class Kind { kFifo, kDeviceLink, kFolder, kDanglingLink };

struct HostileCase {
  const char* name;
  const char* file;  // in the package folder
  Kind kind;
  int code;
};

class HostilePackage : public UpdateTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostilePackage, RefusedWithoutHangingAndWithTheChipUntouched) {
  const auto& c = GetParam();
  // No key installed, so no manifest stops the package first: each stage's own check must.
  options_.signing = appliance::Options::Signing::kUnsigned;
  Build();
  const std::string path = Package() + "/" + c.file;
  ASSERT_EQ(unlink(path.c_str()), 0) << path;
  switch (c.kind) {
    case Kind::kFifo:
      ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
      break;
    case Kind::kDeviceLink:
      ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0);
      break;
    case Kind::kFolder:
      ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
      break;
    case Kind::kDanglingLink:
      ASSERT_EQ(symlink(Root().append("/nowhere").c_str(), path.c_str()), 0);
      break;
  }
  const std::string chip = boardsim::ReadChip(Root());
  auto r = Run();
  EXPECT_EQ(r.exit_code, c.code) << r.output << Log();
  EXPECT_TRUE(boardsim::ReadChip(Root()) == chip) << "the chip was changed";
  EXPECT_FALSE(Exists("/volume1/KivoUpgrade.tar"));
  EXPECT_FALSE(Exists("/volume1/KivoUpgrade.tar.gz"));
}

std::vector<HostileCase> HostileCases() {
  struct File {
    const char* name;
    const char* file;
    int code;
  };
  const File files[] = {{"Version", "VERSION", 7},
                        {"Kernel", "zImage", 19},
                        {"Ramdisk", "rd.bin", 19},
                        {"Archive", "hda1.tgz", 26}};
  const std::pair<const char*, Kind> kinds[] = {{"Fifo", Kind::kFifo},
                                                {"DeviceLink", Kind::kDeviceLink},
                                                {"Folder", Kind::kFolder},
                                                {"DanglingLink", Kind::kDanglingLink}};
  std::vector<HostileCase> out;
  static std::vector<std::string> names;
  names.reserve(std::size(files) * std::size(kinds));
  for (const auto& f : files)
    for (const auto& [kindName, kind] : kinds) {
      names.push_back(std::string(f.name) + kindName);
      out.push_back({names.back().c_str(), f.file, kind, f.code});
    }
  return out;
}

INSTANTIATE_TEST_SUITE_P(Update, HostilePackage, ::testing::ValuesIn(HostileCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Sizes in VERSION that do not fit, or whose sums and multiples do not: the space check fails.
struct SizeCase {
  const char* name;
  const char* key;
  const char* value;
};

class VersionSizes : public UpdateTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(VersionSizes, FailTheSpaceCheck) {
  const auto& c = GetParam();
  Build();
  const std::string version = Package() + "/VERSION";
  std::string text = ReadFile(version);
  const std::string key = std::string("\n") + c.key + "=\"";
  size_t at = text.find(key);
  ASSERT_NE(at, std::string::npos) << text;
  at += key.size();
  text.replace(at, text.find('"', at) - at, c.value);
  WriteFile(version, text);
  ASSERT_EQ(appliance::SignPackage(Package()), "");  // the package stays signed: the sizes are the fault
  const std::string chip = boardsim::ReadChip(Root());
  auto r = Run();
  EXPECT_EQ(r.exit_code, 16) << r.output << Log();
  EXPECT_EQ(Progress(), "A:-16");
  EXPECT_TRUE(boardsim::ReadChip(Root()) == chip) << "the chip was changed";
}

INSTANTIATE_TEST_SUITE_P(
    Update, VersionSizes,
    ::testing::Values(SizeCase{"ExtractSizeAtTheTopOfSigned", "extractsize", "9223372036854775807"},
                      SizeCase{"PackageSizeWhoseDoubleOverflows", "packageextractsize",
                               "4611686018427387904"},
                      SizeCase{"IndexSizeBeyondUnsigned", "indexdbextractsize", "99999999999999999999"},
                      SizeCase{"NegativeExtractSize", "extractsize", "-5"},
                      SizeCase{"NegativePackageSize", "packageextractsize", "-1"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the bootloader script's shell

// With no process slot left for the shell (process limit 0 for the unprivileged user), the
// script cannot run: code 19 and its lines, the flash untouched (-g skips the checks that start
// programs of their own).
TEST_F(UpdateTest, ShellThatCannotStartEndsWith19) {
#ifdef UPDATER_TARGET_BUILD
  GTEST_SKIP() << "the emulator itself needs new threads under the process limit";
#endif
  options_.bootloader_script = "echo ran > script.out\n";
  Build();
  const std::string chip = boardsim::ReadChip(Root());
  testsupport::GiveToNobody(Root());
  testsupport::RunOptions o;
  o.cwd = Package();
  // The sanitizer build's leak checker needs a thread of its own at exit, which the limit denies.
  o.env = {{"UPDATER_ROOT", Root()},
           {"UPDATER_LOG", Path("/.log")},
           {"ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1:exitcode=99"}};
  auto r = testsupport::Run({"/usr/bin/prlimit", "--nproc=0", "./updater", "-g"}, o);
  EXPECT_EQ(r.exit_code, 19) << r.output << Log();
  EXPECT_TRUE(Logged("Execute ")) << Log();
  EXPECT_TRUE(Logged("fail to check if the uboot update is needed")) << Log();
  EXPECT_EQ(Progress(), "P:-19");
  EXPECT_FALSE(testsupport::FileExists(Package() + "/script.out"));
  EXPECT_TRUE(boardsim::ReadChip(Root()) == chip) << "the chip was changed";
}

}  // namespace
