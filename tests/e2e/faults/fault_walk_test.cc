// Walks an injected failure over every open, write, fsync, rename, mkstemp and chown call of
// each file writer (the preload library counts one kind of call in one process), and checks
// after every run that each file keeps the promise of its kind (fault_judge.h) and that no
// temporary file is left behind.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fault_judge.h"
#include "testsupport/run.h"
#include "testsupport/sandbox.h"

namespace {

using faults::Snapshot;
using faults::Take;

struct Scenario {
  const char* name;
  Snapshot files;                                                    // the sandbox before the run
  std::function<std::vector<std::string>(const std::string&)> argv;  // given the sandbox dir
  // A whole program: its calls are counted from its start, and every fourth call of a kind is
  // failed (each run takes about a second).
  bool whole_program = false;
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

std::string Preload() { return testsupport::BuildDir() + "/tests/libfault_inject.so"; }

struct Outcome {
  bool injected = false;
  Snapshot before;
  Snapshot after;
  int exit_code = -1;
  std::string output;
};

Outcome RunOnce(const Scenario& s, const char* call, long nth, int error) {
  testsupport::TempDir dir;
  for (const auto& [path, content] : s.files) testsupport::WriteFile(dir / path, content);
  Snapshot before = Take(dir.path());
  testsupport::TempDir scratch;
  std::string report = scratch / "report";
  testsupport::RunOptions options;
  options.unprivileged = false;  // the writers keep owner and group; root may chown
  options.env = {{"LD_PRELOAD", Preload()},
                 {"FAULT_CALL", call},
                 {"FAULT_NTH", std::to_string(nth)},
                 {"FAULT_ERRNO", std::to_string(error)},
                 {"FAULT_REPORT", report},
                 {"FAULT_ARMED", s.whole_program ? "1" : "0"},
                 {"UPDATER_ROOT", dir.path()},
                 {"TZ", "UTC0"},
                 {"ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0"}};
  testsupport::RunResult r = testsupport::Run(s.argv(dir.path()), options);
  return {testsupport::FileExists(report), std::move(before), Take(dir.path()), r.exit_code, r.output};
}

class FaultWalk : public ::testing::TestWithParam<Scenario> {};

TEST_P(FaultWalk, EveryFileKeepsItsPromiseAndNoTemporaryIsLeft) {
  const Scenario& s = GetParam();
  Outcome clean = RunOnce(s, "none", 0, 0);
  // A boot stage reports any step that failed on this small appliance; the walk is about its files.
  if (!s.whole_program) {
    ASSERT_EQ(clean.exit_code, 0) << clean.output;
  }
  ASSERT_NE(clean.after, clean.before) << "the fault-free run must change something: " << clean.output;
  struct Fault {
    const char* call;
    int error;
  };
  const Fault calls[] = {{"open", EACCES}, {"write", ENOSPC},   {"fsync", EIO},
                         {"rename", EIO},  {"mkstemp", ENOSPC}, {"chown", EACCES}};
  std::map<std::string, long> injected;
  for (const Fault& f : calls) {
    for (long nth = 1; nth < 400; nth += s.whole_program ? 4 : 1) {
      Outcome run = RunOnce(s, f.call, nth, f.error);
      if (!run.injected) break;  // past the writer's last call of this kind
      ++injected[f.call];
      for (const std::string& wrong : faults::Check(run.before, clean.after, run.after, s.whole_program))
        ADD_FAILURE() << f.call << " #" << nth << ": " << wrong;
    }
  }
  // Every writer writes, and all but the in-place and appending ones rename: a walk that never
  // reached those calls proves nothing.
  EXPECT_GT(injected["write"], 0);
}

std::vector<std::string> Driver(std::vector<std::string> args) {
  args.insert(args.begin(), testsupport::BuildDir() + "/tests/fault_driver");
  return args;
}

const std::string kConf = "# settings\nhostname=\"box\"\nzone=Europe/Paris\nlang=en\n";
const std::string kSections = "[global]\nworkgroup=WG\n[photo]\npath=/volume1/photo\ncomment=c\n";
const std::string kCrontab =
    "0\t4\t*\t*\t*\troot\t/usr/bin/logrotate\n"
    "30\t2\t*\t*\t*\troot\t/usr/kivo/bin/kivoschedtask --run id=1\n";
const std::string kTask =
    "[1]\nid=1\nname=\"Task 1\"\nrun hour=2\nrun min=30\napp=app\napp name=appname\naction=act\n"
    "cmd=ZWNobyBoaQ==\nstate=enabled\ntype=daily\n";
const std::string kSmb = "[global]\n\tworkgroup=WG\n[photo]\n\tpath=/volume1/photo\n\tguest ok=no\n";

// The scheduler's sandbox: task file folders, a crontab with a foreign line and a task line.
Snapshot Sched(Snapshot extra = {}) {
  Snapshot files = {{"etc/crontab", kCrontab},
                    {"usr/kivo/etc/scheduled_tasks", kTask},
                    {"tmp/scheduled_tasks", kTask},
                    {"var/run/.keep", ""}};
  files.insert(extra.begin(), extra.end());
  return files;
}

// A small appliance on which a boot stage has settings of an old build to convert.
const Snapshot kOldAppliance = {
    {"etc.defaults/kivoinfo.conf", "unique=\"kivo_powerpc_ds410j\"\n"},
    {"etc/kivoinfo.conf",
     "unique=\"kivo_powerpc_ds410j\"\ntimezone=\"Taipei\"\nrun_ntpdate=\"yes\"\ncifs_recycle_bin_enabled=\"yes\"\n"
     "usb_disk_warning_percent=\"5\"\n"},
    {"usr/share/zoneinfo/Timezone/tzlist", "Taipei=CST-8\n"},
    {"usr/share/zoneinfo/Timezone/Taipei", "TZif2 Taipei\n"},
    {"etc/ntp.conf", "server a.example\n"},
    {"etc/crontab", "0 4 * * * root /usr/sbin/ntpdate -s a.example\n"},
    {"usr/kivo/etc/smb.conf", "[global]\n\tworkgroup=WORKGROUP\n[photo]\n\tpath=/volume1/photo\n"},
    {"proc/mounts", "/dev/md2 /volume1 ext4 rw 0 0\n"},
    {"var/log/kivoupdate.log", "2024/01/01 00:00:00\tStart of the update...\n"},
    {"tmp/VERSION.old", "buildnumber=\"2100\"\n"},
};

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
                 [](const std::string& d) { return Driver({"section-remove", d + "/etc/smb.conf", "photo"}); }},
        Scenario{"CrontabUpdate", Sched(),
                 [](const std::string&) {
                   return Driver({"crontab-update", "/usr/bin/backup", "15\t1\t*\t*\t*\troot\t/usr/bin/backup"});
                 }},
        Scenario{"CrontabSync", Sched({{"etc/crontab", "0\t4\t*\t*\t*\troot\t/usr/bin/logrotate\n"}}),
                 [](const std::string&) { return Driver({"crontab-sync"}); }},
        Scenario{"TaskStoreSave", Sched(), [](const std::string&) { return Driver({"task-save", "nightly"}); }},
        Scenario{"PowerSchedule", Sched({{"etc/power_sched.conf", "[Power On schedule]\n[Power Off schedule]\n"}}),
                 [](const std::string&) { return Driver({"power-off-set"}); }},
        Scenario{"ShareDump",
                 {{"usr/kivo/etc/smb.conf", kSmb},
                  {"etc/kivoinfo.conf", "enable_homeshare_recyclebin=\"no\"\n"},
                  {"proc/mounts", "/dev/md2 /volume1 ext4 rw 0 0\n"},
                  {"tmp/.keep", ""}},
                 [](const std::string&) { return Driver({"share-recycle", "photo"}); }},
        Scenario{"Progress", {{"tmp/update.progress", "P:100:      "}},
                 [](const std::string& d) { return Driver({"progress", d + "/tmp/update.progress", "C:0:      "}); }},
        Scenario{"ProgressNewFile", {{"tmp/.keep", ""}},
                 [](const std::string& d) { return Driver({"progress", d + "/tmp/update.progress", "A:0:      "}); }},
        Scenario{"ExtraMsg", {{"tmp/update.message", "status=\"ok\"\nextramsg=\"old\"\n"}},
                 [](const std::string&) { return Driver({"extramsg", "Please upgrade to ORX 4.0 first."}); }},
        Scenario{"UpdateLog", {{"var/log/kivoupdate.log", "2024/01/01 00:00:00\tStart of the update...\n"}},
                 [](const std::string&) { return Driver({"update-log", "Upgrade from 100%s"}); }},
        Scenario{"BootStage", kOldAppliance,
                 [](const std::string& d) {
                   return std::vector<std::string>{testsupport::Program("updater"), "-c", "before_service_start",
                                                   "-p", d + "/tmp/VERSION.old"};
                 },
                 true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
