/*
 * Sets up a sandbox appliance for the updater tests and runs the package's updater on it, with the
 * root and log paths passed in the UPDATER_ROOT and UPDATER_LOG environment variables. Build must
 * run before Run or RunAs, because both start the updater copy that Build places in the package
 * folder. Each run first hands the sandbox to nobody. The reader methods parse what a run leaves
 * behind: the progress file, the message file, the stamped update log and the captured syslog.
 */
#include "update_fixture.h"

#include <regex>
#include <sstream>

namespace e2e {

UpdateTest::UpdateTest() {
  options_.updater_binary = testsupport::Program("updater");
  // One MiB of hda1 data, which the tests read back as 1024 KB in their room arithmetic and as the
  // decompressed archive size.
  options_.hda1_bytes = 1024 * 1024;
}

void UpdateTest::Build() { ASSERT_EQ(appliance::Build(Root(), options_), ""); }

testsupport::RunResult UpdateTest::RunAs(const std::string& argv0, const std::vector<std::string>& args,
                                         const std::string& cwd) {
  testsupport::GiveToNobody(Root());
#ifdef UPDATER_TARGET_BUILD
  // Target build: the board's program starts here under the emulator, which sets its argv[0].
  std::vector<std::string> argv{"/bin/bash", "-c", "exec qemu-ppc -0 \"$0\" \"$UPDATER_PROGRAM\" \"$@\"", argv0};
#else
  // "exec -a" gives the program the first word after the script ($0, here argv0) as its argv[0],
  // and passes the remaining words on as "$@".
  std::vector<std::string> argv{"/bin/bash", "-c", "exec -a \"$0\" \"$UPDATER_PROGRAM\" \"$@\"", argv0};
#endif
  argv.insert(argv.end(), args.begin(), args.end());
  testsupport::RunOptions o;
  o.cwd = cwd;
  // Unlike Run, the program's path comes from UPDATER_PROGRAM, so argv0 can be a bare name or any
  // other path.
  o.env = {{"UPDATER_ROOT", Root()}, {"UPDATER_LOG", Path("/.log")}, {"UPDATER_PROGRAM", Package() + "/updater"}};
  return testsupport::Run(argv, o);
}

testsupport::RunResult UpdateTest::Run(const std::vector<std::string>& args) {
  testsupport::GiveToNobody(Root());
  std::vector<std::string> argv{"./updater"};
  argv.insert(argv.end(), args.begin(), args.end());
  testsupport::RunOptions o;
  o.cwd = Package();
  o.env = {{"UPDATER_ROOT", Root()}, {"UPDATER_LOG", Path("/.log")}};
  return testsupport::Run(argv, o);
}

std::string UpdateTest::Progress() const {
  std::string text = testsupport::ReadFile(Path("/tmp/update.progress"));
  size_t first = text.find(':');
  // Cuts the text at the second colon, so "P:40:" gives "P:40". With fewer than two colons the
  // whole text is returned.
  size_t second = first == std::string::npos ? first : text.find(':', first + 1);
  return second == std::string::npos ? text : text.substr(0, second);
}

std::string UpdateTest::ExtraMsg() const {
  std::istringstream in(testsupport::ReadFile(Path("/tmp/update.message")));
  for (std::string line; std::getline(in, line);) {
    const std::string key = "extramsg=\"";
    // Drops the key and the final character, the closing quote, so extramsg="abc" gives abc. A
    // line holding only the key is skipped.
    if (line.compare(0, key.size(), key) == 0 && line.size() > key.size()) return line.substr(key.size(), line.size() - key.size() - 1);
  }
  return "";
}

std::vector<std::string> UpdateTest::UpdateLog() const {
  std::vector<std::string> out;
  std::istringstream in(testsupport::ReadFile(Path("/var/log/kivoupdate.log")));
  static const std::regex stamped(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\t(.*)$)");
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    // A line without the "YYYY/MM/DD hh:mm:ss<TAB>" stamp fails the test. It is still appended, as
    // the empty unmatched group.
    EXPECT_TRUE(std::regex_match(line, m, stamped)) << line;
    out.push_back(m[1]);
  }
  return out;
}

bool UpdateTest::Logged(const std::string& text) const { return Log().find(text) != std::string::npos; }

}  // namespace e2e
