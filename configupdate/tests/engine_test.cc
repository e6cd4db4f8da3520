// The selection rule, proved on tables of our own whose steps record that they ran.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "configupdate/configupdate.h"
#include "testsupport/sandbox.h"

namespace {

// Step numbers in the order the engine called them; SetUp empties it before each test.
std::vector<int> gCalls;
std::set<int> gFailing;
// SetUp does not clear this set, so a test that fills it empties it itself, as
// FailingStepNeverStopsTheRun does right after its run.
std::set<int> gThrowing;

// Step N records N and fails (or throws, as a stream read of a folder did) when the test asks.
template <int N>
int Step() {
  // Recorded before the failure checks, so a step that fails or throws still appears in gCalls, as
  // step 20 does in the failure test.
  gCalls.push_back(N);
  // The throw wins over gFailing; the engine's RunStep catches it, logs it and counts the step as
  // -1.
  if (gThrowing.count(N)) throw std::runtime_error("error reading the file: Is a directory");
  return gFailing.count(N) ? -1 : 0;
}

// The same values tables.cc uses, so these rows select exactly as real rows of the same stage
// would.
constexpr ConfigUpdateStage kNetwork = CONFIG_UPDATE_BEFORE_NETWORK_START;
constexpr ConfigUpdateStage kSpace = CONFIG_UPDATE_BEFORE_SPACE_ASSEMBLE;
constexpr ConfigUpdateStage kService = CONFIG_UPDATE_BEFORE_SERVICE_START;

// Shaped like the build table: every-boot rows first, then build rows, two of them out of
// numeric order. Step numbers are the rows' positions in the real table.
const ConfigUpdateEntry kBuildTable[] = {
    {0, Step<1>, kService},     {0, Step<4>, kService},     {2170, Step<5>, kService},
    {2173, Step<6>, kService},  {3199, Step<20>, kService}, {3134, Step<21>, kService},
    {3738, Step<30>, kNetwork}, {3736, Step<31>, kService}, {3827, Step<41>, kService},
    {0, nullptr, CONFIG_UPDATE_ALL},
};

// Only every-boot rows, one each for the space, network and service stages; numbered from 101 so
// their calls never mix with build-row numbers.
const ConfigUpdateEntry kStartupTable[] = {
    {0, Step<101>, kSpace},
    {0, Step<102>, kNetwork},
    {0, Step<105>, kService},
    {0, nullptr, CONFIG_UPDATE_ALL},
};

class EngineTest : public testing::Test {
 protected:
  void SetUp() override {
    gCalls.clear();
    gFailing.clear();
  }
  // Messages without their "<module>:<line> " prefix.
  std::vector<std::string> Logged() const {
    std::vector<std::string> out;
    // The text after the first space is kept; a message with no space gives npos, and npos + 1
    // wraps to 0, so it stays whole.
    for (const auto& m : log_.Messages()) out.push_back(m.substr(m.find(' ') + 1));
    return out;
  }
  testsupport::LogCapture log_;
};

// name becomes the test's suffix through the lambda of the instantiation; calls is the exact
// expected order.
struct SelectionCase {
  const char* name;
  uint32_t build;
  ConfigUpdateStage stage;
  std::vector<int> calls;
};

class SelectionTest : public EngineTest, public testing::WithParamInterface<SelectionCase> {};

TEST_P(SelectionTest, CallsQualifyingRowsInTableOrder) {
  EXPECT_EQ(ConfigUpdateTableRun(GetParam().build, GetParam().stage, kBuildTable), 0);
  EXPECT_EQ(gCalls, GetParam().calls);
}

// Build 3135 for the service stage traced: rows 1 and 4 always run, 2170 and 2173 are below 3135,
// 3199 qualifies, 3134 does not, 3738 is a network row, 3736 and 3827 qualify, giving {1, 4, 20,
// 31, 41}. With stage all at 3700 the network row 3738 joins in.
INSTANTIATE_TEST_SUITE_P(
    Rows, SelectionTest,
    testing::Values(
        // 2170 is not greater than 2170: row 5 runs, and every later build row of the stage.
        SelectionCase{"Build2170RunsRow5", 2170, kService, {1, 4, 5, 6, 20, 21, 31, 41}},
        SelectionCase{"Build2171SkipsRow5", 2171, kService, {1, 4, 6, 20, 21, 31, 41}},
        // Between the two out-of-order rows: 3199 qualifies, 3134 does not.
        SelectionCase{"Build3135", 3135, kService, {1, 4, 20, 31, 41}},
        SelectionCase{"Build3827RunsLastRow", 3827, kService, {1, 4, 41}},
        SelectionCase{"Build3828RunsNoNumberedRow", 3828, kService, {1, 4}},
        SelectionCase{"OtherStageOnlyItsRows", 2000, kNetwork, {30}},
        SelectionCase{"ScemdStageRunsNothing", 2000, CONFIG_UPDATE_BEFORE_SCEMD_START, {}},
        SelectionCase{"AllIgnoresStages", 3700, CONFIG_UPDATE_ALL, {1, 4, 30, 31, 41}},
        // A build parsed as negative compares as a huge unsigned number.
        SelectionCase{"NegativeBuildIsHuge", 0xFFFFFFFFu, CONFIG_UPDATE_ALL, {1, 4}}),
    [](const auto& info) { return std::string(info.param.name); });

// At build 2100 every build row qualifies: step 4 fails as an every-boot row, 6 fails, 20 throws,
// and the run still reaches 21, 31 and 41 before returning -1.
TEST_F(EngineTest, FailingStepNeverStopsTheRun) {
  gFailing = {4, 6};
  gThrowing = {20};
  EXPECT_EQ(ConfigUpdateTableRun(2100, kService, kBuildTable), -1);
  // Emptied here because SetUp leaves gThrowing alone and later tests must not see step 20 throw.
  gThrowing.clear();
  EXPECT_EQ(gCalls, (std::vector<int>{1, 4, 5, 6, 20, 21, 31, 41}));
  // An every-boot row's failure names the old build; a build row's failure names its own.
  EXPECT_EQ(Logged(), (std::vector<std::string>{
                          "failed to update config for version: 2100",
                          "update config for version: 2170",
                          "update config for version: 2173",
                          "failed to exec 2173",
                          "update config for version: 3199",
                          "step ended by an exception: error reading the file: Is a directory",
                          "failed to exec 3199",
                          "update config for version: 3134",
                          "update config for version: 3736",
                          "update config for version: 3827",
                      }));
}

// With only the end row the loop never enters, so the result stays 0 and nothing is logged.
TEST_F(EngineTest, EmptyTableSucceeds) {
  const ConfigUpdateEntry empty[] = {{0, nullptr, CONFIG_UPDATE_ALL}};
  EXPECT_EQ(ConfigUpdateTableRun(1, CONFIG_UPDATE_ALL, empty), 0);
  EXPECT_TRUE(Logged().empty());
}

// ---- reading the version file and the stage word

struct InfoCase {
  const char* name;
  const char* version;  // content of the version file, nullptr: no file
  const char* stage;
  int result;
  // Compared only on success; on refusal the engine may already have written the stage before the
  // build number was rejected.
  ConfigUpdateInfo info;  // when result is 0
  // Each case expects exactly one message: the "Original info" line on success, the error line on
  // refusal.
  const char* logged;
};

class InfoTest : public EngineTest, public testing::WithParamInterface<InfoCase> {};

TEST_P(InfoTest, FillsOrRefuses) {
  testsupport::SandboxRoot root;
  const InfoCase& c = GetParam();
  if (c.version) root.Write("/etc/ver", c.version);
  // Pre-filled with -7 so a field the engine failed to set on success shows up as a mismatch.
  ConfigUpdateInfo info{-7, -7, -7};
  EXPECT_EQ(ConfigUpdateInfoGet("/etc/ver", c.stage, &info), c.result);
  if (c.result == 0) {
    EXPECT_EQ(info.buildNumber, c.info.buildNumber);
    EXPECT_EQ(info.smallFixNumber, c.info.smallFixNumber);
    EXPECT_EQ(info.stage, c.info.stage);
  }
  EXPECT_EQ(Logged(), std::vector<std::string>{c.logged});
}

// "buildnumber= 3100beta" gives 3100 because strtoll skips the blank and stops at the letter;
// "beta" gives 0 and is refused; stage words must match exactly, case and trailing blank included.
INSTANTIATE_TEST_SUITE_P(
    Files, InfoTest,
    testing::Values(
        InfoCase{"WithSmallFix", "buildnumber=\"2170\"\nsmallfixnumber=3\n", "before_service_start", 0,
                 {2170, 3, kService},
                 "Original info before upgrade, orxversion: 2170, smallfixnumber: 3, "
                 "event: before_service_start"},
        InfoCase{"WithoutSmallFix", "majorversion=4\nbuildnumber=3828\n", "before_network_start", 0,
                 {3828, -1, kNetwork},
                 "Original info before upgrade, orxversion: 3828, smallfixnumber: -1, "
                 "event: before_network_start"},
        InfoCase{"LeadingDigitsOnly", "buildnumber= 3100beta\n", "all", 0,
                 {3100, -1, CONFIG_UPDATE_ALL},
                 "Original info before upgrade, orxversion: 3100, smallfixnumber: -1, event: all"},
        InfoCase{"ScemdStageAccepted", "buildnumber=3100\n", "before_scemd_start", 0,
                 {3100, -1, CONFIG_UPDATE_BEFORE_SCEMD_START},
                 "Original info before upgrade, orxversion: 3100, smallfixnumber: -1, "
                 "event: before_scemd_start"},
        InfoCase{"StageWordCase", "buildnumber=3100\n", "Before_service_start", -1, {},
                 "bad parameters: Before_service_start"},
        InfoCase{"StageWordTrailingBlank", "buildnumber=3100\n", "before_space_assemble ", -1, {},
                 "bad parameters: before_space_assemble "},
        InfoCase{"BuildZero", "buildnumber=0\n", "all", -1, {},
                 "bad original version number: 0, event: all"},
        InfoCase{"BuildWithoutDigits", "buildnumber=beta\n", "before_service_start", -1, {},
                 "bad original version number: beta, event: before_service_start"},
        InfoCase{"BuildMissing", "majorversion=4\n", "all", -1, {},
                 "failed to get buildnumber from /etc/ver"},
        InfoCase{"FileMissing", nullptr, "all", -1, {}, "failed to get buildnumber from /etc/ver"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the two ways in

TEST_F(EngineTest, ModeRunsStartupTableAfterFailedBuildTable) {
  testsupport::SandboxRoot root;
  root.Write("/etc/ver", "buildnumber=2171\n");
  gFailing = {6};
  EXPECT_EQ(configupdate::RunMode("/etc/ver", "before_service_start", kBuildTable, kStartupTable),
            -1);
  // Build 2171 skips row 5, step 6 fails, the remaining build rows run, and the start-up table
  // still adds its one service row, 105.
  EXPECT_EQ(gCalls, (std::vector<int>{1, 4, 6, 20, 21, 31, 41, 105}));

  // A failure in the start-up table alone fails the mode too.
  gCalls.clear();
  // The build table has no space-stage rows, so the start-up row 101 is the only call and its
  // failure alone makes the mode return -1.
  gFailing = {101};
  EXPECT_EQ(configupdate::RunMode("/etc/ver", "before_space_assemble", kBuildTable, kStartupTable),
            -1);
  EXPECT_EQ(gCalls, (std::vector<int>{101}));
}

TEST_F(EngineTest, ModeRunsNothingWhenRefused) {
  testsupport::SandboxRoot root;
  root.Write("/etc/ver", "buildnumber=2171\n");
  EXPECT_EQ(configupdate::RunMode("", "before_service_start", kBuildTable, kStartupTable), -1);
  EXPECT_EQ(configupdate::RunMode("/etc/ver", "bogus", kBuildTable, kStartupTable), -1);
  // Both refusals return before either table is consulted, so no step runs.
  EXPECT_TRUE(gCalls.empty());
}

TEST_F(EngineTest, AfterUpdateRunsBuildTableForAllStages) {
  testsupport::SandboxRoot root;
  root.Write("/etc.defaults/VERSION", "buildnumber=3737\n");
  gFailing = {30};
  // Stage all at build 3737: rows 1 and 4, then 3738 (failing) and 3827; 3199 and 3736 are below
  // 3737. The failure is logged last, yet the result stays 0.
  EXPECT_EQ(configupdate::RunAfterUpdate(kBuildTable), 0);
  EXPECT_EQ(gCalls, (std::vector<int>{1, 4, 30, 41}));
  EXPECT_EQ(Logged().back(), "faile to do config update");
}

TEST_F(EngineTest, AfterUpdateWithoutVersionFileRunsNothing) {
  testsupport::SandboxRoot root;
  // With no version file written, ConfigUpdateInfoGet refuses and the build table never runs.
  EXPECT_EQ(configupdate::RunAfterUpdate(kBuildTable), -1);
  EXPECT_TRUE(gCalls.empty());
}

}  // namespace
