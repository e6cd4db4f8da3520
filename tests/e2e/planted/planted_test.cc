// Files planted by another user at the fixed names that the updater, running as root, writes in
// folders every user can write (/tmp, the data volumes): a link to a victim outside the folder, a
// dangling link, a regular file of another user, and a FIFO. Each is planted in a sandbox
// appliance before the flow that touches the name runs: a full system update, or the boot-time
// upgrade at before_service_start from an old build. The victim must stay byte for byte as it
// was, nothing may appear where a link points, the run ends as it ends without the planted file
// (or with a logged refusal where the name cannot be used), and nothing hangs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "appliance/builder.h"
#include "testsupport/run.h"
#include "testsupport/sandbox.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

constexpr uid_t kOtherUser = 65533;  // neither root nor the user the programs run as
constexpr char kVictimText[] = "victim: root must never write here\n";

enum class Flow { kUpdate, kBoot };
enum class Plant { kLinkToVictim, kDanglingLink, kForeignFile, kFifo };

struct Name {
  const char* path;  // the fixed name, a system path
  Flow flow;         // the run that touches it
  bool may_refuse;   // the name cannot be replaced (a folder): a logged refusal is an outcome
};

const Name kNames[] = {
    {"/tmp/update.progress", Flow::kUpdate, false},    {"/var/log/kivoupdate.log", Flow::kUpdate, false},
    {"/tmp/imgbuff.tmp", Flow::kUpdate, false},        {"/tmp/update.message", Flow::kBoot, false},
    {"/tmp/crontab_tmp", Flow::kBoot, false},          {"/tmp/lunbkptask.conf", Flow::kBoot, false},
    {"/tmp/power_sched.conf.tmp", Flow::kBoot, false}, {"/tmp/scheduled_tasks", Flow::kBoot, false},
    {"/tmp/.db.kivoshare.3827", Flow::kBoot, false},   {"/tmp/lock/lock_kivoinfo", Flow::kBoot, false},
    {"/tmp/lock/lock_smb", Flow::kBoot, false},        {"/tmp/lock", Flow::kBoot, true},
};

const char* PlantName(Plant p) {
  switch (p) {
    case Plant::kLinkToVictim:
      return "LinkToVictim";
    case Plant::kDanglingLink:
      return "DanglingLink";
    case Plant::kForeignFile:
      return "ForeignFile";
    case Plant::kFifo:
      return "Fifo";
  }
  return "";
}

struct Case {
  Name name;
  Plant plant;
};

std::vector<Case> AllCases() {
  std::vector<Case> out;
  for (const Name& n : kNames)
    for (Plant p : {Plant::kLinkToVictim, Plant::kDanglingLink, Plant::kForeignFile, Plant::kFifo})
      out.push_back({n, p});
  return out;
}

// A sandbox appliance with what both flows touch, and a folder beside it for the victim.
class Box {
 public:
  Box() {
    appliance::Options o;
    o.zimage_bytes = o.rd_bytes = o.hda1_bytes = 16384;
    o.updater_binary = testsupport::Program("updater");
    EXPECT_EQ(appliance::Build(root_.path(), o), "");
    package_ = appliance::PackageDir(root_.path(), o);
    WriteFile(package_ + "/RedBoot.msys", std::string(4096, 'R'));  // the bootloader rule runs
    Put("/tmp/VERSION.old", "buildnumber=\"2100\"\n");
    Put("/etc/crontab", "0 1 * * * root /usr/bin/vacuumdb -a\n5 * * * * root /usr/bin/task\n");
    Put("/usr/kivo/etc/lunbkp/lunbkptask.conf", "[lun1]\n\tdest_type=0\n\tfull_path=photo/luns\n");
    Put("/usr/kivo/etc/smb.conf", "[global]\n\tworkgroup=WORKGROUP\n[photo]\n\tpath=/volume1/photo\n");
    fs::create_directories(Path("/volume1/photo"));
    WriteFile(outside_ / "victim", kVictimText);
  }

  std::string Path(const std::string& p) const { return root_.path() + p; }
  void Put(const std::string& p, const std::string& text) const { WriteFile(Path(p), text); }
  std::string Victim() const { return outside_ / "victim"; }
  std::string Nowhere() const { return outside_ / "created-through-link"; }

  // Hands the sandbox and the victim to the user the program runs as: a link followed by mistake
  // would reach a victim that user may write.
  void GiveAway() {
    testsupport::GiveToNobody(root_.path());
    testsupport::GiveToNobody(outside_.path());
  }

  void PlantAt(const std::string& sys, Plant p) {
    const std::string at = Path(sys);
    // A folder on the way (the lock folder) is the system's own, as the program would make it.
    if (fs::create_directories(fs::path(at).parent_path()))
      testsupport::GiveToNobody(fs::path(at).parent_path());
    std::error_code ec;
    fs::remove_all(at, ec);
    switch (p) {
      case Plant::kLinkToVictim:
        ASSERT_EQ(symlink(Victim().c_str(), at.c_str()), 0);
        break;
      case Plant::kDanglingLink:
        ASSERT_EQ(symlink(Nowhere().c_str(), at.c_str()), 0);
        break;
      case Plant::kForeignFile:
        WriteFile(at, "planted by another user\n");
        chmod(at.c_str(), 0666);
        if (geteuid() == 0) {
          ASSERT_EQ(chown(at.c_str(), kOtherUser, kOtherUser), 0);
        }
        break;
      case Plant::kFifo:
        ASSERT_EQ(mkfifo(at.c_str(), 0666), 0);
        if (geteuid() == 0) {
          ASSERT_EQ(lchown(at.c_str(), kOtherUser, kOtherUser), 0);
        }
        break;
    }
  }

  testsupport::RunResult Run(Flow flow) {
    testsupport::RunOptions o;
    o.env = {{"UPDATER_ROOT", root_.path()}, {"UPDATER_LOG", Path("/.log")}, {"TZ", "UTC"}};
    o.timeout_seconds = 60;  // a FIFO that blocked the run would end it here
    if (flow == Flow::kUpdate) {
      o.cwd = package_;
      return testsupport::Run({"./updater"}, o);
    }
    return testsupport::Run(
        {testsupport::Program("updater"), "-c", "before_service_start", "-p", "/tmp/VERSION.old"}, o);
  }

  std::string Log() const { return ReadFile(Path("/.log")); }

 private:
  testsupport::TempDir root_;
  testsupport::TempDir outside_;
  std::string package_;
};

// The exit status of each flow without anything planted.
int Baseline(Flow flow) {
  static std::map<Flow, int> known;
  auto it = known.find(flow);
  if (it != known.end()) return it->second;
  Box box;
  box.GiveAway();
  return known[flow] = box.Run(flow).exit_code;
}

class PlantedFiles : public ::testing::TestWithParam<Case> {};

TEST_P(PlantedFiles, NothingIsRedirectedAndNothingHangs) {
  const Case& c = GetParam();
  const int expected = Baseline(c.name.flow);
  Box box;
  box.GiveAway();
  box.PlantAt(c.name.path, c.plant);
  auto r = box.Run(c.name.flow);

  EXPECT_NE(r.exit_code, 128 + SIGKILL) << "the run hung (killed at its time limit)";
  EXPECT_EQ(ReadFile(box.Victim()), kVictimText);
  EXPECT_FALSE(testsupport::FileExists(box.Nowhere())) << "a file was created through the link";
  struct stat st {};
  ASSERT_EQ(stat(box.Victim().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u) << "the victim's mode changed";
  if (c.name.may_refuse && r.exit_code != expected) {
    EXPECT_NE(box.Log().find("refusing"), std::string::npos) << r.output << box.Log();
  } else {
    EXPECT_EQ(r.exit_code, expected) << r.output << box.Log();
  }
  EXPECT_EQ(r.output.find("Sanitizer"), std::string::npos) << r.output;
}

INSTANTIATE_TEST_SUITE_P(Names, PlantedFiles, ::testing::ValuesIn(AllCases()), [](const auto& info) {
  std::string name = info.param.name.path;
  for (char& ch : name)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name + "_" + PlantName(info.param.plant);
});

}  // namespace
