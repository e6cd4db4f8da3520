// Walks an injected failure over every open, write, fsync, rename, mkstemp and chown call of
// each file writer, and checks after every run that each file is either as it was or as the
// writer's fault-free run left it, and that no temporary file is left behind.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "testsupport/run.h"
#include "testsupport/sandbox.h"

namespace fs = std::filesystem;
using testsupport::ReadFile;

namespace {

using Snapshot = std::map<std::string, std::string>;  // relative path -> content

Snapshot Take(const std::string& dir) {
  Snapshot snap;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (entry.is_regular_file()) snap[fs::relative(entry.path(), dir).string()] = ReadFile(entry.path());
  return snap;
}

struct Scenario {
  const char* name;
  Snapshot files;                                             // the sandbox before the run
  std::function<std::vector<std::string>(const std::string&)> argv;  // given the sandbox dir
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

std::string Preload() { return testsupport::BuildDir() + "/tests/libfault_inject.so"; }

struct Outcome {
  bool injected = false;
  Snapshot after;
};

Outcome RunOnce(const Scenario& s, const char* call, long nth, int error) {
  testsupport::TempDir dir;
  for (const auto& [path, content] : s.files) testsupport::WriteFile(dir / path, content);
  testsupport::TempDir scratch;
  std::string report = scratch / "report";
  testsupport::RunOptions options;
  options.unprivileged = false;  // the writers keep owner and group; root may chown
  options.env = {{"LD_PRELOAD", Preload()},
                 {"FAULT_CALL", call},
                 {"FAULT_NTH", std::to_string(nth)},
                 {"FAULT_ERRNO", std::to_string(error)},
                 {"FAULT_REPORT", report},
                 {"ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0"}};
  testsupport::Run(s.argv(dir.path()), options);
  return {testsupport::FileExists(report), Take(dir.path())};
}

class FaultWalk : public ::testing::TestWithParam<Scenario> {};

TEST_P(FaultWalk, EveryFileIsOldOrNewAndNoTemporaryIsLeft) {
  const Scenario& s = GetParam();
  Outcome clean = RunOnce(s, "none", 0, 0);
  ASSERT_NE(clean.after, s.files) << "the fault-free run must change something";
  struct Fault {
    const char* call;
    int error;
  };
  const Fault faults[] = {{"open", EACCES}, {"write", ENOSPC}, {"fsync", EIO},
                          {"rename", EIO},  {"mkstemp", ENOSPC}, {"chown", EACCES}};
  std::map<std::string, long> injected;
  for (const Fault& f : faults) {
    for (long nth = 1; nth < 200; ++nth) {
      Outcome run = RunOnce(s, f.call, nth, f.error);
      if (!run.injected) break;  // past the writer's last call of this kind
      ++injected[f.call];
      for (const auto& [path, content] : run.after) {
        SCOPED_TRACE(std::string(f.call) + " #" + std::to_string(nth) + ": " + path);
        auto before = s.files.find(path);
        auto after = clean.after.find(path);
        bool is_old = before != s.files.end() && before->second == content;
        bool is_new = after != clean.after.end() && after->second == content;
        EXPECT_TRUE(is_old || is_new) << (before == s.files.end() && after == clean.after.end()
                                               ? "left behind"
                                               : "half-written");
      }
      for (const auto& [path, content] : s.files)
        EXPECT_TRUE(run.after.count(path) || !clean.after.count(path))
            << f.call << " #" << nth << ": " << path << " lost";
    }
  }
  // Every writer replaces its file through a written temporary and a rename: a walk that never
  // reached those calls proves nothing.
  EXPECT_GT(injected["write"], 0);
  EXPECT_GT(injected["rename"], 0);
}

std::vector<std::string> Driver(std::vector<std::string> args) {
  args.insert(args.begin(), testsupport::BuildDir() + "/tests/fault_driver");
  return args;
}

const std::string kConf = "# settings\nhostname=\"box\"\nzone=Europe/Paris\nlang=en\n";
const std::string kSections = "[global]\nworkgroup=WG\n[photo]\npath=/volume1/photo\ncomment=c\n";

INSTANTIATE_TEST_SUITE_P(
    Writers, FaultWalk,
    ::testing::Values(
        Scenario{"KeyValueSet", {{"etc/kivoinfo.conf", kConf}},
                 [](const std::string& d) { return Driver({"kv-set", d + "/etc/kivoinfo.conf", "zone", "UTC"}); }},
        Scenario{"KeyValueSetNewFile", {{"etc/keep", "x"}},
                 [](const std::string& d) { return Driver({"kv-set", d + "/etc/new.conf", "a", "b"}); }},
        Scenario{"KeyValueRemove", {{"etc/kivoinfo.conf", kConf}},
                 [](const std::string& d) { return Driver({"kv-remove", d + "/etc/kivoinfo.conf", "lang"}); }},
        Scenario{"SectionSetValue", {{"etc/smb.conf", kSections}},
                 [](const std::string& d) {
                   return Driver({"section-set", d + "/etc/smb.conf", "photo", "comment", "new"});
                 }},
        Scenario{"SectionRemove", {{"etc/smb.conf", kSections}},
                 [](const std::string& d) { return Driver({"section-remove", d + "/etc/smb.conf", "photo"}); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
