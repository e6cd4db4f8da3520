// The system update from a package folder, with every exit code a sandbox can provoke, its last
// progress value, update-log line and "extramsg"; the progress sequence; -g, -r, -x and -d.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "boardsim/board_sim.h"
#include "update_fixture.h"

namespace {

namespace boardsim = platform::boardsim;
using e2e::UpdateTest;
using testsupport::ReadFile;
using testsupport::WriteFile;

// The prefix of the update log's closing failure line. Tests append the exit code and ")", as in
// "...(errno = 16)".
constexpr char kFailed[] = "Failed to accomplish the update! (errno = ";
constexpr char kCongratulation[] = "Congratulation!! The update has been completed!!";

// ---- the whole update

TEST_F(UpdateTest, FullUpdateRewritesFlashAndPlacesThePackage) {
  Build();
  // Both images are read from the package before the run. Only the first image-size bytes of each
  // partition are compared, and the rest of the partition is not checked.
  const std::string zImage = ReadFile(Package() + "/zImage");
  const std::string ramdisk = ReadFile(Package() + "/rd.bin");
  auto r = Run();
  ASSERT_EQ(r.exit_code, 0) << r.output << Log();
  EXPECT_EQ(Progress(), "R:0");
  EXPECT_EQ(UpdateLog(), (std::vector<std::string>{
                             "Start of the update...",
                             "The package is signed by key E74B577E0DD06E51: sandbox appliance test package",
                             "Upgrade from version 4.0.0.1000 to version 4.1.0.1200", kCongratulation}));
  // Flash: the new images and their FIS entries.
  EXPECT_EQ(boardsim::ReadPartition(Root(), 1).substr(0, zImage.size()), zImage);
  EXPECT_EQ(boardsim::ReadPartition(Root(), 2).substr(0, ramdisk.size()), ramdisk);
  auto fis = boardsim::ReadFisDirectory(Root());
  // Returns the first FIS directory entry with the given name. Both zImage and rd.gz are expected
  // to be present after the update.
  auto entry = [&](const std::string& name) {
    return *std::find_if(fis.begin(), fis.end(), [&](const auto& e) { return e.name == name; });
  };
  EXPECT_EQ(entry("zImage").data_length, zImage.size());
  EXPECT_EQ(entry("rd.gz").data_length, ramdisk.size());
  // "released\n" in the board's buffer file shows that the release request was sent at the end of
  // the run.
  EXPECT_EQ(ReadFile(Path("/.board/mtd_buffer")), "released\n");
  // The package on the update volume, decompressed (there is room), and the boot folder copy.
  EXPECT_EQ(ReadFile(Path("/volume1/KivoUpgrade.tar")).size(), options_.hda1_bytes);
  EXPECT_TRUE(Exists("/volume1/KivoUpgradePackages/PhotoStation.spk"));
  EXPECT_TRUE(Exists("/volume1/KivoUpgradeIndexdb.tgz"));
  for (const char* f : {"zImage", "rd.bin", "updater", "VERSION"})
    EXPECT_TRUE(Exists(std::string("/.kivo/patch/") + f)) << f;
  EXPECT_FALSE(Exists("/volume1/upd@te/b@ckup"));
  // /tmpRoot must be unmounted again after the run.
  EXPECT_EQ(ReadFile(Path("/proc/mounts")).find("/tmpRoot"), std::string::npos);
  EXPECT_TRUE(Logged("faile to do config update") || Logged("update config for version"));
}

// Every value written to the progress file, in order: the run is traced (strace, writes only,
// descriptors shown with their paths) and the writes to the progress file are read back. (The
// file itself can no longer be a FIFO that the test holds open: the updater replaces a FIFO
// planted at that name.)
TEST_F(UpdateTest, ProgressSequenceOfAFullUpdate) {
  // Skipped when strace is not at this exact path.
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
#ifdef UPDATER_TARGET_BUILD
  GTEST_SKIP() << "the host's strace would trace the emulator, not the program; the host build runs this";
#endif
  Build();
  testsupport::GiveToNobody(Root());
  const std::string trace = Path("/.progress-trace");
  testsupport::RunOptions o;
  o.cwd = Package();
  // The sanitizer build's leak checker cannot run under a tracer.
  o.env = {{"UPDATER_ROOT", Root()},
           {"UPDATER_LOG", Path("/.log")},
           {"ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1:exitcode=99"}};
  // -f follows child processes, -y prints each descriptor's path, and -s 64 shortens the written
  // strings. A traced line looks like write(3<.../tmp/update.progress>, "P:40:", ...), which is
  // why the filter below searches for the path followed by ">".
  auto r = testsupport::Run({"/usr/bin/strace", "-f", "-qq", "-y", "-e", "trace=write", "-e", "signal=none",
                             "-s", "64", "-o", trace, "./updater"},
                            o);
  ASSERT_EQ(r.exit_code, 0) << r.output;
  std::string text;
  std::istringstream lines(ReadFile(trace));
  for (std::string line; std::getline(lines, line);)
    if (line.find("/tmp/update.progress>") != std::string::npos) text += line.substr(line.find('"')) + "\n";

  std::vector<std::pair<char, int>> values;
  // Each value is a stage letter, a colon, a signed number, a colon and optional spaces. For
  // example, "P:40: " gives ('P', 40).
  static const std::regex value(R"(([APCR]):(-?\d+): *)");
  for (std::sregex_iterator it(text.begin(), text.end(), value), end; it != end; ++it)
    values.emplace_back((*it)[1].str()[0], std::stoi((*it)[2]));
  // Only a lower bound on the count. The per-stage checks below pin down the exact values.
  ASSERT_GE(values.size(), 14u) << text;

  std::vector<int> a, p, c, rr;
  // Sorts the values into one list per letter, keeping their order.
  for (auto [letter, v] : values) (letter == 'A' ? a : letter == 'P' ? p : letter == 'C' ? c : rr).push_back(v);
  EXPECT_EQ(a, (std::vector<int>{0, 10, 100}));
  ASSERT_GE(p.size(), 10u);
  EXPECT_EQ((std::vector<int>{p[0], p[1], p[2]}), (std::vector<int>{0, 10, 20}));
  // From 30 to 55 the P stage steps by 5, compared with steps of 10 before that.
  EXPECT_EQ((std::vector<int>{p[3], p[4], p[5], p[6], p[7], p[8]}), (std::vector<int>{30, 35, 40, 45, 50, 55}));
  EXPECT_EQ(p[9], 60);
  EXPECT_EQ(p.back(), 100);
  EXPECT_TRUE(std::is_sorted(p.begin(), p.end()));
  ASSERT_GE(c.size(), 3u);
  EXPECT_EQ(c.front(), 0);
  // The value before the final 100 must be 70. Values between the first C value and that one are
  // checked only for order.
  EXPECT_EQ(c[c.size() - 2], 70);
  EXPECT_EQ(c.back(), 100);
  EXPECT_TRUE(std::is_sorted(c.begin(), c.end()));
  EXPECT_EQ(rr, (std::vector<int>{0, 0}));  // ('R', 0), then the closing value (R, -0)
  // The stages follow each other, never back.
  std::string letters;
  // Collapses runs of the same letter. "APCR" therefore means each stage appears as one unbroken
  // block, in that order.
  for (auto [letter, v] : values)
    if (letters.empty() || letters.back() != letter) letters += letter;
  EXPECT_EQ(letters, "APCR");
}

// ---- exit codes

struct CodeCase {
  const char* name;
  void (*options)(appliance::Options&);  // before the build, or nullptr
  void (*after)(UpdateTest&);            // after the build, or nullptr
  int code;
  const char* progress;  // last progress value
  const char* extramsg;  // "" for none
  const char* log;       // a syslog message of the failure
  bool flash_written = false;  // the run failed only after the flash was rewritten
};

// Each parameter is one provoked failure. The test checks its exit code, last progress value,
// update-log line, extramsg, syslog message and flash state.
class ExitCodes : public UpdateTest, public ::testing::WithParamInterface<CodeCase> {};

// Replaces only the first occurrence of `from`. If `from` is absent, the ASSERT ends this helper
// without writing the file, and the caller carries on.
void Rewrite(const std::string& path, const std::string& from, const std::string& to) {
  std::string text = ReadFile(path);
  size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << path << ": " << from;
  WriteFile(path, text.replace(at, from.size(), to));
}

TEST_P(ExitCodes, ReportedThreeWays) {
  const auto& c = GetParam();
  // The options hook changes the build, while the after hook edits the sandbox that was already
  // built.
  if (c.options) c.options(options_);
  Build();
  if (c.after) c.after(*this);
  // The FIS directory device and partition 1 are captured after the hooks, so they reflect what
  // the run starts from.
  const std::string fisBefore = ReadFile(Path("/dev/mtd5"));
  const std::string zImageBefore = boardsim::ReadPartition(Root(), 1);
  auto r = Run();
  EXPECT_EQ(r.exit_code, c.code) << r.output << Log();
  EXPECT_EQ(Progress(), c.progress);
  auto log = UpdateLog();
  ASSERT_FALSE(log.empty());
  // For code 6, the expected line is "Failed to accomplish the update! (errno = 6)".
  EXPECT_EQ(log.back(), kFailed + std::to_string(c.code) + ")");
  EXPECT_EQ(ExtraMsg(), c.extramsg);
  EXPECT_TRUE(Logged(c.log)) << c.log << "\n" << Log();
  EXPECT_TRUE(Logged("Failed to accomplish the update! (errno = " + std::to_string(c.code) + ")"));
  // Unless the flash was written before the failure, it holds what it held before (written and
  // rolled back, or untouched).
  EXPECT_EQ(boardsim::ReadPartition(Root(), 1) == zImageBefore, !c.flash_written);
  EXPECT_EQ(ReadFile(Path("/dev/mtd5")) == fisBefore, !c.flash_written);
  // The closing block sends the release request in every run.
  EXPECT_EQ(ReadFile(Path("/.board/mtd_buffer")), c.flash_written ? "reserved\n" : "released\n");
}

// The extramsg expected for both buffer-call failures.
constexpr char kReboot[] = "Please reboot the system and upgrade immediately.";

INSTANTIATE_TEST_SUITE_P(
    Codes, ExitCodes,
    ::testing::Values(
        CodeCase{"MountForNetworkInstall", [](auto& o) { o.network_install = true; },
                 [](auto& t) { std::filesystem::remove_all(t.Path("/.board/disks/md0")); }, 5, "A:-5", "",
                 "fail to mount root partition at /tmpRoot"},
        CodeCase{"InstalledVersionUnreadable", nullptr,
                 [](auto& t) { Rewrite(t.Path("/etc.defaults/VERSION"), "buildnumber=\"1000\"", ""); }, 6, "A:-6", "",
                 "fail to read buildnumber in"},
        CodeCase{"PatchVersionMissing", [](auto& o) { o.missing = {"VERSION"}; }, nullptr, 7, "A:-7", "",
                 "the file ["},
        CodeCase{"InstalledModelUnreadable", nullptr,
                 [](auto& t) { Rewrite(t.Path("/etc.defaults/kivoinfo.conf"), "unique=", "model="); }, 8, "A:-8", "",
                 "fail to read company in"},
        CodeCase{"PatchModelUnreadable", nullptr,
                 [](auto& t) {
                   // The package is signed again after its VERSION is edited.
                   Rewrite(t.Package() + "/VERSION", "unique=", "model=");
                   // Signing returns "" on success.
                   ASSERT_EQ(appliance::SignPackage(t.Package()), "");
                 },
                 9, "A:-9", "",
                 "fail to analyze, error = 9"},
        CodeCase{"SameBuild", [](auto& o) { o.patch.build = 1000; }, nullptr, 10, "A:-10", "",
                 "orgBuildNumber = 1000, newBuildNumber=1000"},
        CodeCase{"OtherModel", [](auto& o) { o.patch_unique = "kivo_powerpc_rs409"; }, nullptr, 12, "A:-12", "",
                 "Org Unique = [kivo_powerpc_ds410j], New Unique=[kivo_powerpc_rs409]"},
        CodeCase{"MajorVersionOne", [](auto& o) { o.installed.major = 1; }, nullptr, 13, "A:-13", "",
                 "orgMajorVersion=1, patch version: 4"},
        CodeCase{"FlashBackupFails", nullptr, [](auto& t) { chmod(t.Package().c_str(), 0555); }, 15, "P:-15", "",
                 "fail to backup old patch info "},
        CodeCase{"SystemPartitionTooSmall", [](auto& o) { o.md0_bytes = 8u << 20; }, nullptr, 16, "A:-16",
                 "System volume is insufficient to extract upgrade patch, please backup all files and restore to "
                 "factory default.",
                 "System Partition is not sufficient. (8192 < 11264)"},
        CodeCase{"ThirdPartitionTooLowToGrow",
                 [](auto& o) {
                   o.raid = false;
                   // The expected syslog message quotes this start value.
                   o.hda3_start = 1333331;
                   // Evaluates to 265041 - 10240 + 1 = 254802, one KB above that difference.
                   o.extract_size_kb = 530082 / 2 - 10240 + 1;
                 },
                 nullptr, 16, "A:-16",
                 "System volume is insufficient to extract upgrade patch, please backup all files and restore to "
                 "factory default.",
                 "System Partition is not resizeable. (1333331)"},
        CodeCase{"VolumeTooSmall", [](auto& o) { o.volumes[0].avail_kb = 2048; }, nullptr, 16, "A:-16",
                 "Insufficient capacity for update. Please make sure the volume has at least 3.00 MB available.",
                 "[CheckPackageSize] Find [1] internal volume, external volume count= [0]"},
        CodeCase{"FisDirectoryUnreadable", [](auto& o) { o.faults = {"read mtd5 1"}; }, nullptr, 18, "P:-18", "",
                 "fail to get partition info"},
        // The first MEMGETINFO is the directory check's (its erase block); the second the plan's.
        CodeCase{"PlanFails", [](auto& o) { o.faults = {"ioctl MEMGETINFO 2"}; }, nullptr, 19, "P:-19", "",
                 "fail to initialize patch info "},
        CodeCase{"BelowUpgradeFloor", [](auto& o) { o.installed = {2, 1, 0, 900}; }, nullptr, 20, "A:-20",
                 "Please upgrade to ORX 4.0 first.", "orgORXVersion=201"},
        CodeCase{"FlashWriteFailsAndRollsBack", [](auto& o) { o.faults = {"write mtd1 1 3"}; }, nullptr, 20,
                 "P:-20", "", "fail to patch new binaries!!"},
        CodeCase{"BufferReserveRefused", [](auto& o) { o.faults = {"syscall405 5 1"}; }, nullptr, 23, "A:-23",
                 kReboot, "fail to malloc mtd driver buffer, error = 5, Input/output error"},
        CodeCase{"BufferReleaseRefused", [](auto& o) { o.faults = {"syscall405 5 0"}; }, nullptr, 23, "R:-23",
                 kReboot, "fail to malloc mtd driver buffer, error = 5, Input/output error", true},
        CodeCase{"DecompressionKilledRollsBack",
                 [](auto& o) {
                   o.faults = {"kill-decompressor"};
                   // 4u << 20 is 4 MiB, four times the fixture's default hda1 size.
                   o.hda1_bytes = 4u << 20;
                 },
                 nullptr, 26, "C:-26", "", "Fail to move/extract hda1 and packages!!"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateTest, FailedMoveLeavesTheVolumeClean) {
  options_.faults = {"kill-decompressor"};
  Build();
  auto r = Run({"-x"});
  EXPECT_EQ(r.exit_code, 26);
  // After the killed decompression under -x, none of the update's outputs may remain on the volume
  // or in the boot folder.
  for (const char* f : {"/volume1/KivoUpgrade.tar", "/volume1/KivoUpgrade.tar.gz", "/volume1/KivoUpgradePackages",
                        "/volume1/upd@te/b@ckup", "/.kivo/patch"})
    EXPECT_FALSE(Exists(f)) << f;
  // The hda1 archive in the update folder is expected to remain.
  EXPECT_TRUE(Exists("/volume1/upd@te/hda1.tgz"));
}

TEST_F(UpdateTest, StartingDirectoryUnreadable) {
  Build();
  testsupport::MakeDirs(Path("/locked"));
  testsupport::GiveToNobody(Root());
  // Mode 0111 lets any user enter /locked but not read it, so opening the current directory fails
  // with errno 13.
  chmod(Path("/locked").c_str(), 0111);
  // Started by its full path from inside /locked.
  auto r = RunAs(Package() + "/updater", {}, Path("/locked"));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(Progress(), "A:-1");
  EXPECT_TRUE(Logged("fail to open current directory. errno=13, Permission denied"));
  EXPECT_EQ(UpdateLog().back(), std::string(kFailed) + "1)");
}

TEST_F(UpdateTest, FoundThroughPathUsesTheVolumesPackageFolder) {
  Build();
  // A bare argv[0] with -v naming a volume the sandbox does not have: the chdir fails with ENOENT
  // and the run exits with 3.
  auto r = RunAs("updater", {"-v", "/volume9"}, Root());
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(Progress(), "A:-3");
  EXPECT_TRUE(Logged("fail to chdir, errno = 2, No such file or directory"));

  // The same call with the sandbox's volume runs the whole update and leaves the archive on that
  // volume.
  r = RunAs("updater", {"-v", "/volume1"}, Root());
  EXPECT_EQ(r.exit_code, 0) << Log();
  EXPECT_TRUE(Exists("/volume1/KivoUpgrade.tar"));
}

// The root given relative to the package folder, as "../..": fixed once at start, so the update
// finds its files after it has changed folder.
TEST_F(UpdateTest, RelativeRootIsFixedAtStart) {
  Build();
  testsupport::GiveToNobody(Root());
  testsupport::RunOptions o;
  o.cwd = Package();
  // A root relative to the package folder. The run succeeds only if the path is resolved before
  // the updater changes folder.
  o.env = {{"UPDATER_ROOT", "../.."}, {"UPDATER_LOG", Path("/.log")}};
  auto r = testsupport::Run({"./updater"}, o);
  EXPECT_EQ(r.exit_code, 0) << r.output << Log();
  EXPECT_EQ(Progress(), "R:0");
  EXPECT_EQ(UpdateLog().back(), kCongratulation);
  EXPECT_TRUE(Exists("/volume1/KivoUpgrade.tar"));
}

TEST_F(UpdateTest, MissingBufferCallIsNoError) {
  // The buffer call fails with 38, logged as "Function not implemented". The run still ends with
  // code 0, R:0 and no extramsg.
  options_.faults = {"syscall405 38"};
  Build();
  auto r = Run();
  EXPECT_EQ(r.exit_code, 0) << Log();
  EXPECT_EQ(Progress(), "R:0");
  EXPECT_EQ(ExtraMsg(), "");
  EXPECT_TRUE(Logged("fail to malloc mtd driver buffer, error = 38, Function not implemented"));
}

// ---- options

TEST_F(UpdateTest, GroupUpdateGoesFromFlashToTheEnd) {
  options_.patch_unique = "kivo_powerpc_rs409";  // no package check with -g
  Build();
  const std::string zImage = ReadFile(Package() + "/zImage");
  auto r = Run({"-g"});
  ASSERT_EQ(r.exit_code, 0) << Log();
  EXPECT_EQ(Progress(), "R:0");
  EXPECT_EQ(UpdateLog().back(), kCongratulation);
  EXPECT_EQ(boardsim::ReadPartition(Root(), 1).substr(0, zImage.size()), zImage);
  EXPECT_FALSE(Logged("szCmd=["));  // no flash backup
  EXPECT_TRUE(Exists("/volume1/upd@te/hda1.tgz"));
  EXPECT_FALSE(Exists("/volume1/KivoUpgrade.tar"));
  EXPECT_FALSE(Exists("/.kivo/patch"));
  EXPECT_FALSE(Logged("update config for version"));
}

TEST_F(UpdateTest, SkipOptionKeepsFlashAndMigrationOnly) {
  options_.patch_unique = "kivo_powerpc_rs409";  // no package check with -r
  Build();
  // -r takes the volume as its argument. Unlike -g, the flash is backed up and the configuration
  // update runs.
  auto r = Run({"-r", "/volume1"});
  ASSERT_EQ(r.exit_code, 0) << Log();
  EXPECT_EQ(Progress(), "R:0");
  EXPECT_TRUE(Logged("szCmd=["));  // the flash is backed up
  EXPECT_TRUE(Exists("/volume1/upd@te/hda1.tgz"));
  EXPECT_FALSE(Exists("/volume1/KivoUpgrade.tar"));
  EXPECT_FALSE(Exists("/volume1/KivoUpgradePackages"));
  EXPECT_FALSE(Exists("/.kivo/patch"));
  EXPECT_TRUE(Logged("update config for version"));
}

struct RoomCase {
  const char* name;
  bool x;
  int64_t free_minus_need;  // volume's free KB minus (the three sizes + 10240)
  const char* archive;
};

class RoomChoice : public UpdateTest, public ::testing::WithParamInterface<RoomCase> {};

TEST_P(RoomChoice, DecompressedOrMoved) {
  const auto& c = GetParam();
  // 1024 is hda1's size in KB (1 MiB from the fixture). Adding the two extract sizes and 10240
  // gives the room a decompressed archive needs.
  const int64_t need = 1024 + options_.package_extract_size_kb + options_.indexdb_extract_size_kb + 10240;
  // For example, free_minus_need = -1 leaves the volume exactly one KB short of `need`.
  options_.volumes[0].avail_kb = static_cast<uint64_t>(need + c.free_minus_need);
  Build();
  auto r = c.x ? Run({"-x"}) : Run();
  ASSERT_EQ(r.exit_code, 0) << Log();
  EXPECT_TRUE(Exists(std::string("/volume1/") + c.archive));
  // hda1.tgz exists exactly when the archive was decompressed to KivoUpgrade.tar.
  EXPECT_EQ(Exists("/volume1/upd@te/hda1.tgz"), std::string(c.archive) == "KivoUpgrade.tar");
}

// With exactly enough room the archive is decompressed. One KB short keeps it as .gz. -x
// decompresses even when one KB short.
INSTANTIATE_TEST_SUITE_P(Room, RoomChoice,
                         ::testing::Values(RoomCase{"Room", false, 0, "KivoUpgrade.tar"},
                                           RoomCase{"OneKbShort", false, -1, "KivoUpgrade.tar.gz"},
                                           RoomCase{"ShortButX", true, -1, "KivoUpgrade.tar"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateTest, MissingRamdiskInTheBootFolderCopy) {
  // Without rd.bin the run still succeeds. The boot-folder copy stops at rd.bin, so zImage is
  // copied but the updater is not.
  options_.missing = {"rd.bin"};
  Build();
  auto r = Run();
  ASSERT_EQ(r.exit_code, 0) << Log();
  EXPECT_TRUE(Logged("can't stat file rd.bin"));
  EXPECT_TRUE(Logged("fail to backup image files. file(rd.bin), to path(/tmpRoot/.kivo/patch), WEXITSTATUS()=1"));
  EXPECT_TRUE(Exists("/.kivo/patch/zImage"));
  EXPECT_FALSE(Exists("/.kivo/patch/updater"));
  // /tmpRoot is unmounted even after the failed copy.
  EXPECT_EQ(ReadFile(Path("/proc/mounts")).find("/tmpRoot"), std::string::npos);
}

TEST_F(UpdateTest, UnreadableVersionFileEndsWithoutCongratulation) {
  Build();
  // The installed VERSION is read by the checks first; take the build number away only from what
  // the migration reads afterwards: -r skips the checks.
  Rewrite(Path("/etc.defaults/VERSION"), "buildnumber=\"1000\"", "");
  auto r = Run({"-r", "/volume1"});
  EXPECT_EQ(r.exit_code, 0) << Log();
  // The progress stops at C:0 instead of R:0, and neither the congratulation line nor the backup
  // folder appears.
  EXPECT_EQ(Progress(), "C:0");
  EXPECT_NE(UpdateLog().back(), kCongratulation);
  EXPECT_FALSE(Exists("/volume1/upd@te/b@ckup"));
}

TEST_F(UpdateTest, PowerCutLeavesConfigurationWhole) {
  // The run is killed partway through writing mtd1, so its exit code is 128 + SIGKILL (9) = 137.
  options_.faults = {"powercut mtd1 65536"};
  Build();
  // Every regular file under /etc, /etc.defaults and /tmp except the progress file, which the run
  // is meant to change.
  auto snapshot = [&] {
    std::vector<std::pair<std::string, std::string>> files;
    for (const char* dir : {"/etc", "/etc.defaults", "/tmp"})
      for (auto& e : std::filesystem::recursive_directory_iterator(Path(dir)))
        if (e.is_regular_file() && e.path().filename() != "update.progress")
          files.emplace_back(e.path().string(), ReadFile(e.path().string()));
    return files;
  };
  auto before = snapshot();
  auto r = Run();
  EXPECT_EQ(r.exit_code, 128 + 9);
  EXPECT_EQ(snapshot(), before);  // no configuration file changed, half-written or left behind
  // The progress is left in the P stage, where the cut happened.
  EXPECT_EQ(Progress().substr(0, 2), "P:");
}

// ---- the disk version check (-d)

struct DiskCase {
  const char* name;
  // Sets options_.network_install. When false, the check refuses with 255 and logs "Bad
  // parameters".
  bool network;
  // Whether the disk holds an installed system. An empty disk passes.
  bool disk_system;
  int patch_build;
  // False removes VERSION from the package, and the check then exits with 7.
  bool patch_version;
  int code;
};

class DiskVersionCheck : public UpdateTest, public ::testing::WithParamInterface<DiskCase> {};

TEST_P(DiskVersionCheck, ComparesTheDiskWithThePackage) {
  const auto& c = GetParam();
  options_.network_install = c.network;
  options_.disk_has_system = c.disk_system;
  options_.patch.build = c.patch_build;
  if (!c.patch_version) options_.missing = {"VERSION"};
  Build();
  const std::string mounts = ReadFile(Path("/proc/mounts"));
  // Runs only the disk version check on the given folder.
  auto r = Run({"-d", "/volume1/upd@te"});
  EXPECT_EQ(r.exit_code, c.code) << Log();
  EXPECT_EQ(ReadFile(Path("/proc/mounts")), mounts);  // unmounted again (or never mounted)
  if (!c.network) {
    EXPECT_TRUE(Logged("Bad parameters: is network install: 0"));
  }
  EXPECT_EQ(Progress(), "A:0");  // no closing block
}

// An equal build (1000, the installed build) passes here, although the full update refuses the
// same build with 10. An older package gives 10.
INSTANTIATE_TEST_SUITE_P(Disks, DiskVersionCheck,
                         ::testing::Values(DiskCase{"InstalledSystemRefused", false, true, 1200, true, 255},
                                           DiskCase{"EmptyDisk", true, false, 1200, true, 0},
                                           DiskCase{"NewerPackage", true, true, 1200, true, 0},
                                           DiskCase{"EqualBuildPasses", true, true, 1000, true, 0},
                                           DiskCase{"OlderPackage", true, true, 999, true, 10},
                                           DiskCase{"NoPatchVersion", true, true, 1200, false, 7}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
