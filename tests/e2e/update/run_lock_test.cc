// One update or boot stage at a time: a run that finds the run lock held exits with code 4 and
// the update-log line "Another update is running", touching nothing else; a boot stage waits a
// bounded time first; a lock file left by a killed run keeps nobody out.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "boardsim/board_sim.h"
#include "update_fixture.h"

namespace {

namespace boardsim = platform::boardsim;
namespace fs = std::filesystem;
using e2e::UpdateTest;
using testsupport::ReadFile;

constexpr char kAnother[] = "Another update is running";

// Every file under `dir` with its content, paths relative to it.
std::map<std::string, std::string> Tree(const std::string& dir) {
  std::map<std::string, std::string> out;
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string rel = fs::relative(e.path(), dir).string();
    out[rel] = e.is_regular_file() ? ReadFile(e.path().string())
                                   : "<" + std::to_string(static_cast<int>(e.status().type())) + ">";
  }
  return out;
}

// The run lock held by this process, as another run would hold it.
class HeldLock {
 public:
  explicit HeldLock(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_GE(fd_, 0);
    EXPECT_EQ(flock(fd_, LOCK_EX | LOCK_NB), 0);
  }
  ~HeldLock() { Release(); }
  void Release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// A second appliance built from the same options, for a lone run to compare with.
class Appliance : public UpdateTest {
 public:
  explicit Appliance(const appliance::Options& options) { options_ = options; }
  void TestBody() override {}
  using UpdateTest::Build;
  using UpdateTest::Run;
};

struct HeldCase {
  const char* name;
  std::vector<std::string> args;
  int released_after_ms;  // -1: held throughout
  int code;
};

class LockHeld : public UpdateTest, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(LockHeld, SecondRunTouchesNothing) {
  const auto& c = GetParam();
  Build();
  testsupport::WriteFile(Path("/tmp/update.progress"), "P:40:");
  testsupport::GiveToNobody(Root());
  HeldLock lock(Path("/var/lock/updater.lock"));
  const std::string chip = boardsim::ReadChip(Root());
  const auto volume = Tree(Path("/volume1"));
  const auto etc = Tree(Path("/etc"));
  const auto tmp = Tree(Path("/tmp"));
  std::thread release;
  if (c.released_after_ms >= 0)
    release = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(c.released_after_ms));
      lock.Release();
    });
  auto r = Run(c.args);
  if (release.joinable()) release.join();
  EXPECT_EQ(r.exit_code, c.code) << r.output << Log();
  if (c.code != 4) return;  // the boot stage got the lock in time and ran
  EXPECT_EQ(UpdateLog(), std::vector<std::string>{kAnother});
  EXPECT_FALSE(Logged("not a lock file")) << Log();
  EXPECT_EQ(ReadFile(Path("/tmp/update.progress")), "P:40:");
  EXPECT_EQ(Tree(Path("/tmp")), tmp);
  EXPECT_TRUE(boardsim::ReadChip(Root()) == chip) << "the chip was changed";
  EXPECT_EQ(Tree(Path("/volume1")), volume);
  EXPECT_EQ(Tree(Path("/etc")), etc);
}

INSTANTIATE_TEST_SUITE_P(
    Update, LockHeld,
    ::testing::Values(
        HeldCase{"Update", {}, -1, 4}, HeldCase{"GroupUpdate", {"-g"}, -1, 4},
        HeldCase{"BootStageGivesUp", {"-c", "before_service_start", "-p", "/etc.defaults/VERSION"}, -1, 4},
        HeldCase{"BootStageWaitsForTheUpdate",
                 {"-c", "before_service_start", "-p", "/etc.defaults/VERSION"},
                 1000,
                 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The lock goes with the process that held it: a lock file left behind keeps nobody out.
TEST_F(UpdateTest, LockFileLeftByAKilledRunKeepsNobodyOut) {
  Build();
  { HeldLock left(Path("/var/lock/updater.lock")); }
  auto r = Run();
  EXPECT_EQ(r.exit_code, 0) << r.output << Log();
  EXPECT_EQ(Progress(), "R:0");
}

// Two updates started together: the second exits with 4 while the first waits in its bootloader
// script, and the first then completes exactly as a lone run does on an identical appliance.
TEST_F(UpdateTest, SecondOfTwoUpdatesExitsAndTheFirstCompletesAsAlone) {
  options_.bootloader_script = "touch started\nwhile [ ! -e go ]; do sleep 0.1; done\n";
  Build();
  std::future<testsupport::RunResult> first = std::async(std::launch::async, [&] { return Run(); });
  for (int i = 0; i < 600 && !testsupport::FileExists(Package() + "/started"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(testsupport::FileExists(Package() + "/started")) << Log();
  auto second = Run();
  EXPECT_EQ(second.exit_code, 4) << second.output;
  testsupport::WriteFile(Package() + "/go", "");
  auto r = first.get();
  ASSERT_EQ(r.exit_code, 0) << r.output << Log();

  Appliance alone(options_);
  alone.Build();
  testsupport::WriteFile(alone.Package() + "/started", "");
  testsupport::WriteFile(alone.Package() + "/go", "");
  auto lone = alone.Run();
  ASSERT_EQ(lone.exit_code, 0) << lone.output;
  EXPECT_TRUE(boardsim::ReadChip(Root()) == boardsim::ReadChip(alone.Root())) << "the chips differ";
  EXPECT_EQ(boardsim::ReadFisDirectory(Root()), boardsim::ReadFisDirectory(alone.Root()));
  EXPECT_EQ(Tree(Path("/volume1")), Tree(alone.Path("/volume1")));
  EXPECT_EQ(Tree(Path("/.kivo/patch")), Tree(alone.Path("/.kivo/patch")));
  EXPECT_EQ(Progress(), "R:0");
  std::vector<std::string> log = UpdateLog();
  EXPECT_EQ(std::count(log.begin(), log.end(), kAnother), 1);
}

}  // namespace
