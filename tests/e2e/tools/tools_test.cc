// The tools of tools/ and the scripts of scripts/ as a newcomer meets them: every one answers
// --help with its usage and exit 0, a bad argument is one line on the terminal and a non-zero
// exit, and the misuses that used to pass silently (or wait for ever) are refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/run.h"
#include "testsupport/sandbox.h"

namespace {

using testsupport::Program;
using testsupport::RunResult;

// Scripts are run from the source tree itself, not from the build output.
std::string Script(const std::string& name) { return testsupport::SourceDir() + "/scripts/" + name; }

class ToolsE2E : public ::testing::Test {
 protected:
  // Each call hands the folder over to the unprivileged user again and runs inside it. The default
  // 60-second timeout turns a tool that waits for ever into a failed case instead of a hung test
  // run.
  RunResult Run(const std::vector<std::string>& argv, int timeout_seconds = 60) {
    testsupport::GiveToNobody(dir_.path());
    testsupport::RunOptions options;
    options.cwd = dir_.path();
    options.timeout_seconds = timeout_seconds;
    return testsupport::Run(argv, options);
  }
  testsupport::TempDir dir_;
};

struct HelpCase {
  const char* name;
  std::vector<std::string> argv;
  // Each entry must appear somewhere in the help output as a plain substring.
  std::vector<std::string> mentions;  // what the usage must document
};

TEST_F(ToolsE2E, HelpPrintsTheUsageAndExitsZero) {
  // clang-format off
  const HelpCase cases[] = {
      {"mkappliance", {Program("mkappliance"), "--help"}, {"DIR", "--installed", "--volume-free", "--fault", "UPDATER_ROOT=DIR ./updater"}},
      {"mkpatch", {Program("mkpatch"), "--help"}, {"DIR", "-s SECRET_KEY", "minisign -S", "minisign -G -W"}},
      {"flashsim", {Program("flashsim"), "--help"}, {"--root", "/dev/mtd0", "erase mtdN N [T]", "powercut mtdN OFFSET", "update PATCHDIR"}},
      {"progressview", {Program("progressview"), "-h"}, {"PROGRESS_FILE", "PID", "--wait"}},
      {"get_key_value", {Program("get_key_value"), "--help"}, {"FILE KEY", "Exit status"}},
      {"build.sh", {Script("build.sh"), "--help"}, {"normal", "asan", "all", "build/tests"}},
      {"fuzz.sh", {Script("fuzz.sh"), "--help"}, {"SECONDS", "scripts/build.sh asan"}},
      {"test", {Script("test"), "--help"}, {"FUZZ_SECONDS"}},
      {"demo", {Script("demo"), "--help"}, {"usage: scripts/demo"}},
      {"demo.sh", {Script("demo.sh"), "--help"}, {"scripts/demo.d"}},
      {"deps.sh", {Script("deps.sh"), "--help"}, {"apt-get"}},
      {"test-target.sh", {Script("test-target.sh"), "--help"}, {"qemu-ppc", "Exit status"}},
      {"target-deps.sh", {Script("target-deps.sh"), "--help"}, {"--prefixes-only", "UPDATER_TARGET_CACHE"}},
  };
  // clang-format on
  for (const auto& c : cases) {
    // Labels every failure inside the loop with the case name, since all cases share one test.
    SCOPED_TRACE(c.name);
    RunResult r = Run(c.argv);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    // rfind("usage: ", 0) == 0 means the output must start with "usage: ", not merely contain it.
    EXPECT_EQ(r.output.rfind("usage: ", 0), 0u) << r.output;
    for (const auto& m : c.mentions)
      EXPECT_NE(r.output.find(m), std::string::npos) << m << " in:\n" << r.output;
  }
}

struct BadCase {
  const char* name;
  std::vector<std::string> argv;  // "@" is replaced by the test's folder
  int exit_code;
  const char* says;
};

TEST_F(ToolsE2E, ABadArgumentIsOneLineAndANonZeroExit) {
  // clang-format off
  const BadCase cases[] = {
      {"mkappliance without a folder", {Program("mkappliance")}, 2, "no folder"},
      {"mkappliance short version", {Program("mkappliance"), "@/box", "--installed", "4.0.0"}, 2, "\"4.0.0\" is not MAJOR.MINOR.PHASE.BUILD"},
      {"mkappliance version with a tail", {Program("mkappliance"), "@/box", "--patch", "4.1.0.12x"}, 2, "is not MAJOR"},
      {"mkappliance word for a size", {Program("mkappliance"), "@/box", "--volume-free", "lots"}, 2, "\"lots\" is not a decimal number"},
      {"mkappliance negative size", {Program("mkappliance"), "@/box", "--zimage-bytes", "-5"}, 2, "not a decimal number"},
      {"mkappliance option without value", {Program("mkappliance"), "@/box", "--model"}, 2, "--model needs a value"},
      {"mkappliance unknown option", {Program("mkappliance"), "@/box", "--colour"}, 2, "unknown option --colour"},
      {"mkappliance unknown package file", {Program("mkappliance"), "@/box", "--missing", "zimage"}, 2, "not a package file"},
      {"mkappliance fault line", {Program("mkappliance"), "@/box", "--fault", "erase mtd1"}, 2, "--fault: \"erase\" takes"},
      {"mkpatch without a folder", {Program("mkpatch")}, 2, "no package folder given"},
      {"mkpatch key without file", {Program("mkpatch"), "@", "-s"}, 2, "-s needs a value"},
      {"flashsim without a command", {Program("flashsim")}, 2, "no command"},
      {"flashsim unknown command", {Program("flashsim"), "--root", "@", "format"}, 2, "unknown command format"},
      {"flashsim fault of no kind", {Program("flashsim"), "--root", "@", "fault", "melt", "mtd1"}, 2, "unknown fault \"melt\""},
      {"flashsim fault count", {Program("flashsim"), "--root", "@", "fault", "erase", "mtd1", "x"}, 2, "\"x\" is not a number"},
      {"flashsim fault partition", {Program("flashsim"), "--root", "@", "fault", "write", "zImage", "1"}, 2, "not a partition"},
      {"flashsim fault request", {Program("flashsim"), "--root", "@", "fault", "ioctl", "MEMREAD", "1"}, 2, "not a driver request"},
      {"flashsim size", {Program("flashsim"), "--root", "@", "create", "--erase-size", "big"}, 2, "bad erase size"},
      {"progressview without a file", {Program("progressview")}, 2, "give the progress file"},
      {"progressview process id", {Program("progressview"), "@/progress", "12ab"}, 2, "\"12ab\" is not a process id"},
      {"get_key_value one argument", {Program("get_key_value"), "@/file"}, 2, "give a file and a key"},
      {"get_key_value missing file", {Program("get_key_value"), "@/missing", "key"}, 2, "cannot read"},
      {"get_key_value folder", {Program("get_key_value"), "@", "key"}, 2, "cannot read"},
      {"build.sh unknown build", {Script("build.sh"), "bogus"}, 2, "unknown build \"bogus\""},
      {"fuzz.sh seconds", {Script("fuzz.sh"), "ten"}, 2, "not a number of seconds"},
      {"test argument", {Script("test"), "--quick"}, 2, "takes no arguments"},
      {"test-target.sh argument", {Script("test-target.sh"), "--quick"}, 2, "no arguments"},
      {"target-deps.sh argument", {Script("target-deps.sh"), "--all"}, 2, "unknown argument \"--all\""},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv = c.argv;
    // Only a leading '@' is replaced. For example, "@/box" becomes the test folder followed by
    // "/box".
    for (auto& a : argv)
      if (a[0] == '@') a = dir_.path() + a.substr(1);
    RunResult r = Run(argv);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    // The first newline must be the last character, so the whole message is a single line ending
    // in '\n'.
    EXPECT_EQ(r.output.find('\n'), r.output.size() - 1) << "not one line:\n" << r.output;
  }
  // Several mkappliance cases name "@/box" as the target. Each was refused before building, so
  // none may have created the folder.
  EXPECT_FALSE(testsupport::FileExists(dir_ / "box")) << "a refused build must not start";
}

// Run again on its folder, mkappliance refuses instead of failing halfway ("cannot link the
// system disk") over an appliance that an update may have changed.
TEST_F(ToolsE2E, MkapplianceBuildsOnlyIntoANewOrEmptyFolder) {
  testsupport::MakeDirs(dir_ / "empty");
  // On success, mkappliance prints only the path of the appliance's update folder.
  RunResult first = Run({Program("mkappliance"), dir_ / "empty"});
  ASSERT_EQ(first.exit_code, 0) << first.output;
  EXPECT_EQ(first.output, dir_ / "empty/volume1/upd@te\n");
  const std::string version = testsupport::ReadFile(dir_ / "empty/etc.defaults/VERSION");

  // The folder now holds an appliance. The second run must refuse with 2 and leave its VERSION
  // byte for byte as the first run wrote it.
  RunResult again = Run({Program("mkappliance"), dir_ / "empty", "--installed", "4.0.0.900"});
  EXPECT_EQ(again.exit_code, 2);
  EXPECT_NE(again.output.find("is not empty"), std::string::npos) << again.output;
  EXPECT_EQ(testsupport::ReadFile(dir_ / "empty/etc.defaults/VERSION"), version);

  testsupport::WriteFile(dir_ / "file", "x");
  // A path that names a regular file is refused with a different message from a folder that is not
  // empty.
  RunResult over_file = Run({Program("mkappliance"), dir_ / "file"});
  EXPECT_EQ(over_file.exit_code, 2);
  EXPECT_NE(over_file.output.find("is not a folder"), std::string::npos) << over_file.output;
}

// Only lines the simulator understands reach the fault table; a refused line leaves it as it was.
TEST_F(ToolsE2E, FlashsimFaultAddsOnlyValidLines) {
  // Builds a board in the folder with 64K erase blocks and six partitions of the listed sizes. The
  // fault commands below need this board.
  RunResult create = Run({Program("flashsim"), "--root", dir_.path(), "create", "--erase-size", "64K",
                          "--sizes", "128K,1M,1M,128K,64K,64K"});
  ASSERT_EQ(create.exit_code, 0) << create.output;
  const std::vector<std::vector<std::string>> valid = {
      {"erase", "mtd1", "2"},           {"write", "mtd2", "1", "3"}, {"corrupt", "mtd1", "0x2000"},
      {"ioctl", "MEMSETFISENTRY", "1"}, {"syscall405", "12", "1"},   {"powercut", "mtd1", "65536"},
      {"powercut", "fis", "2", "half"},
  };
  // The expected fault table is one line per accepted command, in the order given, with its words
  // joined by single spaces.
  std::string expected;
  for (const auto& words : valid) {
    std::vector<std::string> argv = {Program("flashsim"), "--root", dir_.path(), "fault"};
    argv.insert(argv.end(), words.begin(), words.end());
    RunResult r = Run(argv);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    std::string line;
    for (const auto& w : words) line += (line.empty() ? "" : " ") + w;
    expected += line + "\n";
  }
  // Each malformed command, whether it has a missing count, an extra word, a bad partition or a
  // bad mode, must exit 2. The final comparison then shows that none of them added a line.
  for (const auto& words : std::vector<std::vector<std::string>>{{"erase", "mtd1"},
                                                                 {"powercut", "mtd1", "10", "2"},
                                                                 {"syscall405"},
                                                                 {"read", "mtdx", "1"},
                                                                 {"powercut", "fis", "1", "most"}}) {
    std::vector<std::string> argv = {Program("flashsim"), "--root", dir_.path(), "fault"};
    argv.insert(argv.end(), words.begin(), words.end());
    EXPECT_EQ(Run(argv).exit_code, 2) << words[0];
  }
  EXPECT_EQ(testsupport::ReadFile(dir_ / ".board/faults"), expected);
}

// A missing progress file used to keep progressview waiting for ever without a word.
TEST_F(ToolsE2E, ProgressviewSaysWhatItWaitsForAndStops) {
  // "--wait 1" bounds the wait to one second. The outer timeout of 20 catches a tool that would
  // keep waiting anyway.
  RunResult missing = Run({Program("progressview"), "--wait", "1", dir_ / "update.progress"}, 20);
  EXPECT_EQ(missing.exit_code, 1) << missing.output;
  EXPECT_NE(missing.output.find("waiting for the first value in " + dir_ / "update.progress"),
            std::string::npos)
      << missing.output;
  EXPECT_NE(missing.output.find("no value in " + dir_ / "update.progress" + " after 1 s"), std::string::npos)
      << missing.output;

  // The process it follows has ended (a pid that is certainly gone: this test's finished child).
  RunResult child = Run({"/bin/sh", "-c", "echo $$"});
  const std::string gone = child.output.substr(0, child.output.find('\n'));
  RunResult ended = Run({Program("progressview"), dir_ / "update.progress", gone}, 20);
  EXPECT_EQ(ended.exit_code, 1) << ended.output;
  EXPECT_NE(ended.output.find("ended without a value"), std::string::npos) << ended.output;

  // The last value of a failed update: the bar and the exit code, then progressview stops.
  testsupport::WriteFile(dir_ / "update.progress", "P:-20:      ");
  RunResult failed = Run({Program("progressview"), dir_ / "update.progress"}, 20);
  EXPECT_EQ(failed.exit_code, 0) << failed.output;
  EXPECT_NE(failed.output.find("P:-20  failed with exit code 20"), std::string::npos) << failed.output;
}

// fuzz.sh without a fuzz build used to report success having run nothing.
TEST_F(ToolsE2E, FuzzScriptWithoutTargetsFails) {
  testsupport::MakeDirs(dir_ / "tree/scripts");
  // The script is copied into a bare tree with no build output next to it, so it finds no fuzz
  // targets. It is started through bash because the copy is read through the shell, not executed
  // directly.
  testsupport::WriteFile(dir_ / "tree/scripts/fuzz.sh", testsupport::ReadFile(Script("fuzz.sh")));
  RunResult r = Run({"/bin/bash", dir_ / "tree/scripts/fuzz.sh", "1"});
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_NE(r.output.find("no fuzz targets in build-asan/fuzz"), std::string::npos) << r.output;
}

}  // namespace
