// build/bin/updater on a sandbox appliance, unprivileged, as the boot scripts and the web
// installer start it: exit status, the three status files and the exact log lines.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "appliance/builder.h"
#include "testsupport/run.h"
#include "testsupport/sandbox.h"

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

// System paths. Path() prefixes them with the sandbox root.
constexpr char kProgress[] = "/tmp/update.progress";
constexpr char kMessage[] = "/tmp/update.message";
constexpr char kUpdateLog[] = "/var/log/kivoupdate.log";
// Matches the update log's stamp: a four-digit year and slash-separated date, a blank, then a
// colon-separated time.
constexpr char kStamp[] = R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d)";

class Entry : public testing::Test {
 protected:
  // Builds a minimal tree by hand instead of appliance::Build. The build number 3100 written here
  // comes back as "orxversion: 3100" in the StageWords lines.
  void SetUp() override {
    testsupport::MakeDirs(Path("/tmp"));
    testsupport::MakeDirs(Path("/var/log"));
    WriteFile(Path("/etc.defaults/VERSION"), "majorversion=\"4\"\nbuildnumber=\"3100\"\n");
    WriteFile(Path("/initrd/.keep"), "");  // an installed system, not the network installer
  }

  std::string Path(const std::string& systemPath) const { return box_.path() + systemPath; }

  // GiveToNobody runs before every run, after any files the test itself has just written.
  testsupport::RunResult Updater(std::vector<std::string> args) {
    testsupport::GiveToNobody(box_.path());
    args.insert(args.begin(), testsupport::Program("updater"));
    testsupport::RunOptions options;
    // UPDATER_LOG sends the syslog lines to /.log in the box. That file collects every run of one
    // test, which is why later runs append to LogLines.
    options.env = {{"UPDATER_ROOT", box_.path()}, {"UPDATER_LOG", Path("/.log")}};
    return testsupport::Run(args, options);
  }

  // The syslog lines of the runs so far: "<priority> <message>" with the "<module>:<line> "
  // prefix removed.
  std::vector<std::string> LogLines() const {
    std::vector<std::string> out;
    std::istringstream in(ReadFile(Path("/.log")));
    // Example: "3 main.c:120 Start of the updater..." becomes "3 Start of the updater...".
    static const std::regex prefix(R"(^(\d+) [\w.]+:\d+ )");
    for (std::string line; std::getline(in, line);) out.push_back(std::regex_replace(line, prefix, "$1 "));
    return out;
  }

  // Update-log lines with their stamps checked and removed.
  std::vector<std::string> UpdateLog() const {
    std::vector<std::string> out;
    std::istringstream in(ReadFile(Path(kUpdateLog)));
    static const std::regex stamped(std::string("^") + kStamp + "\t(.*)$");
    for (std::string line; std::getline(in, line);) {
      std::smatch m;
      // A line without a stamp fails the test. The unmatched m[1] then converts to "" and is still
      // pushed.
      EXPECT_TRUE(std::regex_match(line, m, stamped)) << line;
      out.push_back(m[1]);
    }
    return out;
  }

  testsupport::TempDir box_;
};

TEST_F(Entry, HelpPrintsBannerAndUsageAfterTheFirstTrace) {
  auto r = Updater({"-h"});
  EXPECT_EQ(r.exit_code, 0);
  std::istringstream out(r.output);
  std::string banner;
  std::getline(out, banner);
  EXPECT_NE(banner.find("updater"), std::string::npos) << banner;
  // The banner is checked only by its length, by the four characters at offset 19, and by
  // containing "updater".
  EXPECT_EQ(banner.size(), 19u + 4u + 36u);
  EXPECT_EQ(banner.substr(19, 4), "2012");
  std::string usage((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
  EXPECT_EQ(usage,
            "updater [-h] [[-g][-v vol][-x]] [[-c before_network_start|before_service_start][-p version file]] [-d vol]\n"
            " -g: for group update\n"
            " -c: Do configuration upgrade\n"
            " -p: version file path for '-c' option \n"
            " -v: specify an avaible volume for upgrade task.\n"
            " -x: decompress hda1.tgz to KivoUpgrade.tar, default to mv hda1.tgz to KivoUpgrade.tar.gz\n"
            " -d: specify an upd@ter path and check version of system on disk.\n");
  // Even -h writes the progress value and the update log's start line, and it creates no message
  // file.
  EXPECT_EQ(ReadFile(Path(kProgress)), "A:0:      ");
  EXPECT_EQ(UpdateLog(), std::vector<std::string>{"Start of the update..."});
  EXPECT_EQ(LogLines(), std::vector<std::string>{"3 Start of the updater..."});
  EXPECT_FALSE(testsupport::FileExists(Path(kMessage)));
}

TEST_F(Entry, UnknownOptionEndsWith255) {
  // The bad option ends the run with 255 before -h is handled. The log shows "?" rather than the
  // letter given.
  auto r = Updater({"-z", "-h"});
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_EQ(LogLines(),
            (std::vector<std::string>{"3 Start of the updater...", "3 updater: invalid option [?]"}));
  EXPECT_EQ(ReadFile(Path(kProgress)), "A:0:      ");
  // No closing block: no failure line in the update log.
  EXPECT_EQ(UpdateLog(), std::vector<std::string>{"Start of the update..."});
}

struct StageCase {
  const char* name;
  std::vector<std::string> args;
  // Its leading number is the syslog priority, as LogLines leaves it.
  std::string engineLine;  // the engine's first line after the start line
};

// Each case gets its own Entry fixture, so each runs on a fresh box.
class StageWords : public Entry, public testing::WithParamInterface<StageCase> {};

// Whatever steps the tables hold, the mode fails exactly when one of them reported a failure.
TEST_P(StageWords, ConfigurationUpgrade) {
  auto r = Updater(GetParam().args);
  auto lines = LogLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "3 Start of the updater...");
  EXPECT_EQ(lines[1], GetParam().engineLine);
  // Cases whose second line lacks "Original info" are argument refusals. They must exit 255 and
  // log nothing after that line.
  bool refused = GetParam().engineLine.find("Original info") == std::string::npos;
  bool stepFailed = false;
  for (const auto& line : lines)
    if (line.find("3 failed to update config for version: ") == 0 || line.find("3 failed to exec ") == 0)
      stepFailed = true;
  EXPECT_EQ(r.exit_code, refused || stepFailed ? 255 : 0) << r.output;
  if (refused) {
    EXPECT_EQ(lines.size(), 2u) << "a refused run calls no step";
  }
  EXPECT_EQ(ReadFile(Path(kProgress)), "A:0:      ");
  EXPECT_EQ(UpdateLog(), std::vector<std::string>{"Start of the update..."});
}

const std::string kVersionFile = "/etc.defaults/VERSION";
// 70 and 141 characters, both longer than the 63 and 127 the expected lines keep.
const std::string kLongStage(70, 's');
const std::string kLongPath = "/" + std::string(140, 'p');

INSTANTIATE_TEST_SUITE_P(
    Words, StageWords,
    testing::Values(
        StageCase{"BeforeNetworkStart", {"-c", "before_network_start", "-p", kVersionFile},
                  "3 Original info before upgrade, orxversion: 3100, smallfixnumber: -1, event: before_network_start"},
        StageCase{"BeforeSpaceAssemble", {"-c", "before_space_assemble", "-p", kVersionFile},
                  "3 Original info before upgrade, orxversion: 3100, smallfixnumber: -1, event: before_space_assemble"},
        StageCase{"BeforeScemdStart", {"-p", kVersionFile, "-c", "before_scemd_start"},
                  "3 Original info before upgrade, orxversion: 3100, smallfixnumber: -1, event: before_scemd_start"},
        StageCase{"BeforeServiceStart", {"-c", "before_service_start", "-p", kVersionFile},
                  "3 Original info before upgrade, orxversion: 3100, smallfixnumber: -1, event: before_service_start"},
        StageCase{"All", {"-c", "all", "-p", kVersionFile},
                  "3 Original info before upgrade, orxversion: 3100, smallfixnumber: -1, event: all"},
        StageCase{"WordOffByCase", {"-c", "Before_service_start", "-p", kVersionFile},
                  "3 bad parameters: Before_service_start"},
        StageCase{"WordWithBlank", {"-c", "before_service_start ", "-p", kVersionFile},
                  "3 bad parameters: before_service_start "},
        StageCase{"WithoutVersionFile", {"-c", "before_service_start"},
                  "3 failed to get buildnumber from "},
        // Over-long values are cut to their buffers: 63 and 127 characters.
        StageCase{"LongStageWordCut", {"-c", kLongStage, "-p", kVersionFile},
                  "3 bad parameters: " + kLongStage.substr(0, 63)},
        StageCase{"LongVersionPathCut", {"-c", "all", "-p", kLongPath},
                  "3 failed to get buildnumber from " + kLongPath.substr(0, 127)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Entry, DiskCheckWinsOverConfigurationUpgrade) {
  // Had -c won, the second log line would be "Original info ...". The disk-check refusal shows
  // that -d was handled instead.
  auto r = Updater({"-c", "all", "-p", kVersionFile, "-d", "/volume1/upd@te"});
  // The disk check ran, not the engine: on an installed system ("/initrd" exists) it refuses.
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"3 Start of the updater...",
                                                  "3 Bad parameters: is network install: 0"}));
  EXPECT_EQ(UpdateLog(), std::vector<std::string>{"Start of the update..."});
}

// gUpdateVolume holds 31 characters: a longer -d (or -v) value is cut, here to a folder spelling
// of the package folder itself, so the check finds the package and passes.
TEST_F(Entry, LongVolumePathIsCutTo31Characters) {
  // Without /initrd, the disk check sees a network install. Build then adds the package folder
  // under /volume1/upd@te.
  std::filesystem::remove_all(Path("/initrd"));
  appliance::Options options;
  options.network_install = true;
  ASSERT_EQ(appliance::Build(box_.path(), options), "");
  // 15 characters plus 16 slashes make 31. The appended "elsewhere" is cut off, and the trailing
  // slashes still name the package folder, so the first run exits 0. The uncut 25-character path
  // names a folder that does not exist and exits 7.
  std::string cut = "/volume1/upd@te" + std::string(16, '/');
  ASSERT_EQ(cut.size(), 31u);
  auto r = Updater({"-d", cut + "elsewhere"});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(Updater({"-d", "/volume1/upd@te/elsewhere"}).exit_code, 7);
}

TEST_F(Entry, UpdateLogEmptiedOnlyAbove10000Bytes) {
  // old is exactly size bytes. At 10000 the old text is kept and the new line appended; at 10001
  // the file is emptied first.
  for (size_t size : {10000u, 10001u}) {
    SCOPED_TRACE(size);
    std::string old(size - 1, 'o');
    old += '\n';
    WriteFile(Path(kUpdateLog), old);
    EXPECT_EQ(Updater({"-h"}).exit_code, 0);
    std::string log = ReadFile(Path(kUpdateLog));
    std::string kept = size == 10000 ? old : "";
    ASSERT_EQ(log.substr(0, kept.size()), kept);
    EXPECT_TRUE(std::regex_match(log.substr(kept.size()),
                                 std::regex(std::string(kStamp) + "\tStart of the update...\n")))
        << log.substr(kept.size());
  }
}

// The updater skips the progress write while this exclusive lock is held, yet still exits 0 and
// writes the update log.
TEST_F(Entry, LockedProgressFileSkipsTheValueAndTheNextOneLands) {
  WriteFile(Path(kProgress), "P:100:      ");
  {
    int fd = open(Path(kProgress).c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    auto r = Updater({"-h"});
    close(fd);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(ReadFile(Path(kProgress)), "P:100:      ");
    EXPECT_EQ(UpdateLog(), std::vector<std::string>{"Start of the update..."});
  }
  EXPECT_EQ(Updater({"-h"}).exit_code, 0);
  // The write is not truncated. "A:0:" plus six blanks (10 bytes) overwrites the 12-byte "P:100:
  // ", and the old last two blanks remain, giving eight blanks.
  EXPECT_EQ(ReadFile(Path(kProgress)), "A:0:        ");
}

}  // namespace
