/*
 * Tests the version readers and gates in a sandboxed root, comparing captured log lines after
 * their location prefix. PatchWith varies the patch VERSION fixture one line at a time to reach
 * each refusal code. The size fields are checked as unsigned reads, and the installed system is
 * read from /tmpRoot. Table cases cover the upgrade floors, build numbers, major versions, the
 * model comparison and null arguments.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/sandbox.h"
#include "updater/version.h"

namespace {

using testsupport::SandboxRoot;

// Messages without their "<module>:<line> " prefix.
std::vector<std::string> Logged(const testsupport::LogCapture& log) {
  std::vector<std::string> out;
  // Keeps the text after the first space. A message with no space stays whole, because npos + 1
  // wraps to 0.
  for (const auto& m : log.Messages()) out.push_back(m.substr(m.find(' ') + 1));
  return out;
}

constexpr char kGoodPatch[] =
    "unique=\"kivo_powerpc_ds210j\"\n"
    "majorversion=\"4\"\nminorversion=\"105\"\nbuildphase=\"2\"\nbuildnumber=\"3202\"\n"
    "extractsize=\"350000\"\npackageextractsize=\"1024\"\nindexdbextractsize=\"12\"\n";

// kGoodPatch with one line replaced (or removed when `with` is empty).
std::string PatchWith(const std::string& key, const std::string& with) {
  std::string text = kGoodPatch;
  // The key must occur in kGoodPatch, and the first "key=" match wins. "extractsize=" comes before
  // "packageextractsize=" in the fixture, so each key hits its own line.
  auto start = text.find(key + "=");
  auto end = text.find('\n', start) + 1;
  // The line's newline goes with it, so an empty `with` removes the whole line.
  return text.replace(start, end - start, with.empty() ? "" : with + "\n");
}

TEST(PatchVersionGet, ReadsEveryField) {
  SandboxRoot root;
  root.Write("/volume1/upd@te/VERSION", kGoodPatch);
  PatchVersion v{};
  int err = 0;
  ASSERT_EQ(UPDTPatchVersionGet("/volume1/upd@te", &v, &err), 0);
  EXPECT_STREQ(v.unique, "kivo_powerpc_ds210j");
  EXPECT_EQ(v.majorVersion, 4);
  EXPECT_EQ(v.minorVersion, 105);
  // versionNumber = 4 * 100 + 105 % 100 = 405.
  EXPECT_EQ(v.versionNumber, 405);  // minor 105 counts 5
  EXPECT_EQ(v.buildPhase, 2);
  EXPECT_EQ(v.buildNumber, 3202);
  EXPECT_EQ(v.extractSize, 350000);
  EXPECT_EQ(v.packageExtractSize, 1024);
  EXPECT_EQ(v.indexdbExtractSize, 12);
  EXPECT_EQ(err, 0);
}

struct PatchCase {
  const char* name;
  std::string content;  // "" with mode 0: no file
  mode_t mode;
  int err;
  const char* logged;  // nullptr: no line
};

class PatchVersionBad : public testing::TestWithParam<PatchCase> {};

TEST_P(PatchVersionBad, RefusedWithCode) {
  SandboxRoot root;
  testsupport::LogCapture log;
  const PatchCase& c = GetParam();
  root.Write("/pkg/.keep", "");
  // The keep file makes /pkg exist even when no VERSION is written.
  if (c.mode) {
    root.Write("/pkg/VERSION", c.content);
    // The mode is set after writing; 0244 leaves the owner without read permission.
    chmod(root.Path("/pkg/VERSION").c_str(), c.mode);
  }
  PatchVersion v{};
  int err = 0;
  EXPECT_EQ(UPDTPatchVersionGet("/pkg", &v, &err), -1);
  EXPECT_EQ(err, c.err);
  std::vector<std::string> expected;
  if (c.logged) expected.push_back(c.logged);
  EXPECT_EQ(Logged(log), expected);
}

// A missing or over-long unique gives 9 with no log line. VersionBelow100 sets major 0, so the
// version number is 0 * 100 + 105 % 100 = 5.
INSTANTIATE_TEST_SUITE_P(
    Files, PatchVersionBad,
    testing::Values(
        PatchCase{"Missing", "", 0, 7, "the file [/pkg/VERSION]"},
        PatchCase{"Empty", "", 0644, 7, "the file [/pkg/VERSION]"},
        PatchCase{"UnreadableByOwner", kGoodPatch, 0244, 7, "the file [/pkg/VERSION]"},
        PatchCase{"NoUnique", PatchWith("unique", ""), 0644, 9, nullptr},
        PatchCase{"UniqueOver32", PatchWith("unique", "unique=" + std::string(33, 'u')), 0644, 9,
                  nullptr},
        PatchCase{"NoMinor", PatchWith("minorversion", ""), 0644, 7,
                  "Fail to read new minor version"},
        PatchCase{"NineDigitBuild", PatchWith("buildnumber", "buildnumber=123456789"), 0644, 7,
                  "Fail to read new build number"},
        PatchCase{"NoIndexdbSize", PatchWith("indexdbextractsize", ""), 0644, 7,
                  "Fail to get indexdb size"},
        PatchCase{"BuildWithoutDigits", PatchWith("buildnumber", "buildnumber=beta"), 0644, 7,
                  "bad buildnumber or version of patch in [/pkg/VERSION]: beta, 4, 105"},
        PatchCase{"VersionBelow100", PatchWith("majorversion", "majorversion=0"), 0644, 7,
                  "bad buildnumber or version of patch in [/pkg/VERSION]: 3202, 0, 105"}),
    [](const auto& info) { return std::string(info.param.name); });

// The sizes are unsigned: a sign, or a number beyond 64-bit signed, reads as -1 (does not fit).
struct SizeCase {
  const char* name;
  const char* text;
  int64_t value;
};

class PatchSizes : public testing::TestWithParam<SizeCase> {};

TEST_P(PatchSizes, ReadAsUnsigned) {
  SandboxRoot root;
  const SizeCase& c = GetParam();
  // Only packageextractsize is varied, always as a quoted value.
  root.Write("/pkg/VERSION", PatchWith("packageextractsize", std::string("packageextractsize=\"") + c.text + "\""));
  PatchVersion v{};
  int err = 0;
  ASSERT_EQ(UPDTPatchVersionGet("/pkg", &v, &err), 0);
  EXPECT_EQ(v.packageExtractSize, c.value);
}

// 9223372036854775807 is INT64_MAX, and one more no longer fits. "12kb" reads 12 because reading
// stops at the first non-digit, and "none" reads 0.
INSTANTIATE_TEST_SUITE_P(
    Texts, PatchSizes,
    testing::Values(SizeCase{"Plain", "1024", 1024}, SizeCase{"LeadingBlanks", "  77", 77},
                    SizeCase{"StopsAtTheFirstNonDigit", "12kb", 12}, SizeCase{"NoDigits", "none", 0},
                    SizeCase{"LargestSigned", "9223372036854775807", INT64_MAX},
                    SizeCase{"OneBeyondSigned", "9223372036854775808", -1},
                    SizeCase{"BeyondUnsigned", "99999999999999999999", -1},
                    SizeCase{"Negative", "-5", -1}, SizeCase{"Plus", "+5", -1}),
    [](const auto& info) { return std::string(info.param.name); });

// Installed 3.99 build 3100, so the Good case expects versionNumber 3 * 100 + 99 = 399.
constexpr char kSystemVersion[] =
    "majorversion=\"3\"\nminorversion=\"99\"\nbuildphase=\"1\"\nbuildnumber=\"3100\"\n";

struct SystemCase {
  const char* name;
  const char* kivoinfo;  // nullptr: no file
  const char* version;
  int result;
  int err;
  const char* logged;
};

class SystemVersionGet : public testing::TestWithParam<SystemCase> {};

TEST_P(SystemVersionGet, ReadsOrRefuses) {
  SandboxRoot root;
  testsupport::LogCapture log;
  const SystemCase& c = GetParam();
  // A null field leaves that file out of /tmpRoot/etc.defaults.
  if (c.kivoinfo) root.Write("/tmpRoot/etc.defaults/kivoinfo.conf", c.kivoinfo);
  if (c.version) root.Write("/tmpRoot/etc.defaults/VERSION", c.version);
  SystemVersion v{};
  int err = 0;
  EXPECT_EQ(UPDTSystemVersionGet("/tmpRoot", &v, &err), c.result);
  EXPECT_EQ(err, c.err);
  std::vector<std::string> expected;
  if (c.logged) expected.push_back(c.logged);
  EXPECT_EQ(Logged(log), expected);
  if (c.result == 0) {
    EXPECT_STREQ(v.unique, "kivo_powerpc_ds210j");
    EXPECT_EQ(v.versionNumber, 399);
    EXPECT_EQ(v.buildNumber, 3100);
    EXPECT_EQ(v.buildPhase, 1);
  }
}

// The expected messages join the root and "/etc.defaults" with a doubled slash. An unquoted
// unique=x is read, and a nine-digit or zero build number refuses the system with 6.
INSTANTIATE_TEST_SUITE_P(
    Files, SystemVersionGet,
    testing::Values(
        SystemCase{"Good", "unique=\"kivo_powerpc_ds210j\"\n", kSystemVersion, 0, 0, nullptr},
        SystemCase{"NoKivoinfo", nullptr, kSystemVersion, -1, 8,
                   "fail to read company in /tmpRoot//etc.defaults/kivoinfo.conf"},
        SystemCase{"NoVersion", "unique=x\n", nullptr, -1, 6,
                   "fail to read major version in /tmpRoot//etc.defaults/VERSION"},
        SystemCase{"NineDigitBuild", "unique=x\n",
                   "majorversion=4\nminorversion=0\nbuildphase=1\nbuildnumber=123456789\n", -1, 6,
                   "fail to read buildnumber in /tmpRoot//etc.defaults/VERSION"},
        SystemCase{"BuildZero", "unique=x\n",
                   "majorversion=4\nminorversion=0\nbuildphase=1\nbuildnumber=0\n", -1, 6,
                   "bad buildnumber or version of system in [/tmpRoot]: 0, 4, 0"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the gates

struct GateCase {
  const char* name;
  int systemMajor, systemMinor, systemBuild;
  int patchMajor, patchBuild;
  bool skipFloors, allowEqual;
  int err;                // 0: passes
  const char* extramsg;   // message file afterwards, nullptr: untouched
};

class VersionCheck : public testing::TestWithParam<GateCase> {};

TEST_P(VersionCheck, Gates) {
  SandboxRoot root;
  root.Write("/tmp/.keep", "");
  root.Write("/var/log/.keep", "");
  testsupport::LogCapture log;
  const GateCase& c = GetParam();
  // Positional order is unique, major, minor, versionNumber, buildNumber, buildPhase. The system's
  // phase is fixed at 1, and versionNumber is major * 100 + minor % 100.
  SystemVersion system{"m", c.systemMajor, c.systemMinor, c.systemMajor * 100 + c.systemMinor % 100,
                       c.systemBuild, 1};
  // The patch's minor is 1, its phase 2 and its versionNumber major * 100 + 1; all sizes are 0.
  PatchVersion patch{"m", c.patchMajor, 1, 2, c.patchBuild, c.patchMajor * 100 + 1, 0, 0, 0};
  int err = 0;
  EXPECT_EQ(UPDTVersionCheck(&system, &patch, c.skipFloors, c.allowEqual, &err), c.err ? -1 : 0);
  EXPECT_EQ(err, c.err);
  if (c.extramsg) {
    EXPECT_EQ(root.Read("/tmp/update.message"), c.extramsg);
  } else {
    // A case without a floor message must not create the message file at all.
    EXPECT_FALSE(root.Exists("/tmp/update.message"));
  }
  std::string updateLog = root.Read("/var/log/kivoupdate.log");
  if (c.err == 0) {
    char line[128];
    // The expected log line reads major.minor.phase.build for each side, e.g. "2.0.1.3000 to
    // version 4.1.2.3100".
    snprintf(line, sizeof line, "\tUpgrade from version %d.%d.1.%d to version %d.1.2.%d\n",
             c.systemMajor, c.systemMinor, c.systemBuild, c.patchMajor, c.patchBuild);
    EXPECT_NE(updateLog.find(line), std::string::npos) << updateLog;
    EXPECT_TRUE(log.Contains("orgBuildNumber = " + std::to_string(c.systemBuild) +
                             ", newBuildNumber=" + std::to_string(c.patchBuild)));
  } else {
    // A refused check writes nothing to the update log.
    EXPECT_EQ(updateLog, "");
  }
}

constexpr char kTwoTwo[] = "extramsg=\"Please upgrade to ORX 2.2 first.\"\n";
constexpr char kFourZero[] = "extramsg=\"Please upgrade to ORX 4.0 first.\"\n";

// A system version of 200 points to 2.2, 201 to 399 point to 4.0, and 400 passes; minor 105 counts
// as 405. skipFloors lets 2.0 through. An equal build passes only with allowEqual, an older one
// never, and major 1 on either side gives 13 even with both flags set.
INSTANTIATE_TEST_SUITE_P(
    Table, VersionCheck,
    testing::Values(
        GateCase{"Floor200", 2, 0, 3000, 4, 3100, false, false, 20, kTwoTwo},
        GateCase{"Floor201", 2, 1, 3000, 4, 3100, false, false, 20, kFourZero},
        GateCase{"Floor399", 3, 99, 3000, 4, 3100, false, false, 20, kFourZero},
        GateCase{"Floor400Passes", 4, 0, 3000, 4, 3100, false, false, 0, nullptr},
        GateCase{"Minor105Is405", 4, 105, 3000, 4, 3100, false, false, 0, nullptr},
        GateCase{"NetworkInstallSkipsFloors", 2, 0, 3000, 4, 3100, true, false, 0, nullptr},
        GateCase{"EqualBuildRefused", 4, 0, 3100, 4, 3100, false, false, 10, nullptr},
        GateCase{"EqualBuildAllowed", 4, 0, 3100, 4, 3100, true, true, 0, nullptr},
        GateCase{"OlderBuildRefused", 4, 0, 3101, 4, 3100, true, true, 10, nullptr},
        GateCase{"SystemMajorOne", 1, 0, 3000, 4, 3100, true, true, 13, nullptr},
        GateCase{"PatchMajorOne", 4, 0, 3000, 1, 3100, true, true, 13, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VersionCheck, FloorMessageReplacesEarlierOneAndKeepsOtherLines) {
  SandboxRoot root;
  root.Write("/var/log/.keep", "");
  root.Write("/tmp/update.message", "title=\"x\"\nextramsg=\"old\"\n");
  SystemVersion system{"m", 2, 1, 201, 3000, 1};
  PatchVersion patch{"m", 4, 0, 2, 3100, 400, 0, 0, 0};
  int err = 0;
  // The first call, at 201, writes the 4.0 message. The second, at 200, must replace it with the
  // 2.2 message while the title line stays.
  UPDTVersionCheck(&system, &patch, 0, 0, &err);
  system.versionNumber = 200;
  UPDTVersionCheck(&system, &patch, 0, 0, &err);
  EXPECT_EQ(root.Read("/tmp/update.message"),
            "title=\"x\"\nextramsg=\"Please upgrade to ORX 2.2 first.\"\n");
}

struct UniqueCase {
  const char* name;
  std::string system, patch;
  int err;
};

class UniqueCheck : public testing::TestWithParam<UniqueCase> {};

TEST_P(UniqueCheck, SameModel) {
  testsupport::LogCapture log;
  const UniqueCase& c = GetParam();
  int err = 0;
  EXPECT_EQ(UPDTUniqueCheck(c.system.c_str(), c.patch.c_str(), &err), c.err ? -1 : 0);
  EXPECT_EQ(err, c.err);
  if (c.err) {
    EXPECT_EQ(Logged(log), std::vector<std::string>{"Org Unique = [" + c.system +
                                                    "], New Unique=[" + c.patch + "]"});
  }
}

// Exactly 32 characters, the length that is compared.
const std::string k32(32, 'a');

// AfterThe32nd differs at character 33 and passes, while At32nd differs at character 32 and fails.
// Prefix fails because the shorter string ends within the compared length.
INSTANTIATE_TEST_SUITE_P(
    Table, UniqueCheck,
    testing::Values(UniqueCase{"Equal", "kivo_powerpc_ds210j", "kivo_powerpc_ds210j", 0},
                    UniqueCase{"CaseOnly", "kivo_powerpc_DS210j", "KIVO_powerpc_ds210J", 0},
                    UniqueCase{"AfterThe32nd", k32 + "x", k32 + "y", 0},
                    UniqueCase{"At32nd", k32.substr(1) + "x", k32.substr(1) + "y", 12},
                    UniqueCase{"Prefix", "kivo_powerpc_ds210", "kivo_powerpc_ds210j", 12},
                    UniqueCase{"OtherModel", "kivo_powerpc_ds210j", "kivo_powerpc_ds410j", 12}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VersionGates, NullArgumentsLeaveErrUntouched) {
  testsupport::LogCapture log;
  SandboxRoot root;
  // 99 is a sentinel: no call with a null argument may change err.
  int err = 99;
  PatchVersion p{};
  SystemVersion s{};
  EXPECT_EQ(UPDTPatchVersionGet(nullptr, &p, &err), -1);
  EXPECT_EQ(UPDTSystemVersionGet("/", nullptr, &err), -1);
  EXPECT_EQ(UPDTVersionCheck(&s, &p, 0, 0, nullptr), -1);
  EXPECT_EQ(UPDTUniqueCheck("a", nullptr, &err), -1);
  EXPECT_EQ(err, 99);
  // Each of the four calls logs "bad parameters" once.
  EXPECT_EQ(Logged(log), std::vector<std::string>(4, "bad parameters"));
}

}  // namespace
