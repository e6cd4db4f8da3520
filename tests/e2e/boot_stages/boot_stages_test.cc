// `updater -c STAGE -p /etc.defaults/VERSION` at the four points of the boot sequence, as the boot
// scripts run it (unprivileged, on a default appliance it owns): a healthy appliance upgrades
// without a failed step, and a second boot leaves every file as the first one left it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "appliance/builder.h"
#include "testsupport/run.h"
#include "testsupport/sandbox.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kStages[] = {"before_network_start", "before_space_assemble", "before_scemd_start",
                                   "before_service_start"};
constexpr char kStepLog[] = "/var/log/boot-steps.log";

// Files whose contents every run changes by design: the status files and the logs.
const std::set<std::string> kVolatile = {"/tmp/update.progress", "/tmp/update.message",
                                         "/var/log/kivoupdate.log", kStepLog};

class BootStages : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(appliance::Build(box_.path(), appliance::Options{}), "");
    testsupport::GiveToNobody(box_.path());
  }

  std::string Path(const std::string& p) const { return box_.path() + p; }

  testsupport::RunResult Boot(const std::string& stage) {
    std::error_code ec;
    fs::remove(Path(kStepLog), ec);
    testsupport::RunOptions options;
    options.env = {{"UPDATER_ROOT", box_.path()}, {"UPDATER_LOG", Path(kStepLog)}, {"TZ", "UTC"}};
    return testsupport::Run({testsupport::Program("updater"), "-c", stage, "-p", "/etc.defaults/VERSION"},
                            options);
  }

  // Error-priority lines by which the engine reports a failed step.
  std::vector<std::string> FailedSteps() const {
    std::vector<std::string> out;
    std::string log = testsupport::ReadFile(Path(kStepLog));
    size_t at = 0;
    while (at < log.size()) {
      size_t end = log.find('\n', at);
      if (end == std::string::npos) end = log.size();
      std::string line = log.substr(at, end - at);
      if (line.rfind("3 ", 0) == 0 &&
          (line.find("failed to exec") != std::string::npos ||
           line.find("failed to update config for version") != std::string::npos)) {
        out.push_back(line);
      }
      at = end + 1;
    }
    return out;
  }

  // Contents of every file and link target of the system, by system path; the package is left out.
  std::map<std::string, std::string> Snapshot() const {
    std::map<std::string, std::string> out;
    const fs::path root(box_.path());
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
      const std::string sys = "/" + fs::relative(it->path(), root).string();
      if (sys == "/volume1/upd@te" || sys == "/.board/disks") {
        it.disable_recursion_pending();
        continue;
      }
      if (kVolatile.count(sys)) continue;
      if (it->is_symlink()) {
        out[sys] = "-> " + fs::read_symlink(it->path()).string();
      } else if (it->is_regular_file()) {
        out[sys] = testsupport::ReadFile(it->path().string());
      } else if (it->is_directory()) {
        out[sys] = "<dir>";
      }
    }
    return out;
  }

  testsupport::TempDir box_;
};

TEST_F(BootStages, EveryStageSucceedsAndASecondBootChangesNothing) {
  for (const char* stage : kStages) {
    SCOPED_TRACE(stage);
    const testsupport::RunResult r = Boot(stage);
    EXPECT_EQ(r.exit_code, 0) << r.output << testsupport::ReadFile(Path(kStepLog));
    EXPECT_EQ(FailedSteps(), std::vector<std::string>{});
  }
  // What the first boot did to the default appliance: the live settings follow the model.
  const std::string info = testsupport::ReadFile(Path("/etc/kivoinfo.conf"));
  EXPECT_NE(info.find("maxlanport=\"1\""), std::string::npos) << info;
  EXPECT_EQ(testsupport::ReadFile(Path("/var/lib/dpkg/status")), "");
  EXPECT_EQ(testsupport::ReadFile(Path("/etc/hostname")), "KivoStation\n");

  const auto first = Snapshot();
  for (const char* stage : kStages) {
    SCOPED_TRACE(stage);
    EXPECT_EQ(Boot(stage).exit_code, 0);
  }
  const auto second = Snapshot();
  for (const auto& [path, content] : second) {
    auto it = first.find(path);
    if (it == first.end()) {
      ADD_FAILURE() << "second boot created " << path;
    } else {
      EXPECT_EQ(content, it->second) << "second boot changed " << path;
    }
  }
  for (const auto& entry : first)
    EXPECT_TRUE(second.count(entry.first)) << "second boot removed " << entry.first;
}

// The system update ends with the configuration upgrade of the build table ("all"): on a default
// appliance every step of it succeeds, and the update ends well.
TEST(BootStagesAfterUpdate, SystemUpdateRunsEveryStepWithoutFailure) {
  testsupport::TempDir box;
  appliance::Options options;
  options.updater_binary = testsupport::Program("updater");
  options.hda1_bytes = 1024 * 1024;
  ASSERT_EQ(appliance::Build(box.path(), options), "");
  testsupport::GiveToNobody(box.path());
  testsupport::RunOptions run;
  run.cwd = appliance::PackageDir(box.path(), options);
  run.env = {{"UPDATER_ROOT", box.path()}, {"UPDATER_LOG", box.path() + "/.log"}};
  const testsupport::RunResult r = testsupport::Run({"./updater"}, run);
  const std::string log = testsupport::ReadFile(box.path() + "/.log");
  EXPECT_EQ(r.exit_code, 0) << r.output << log;
  EXPECT_NE(log.find("update config for version: 3827"), std::string::npos) << log;
  for (const char* failure : {"faile to do config update", "failed to exec", "failed to update config"}) {
    EXPECT_EQ(log.find(failure), std::string::npos) << failure << "\n" << log;
  }
}

}  // namespace
