// Walks one failed system call over a whole process tree: the updater and every program it starts
// (the shell, cp, mv, xz, the appliance's tools). tree_fault fails the Nth file-changing call of
// the tree (a write, open for writing, rename, sync, truncate, copy, link, unlink, mkdir, mode or
// owner change); after each run every file keeps the promise of its kind (fault_judge.h), no
// temporary file is left, and nothing hangs. Every stride-th call is failed (the README says
// which), so a walk over a few hundred calls stays within a few minutes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "appliance/builder.h"
#include "fault_judge.h"
#include "testsupport/run.h"
#include "testsupport/sandbox.h"

namespace {

constexpr int kTimeoutSeconds = 60;

// An appliance upgraded from an old build: files the build-numbered steps move, copy or remove.
void PlantOldBuildFiles(const std::string& box) {
  const std::vector<std::pair<std::string, std::string>> files = {
      {"/usr/kivo/apache/conf/server-ca.crt",
       "-----BEGIN CERTIFICATE-----\nMIIBold\n-----END CERTIFICATE-----\n"},
      {"/usr/kivo/maildock/etc/aliases", "postmaster: root\n"},
      {"/usr/kivo/maildock/etc/main.cf", "myhostname = nas\nmydomain = example.com\n"},
      {"/etc/ld.so.preload", "/lib/libold.so\n"},
      // Old and new share a line, so a cut-off copy cannot pass for a file between two steps.
      {"/etc.defaults/profile", "# /etc/profile\nPATH=/sbin:/bin:/usr/sbin:/usr/bin\nexport PATH\n"},
      {"/etc/profile",
       "# /etc/profile\nPATH=/sbin:/bin\nLD_PRELOAD=/lib/libold.so\nexport PATH LD_PRELOAD\n"},
      {"/etc/localtime", "TZif2 CST-8\nand the rules of an older build\n"},
      {"/etc/TZ", "GMT0\n"},
  };
  for (const auto& [path, content] : files) testsupport::WriteFile(box + path, content);
}

struct Flow {
  const char* name;
  appliance::Options options;
  // The command and its working directory, given the appliance.
  std::function<std::vector<std::string>(const std::string&)> argv;
  std::function<std::string(const std::string&, const appliance::Options&)> cwd;
  long stride;
};

void PrintTo(const Flow& f, std::ostream* os) { *os << f.name; }

struct Outcome {
  faults::Snapshot before, after;
  int exit_code = -1;
  std::string output;
  std::string report;  // tree_fault's lines
};

// Folders the walk leaves out: the package (read, never written) and the device nodes of the
// simulated flash (the flash has its own fault tests).
const std::set<std::string> kSkip = {"volume1/upd@te", "dev"};

// The appliance of a flow, built once; each run works on a copy of it.
std::string BuildTemplate(const Flow& flow, const testsupport::TempDir& dir) {
  const std::string box = dir / "box";
  EXPECT_EQ(appliance::Build(box, flow.options), "");
  PlantOldBuildFiles(box);
  return box;
}

// Runs the flow on a fresh copy of `templ` with call `nth` failed (0: none).
Outcome RunOnce(const Flow& flow, const std::string& templ, long nth) {
  testsupport::TempDir box;
  std::filesystem::copy(
      templ, box.path(),
      std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
  testsupport::GiveToNobody(box.path());
  Outcome out;
  out.before = faults::Take(box.path(), kSkip);
  testsupport::TempDir scratch;
  testsupport::GiveToNobody(scratch.path());
  const std::string report = scratch / "report";
  std::vector<std::string> argv = {testsupport::BuildDir() + "/tests/tree_fault", std::to_string(nth), "0",
                                   report, "--"};
  for (const std::string& a : flow.argv(box.path())) argv.push_back(a);
  testsupport::RunOptions options;
  options.cwd = flow.cwd ? flow.cwd(box.path(), flow.options) : "";
  options.env = {{"UPDATER_ROOT", box.path()}, {"TZ", "UTC0"}};
  options.timeout_seconds = kTimeoutSeconds;
  const testsupport::RunResult r = testsupport::Run(argv, options);
  out.exit_code = r.exit_code;
  out.output = r.output;
  out.report = testsupport::ReadFile(report);
  out.after = faults::Take(box.path(), kSkip);
  return out;
}

// The number of counted calls from tree_fault's report ("calls N"), or -1.
long Calls(const std::string& report) {
  const size_t at = report.rfind("calls ");
  return at == std::string::npos ? -1 : std::stol(report.substr(at + 6));
}

class TreeWalk : public ::testing::TestWithParam<Flow> {};

TEST_P(TreeWalk, EveryFileKeepsItsPromiseNoTemporaryIsLeftAndNothingHangs) {
  const Flow& flow = GetParam();
  testsupport::TempDir dir;
  const std::string templ = BuildTemplate(flow, dir);
  const Outcome clean = RunOnce(flow, templ, 0);
  ASSERT_NE(clean.exit_code, 128 + 9) << "the fault-free run hung:\n" << clean.output;
  ASSERT_TRUE(clean.after != clean.before) << "the fault-free run must change something:\n" << clean.output;
  const long calls = Calls(clean.report);
  ASSERT_GT(calls, 0) << clean.report << clean.output;
  std::printf("%s: %ld counted calls, every %ld-th failed\n", flow.name, calls, flow.stride);
  long injected = 0;
  for (long nth = 1; nth <= calls; nth += flow.stride) {
    const Outcome run = RunOnce(flow, templ, nth);
    ASSERT_NE(run.exit_code, 128 + 9) << "#" << nth << " hung (" << run.report << "):\n" << run.output;
    if (run.report.find("injected ") == std::string::npos) continue;  // a shorter run than the clean one
    ++injected;
    for (const std::string& wrong : faults::Check(run.before, clean.after, run.after, true))
      ADD_FAILURE() << "#" << nth << " " << run.report.substr(0, run.report.find('\n')) << ": " << wrong;
  }
  EXPECT_GT(injected, calls / flow.stride / 2) << "most faults never fired";
}

constexpr const char* kStages[] = {"before_network_start", "before_space_assemble", "before_scemd_start",
                                   "before_service_start"};

// The boot scripts' sequence, as one tree: a failed stage does not stop the later ones.
std::vector<std::string> BootSequence(const std::string& box) {
  std::string script = "for stage in";
  for (const char* s : kStages) script += std::string(" ") + s;
  script += "; do \"$0\" -c \"$stage\" -p \"$1\"; done";
  return {"/bin/sh", "-c", script, testsupport::Program("updater"), box + "/etc.defaults/VERSION"};
}

appliance::Options SystemUpdate() {
  appliance::Options o;
  o.updater_binary = testsupport::Program("updater");
  o.hda1_bytes = 256 * 1024;
  o.zimage_bytes = 256 * 1024;
  o.rd_bytes = 256 * 1024;
  o.package_extract_size_kb = 64;
  return o;
}

INSTANTIATE_TEST_SUITE_P(
    Flows, TreeWalk,
    ::testing::Values(
        // An installed build 1000: every build-numbered row of both tables runs at its stage.
        Flow{"BootUpgradeFromAnOldBuild", appliance::Options{}, BootSequence, nullptr, 5},
        Flow{
            "SystemUpdate", SystemUpdate(),
            [](const std::string&) { return std::vector<std::string>{"./updater"}; },
            [](const std::string& box, const appliance::Options& o) { return appliance::PackageDir(box, o); },
            37}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
