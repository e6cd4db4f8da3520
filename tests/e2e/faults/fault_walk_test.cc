// Walks an injected failure over every open, write, fsync, rename, mkstemp and chown call of
// each file writer, and checks after every run that each file is as the writer promises:
//   replaced files (temporary and rename): as they were or as the fault-free run left them (a
//   whole program that changes a file in several steps may also leave it after any one step:
//   then it ends with a whole line and keeps every line the old and the new file share);
//   the progress file (written over in place): as it was, or as the fault-free run left it, or
//   empty when it was created by that run;
//   the update log (append only): what it was, followed by the first whole lines of what the
//   fault-free run appended;
// and that no temporary file is left behind.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "testsupport/run.h"
#include "testsupport/sandbox.h"

namespace fs = std::filesystem;
using testsupport::ReadFile;

namespace {

using Snapshot = std::map<std::string, std::string>;  // relative path -> content

enum class Kind { kReplaced, kInPlace, kAppended, kCache };

// Files that are not replaced whole; every other file is.
const std::map<std::string, Kind> kKinds = {
    {"tmp/update.progress", Kind::kInPlace},
    {"var/log/kivoupdate.log", Kind::kAppended},
    // The share database is a cache of smb.conf that records the file's time: rebuilt when stale.
    {"tmp/.db.kivoshare.3827", Kind::kCache},
};

Kind KindOf(const std::string& path) {
  auto it = kKinds.find(path);
  return it == kKinds.end() ? Kind::kReplaced : it->second;
}

Snapshot Take(const std::string& dir) {
  Snapshot snap;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_directory() && it->path().filename() == ".board") {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && !it->is_symlink())
      snap[fs::relative(it->path(), dir).string()] = ReadFile(it->path());
  }
  return snap;
}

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

// The update log's lines without their time stamps (a whole program's run stamps real time).
std::string Unstamped(const std::string& text) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    std::string line = text.substr(at, end - at);
    size_t tab = line.find('\t');
    out += tab == std::string::npos ? line : line.substr(tab + 1);
    at = end;
  }
  return out;
}

// A file that a whole program changes in several steps may stop after any step, in a state of
// its own: then it must end with a whole line and still hold every line that both the old and
// the new file hold (a cut-off or emptied file loses some).
bool WholeStep(const std::string& content, const std::string& old, const std::string& clean) {
  if (!content.empty() && content.back() != '\n') return false;
  auto lines = [](const std::string& text) {
    std::multiset<std::string> out;
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\n', at);
      end = end == std::string::npos ? text.size() : end + 1;
      out.insert(text.substr(at, end - at));
      at = end;
    }
    return out;
  };
  const auto now = lines(content), before = lines(old), after = lines(clean);
  for (const auto& line : before)
    if (after.count(line) && !now.count(line)) return false;
  return true;
}

// Empty when `content` keeps the promise of its kind of file, else what is wrong.
std::string Judge(const std::string& path, const std::string* old, const std::string* clean,
                  const std::string& content, bool steps) {
  bool is_old = old && *old == content;
  bool is_new = clean && *clean == content;
  switch (KindOf(path)) {
    case Kind::kCache:
      return "";
    case Kind::kInPlace:
      if (is_old || is_new || (!old && content.empty())) return "";
      return "progress neither old nor new";
    case Kind::kAppended: {
      std::string was = old ? Unstamped(*old) : "", now = Unstamped(content);
      std::string full = clean ? Unstamped(*clean) : "";
      if (now.compare(0, was.size(), was) != 0) return "earlier log lines changed";
      std::string added = now.substr(was.size());
      if (!added.empty() && added.back() != '\n') return "half line appended";
      if (full.compare(was.size(), added.size(), added) != 0) return "appended lines differ";
      return "";
    }
    case Kind::kReplaced:
      if (is_old || is_new) return "";
      if (steps && old && clean && WholeStep(content, *old, *clean)) return "";
      return !old && !clean ? "left behind" : "half-written";
  }
  return "";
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
  const Fault faults[] = {{"open", EACCES}, {"write", ENOSPC}, {"fsync", EIO},
                          {"rename", EIO},  {"mkstemp", ENOSPC}, {"chown", EACCES}};
  std::map<std::string, long> injected;
  for (const Fault& f : faults) {
    for (long nth = 1; nth < 400; nth += s.whole_program ? 4 : 1) {
      Outcome run = RunOnce(s, f.call, nth, f.error);
      if (!run.injected) break;  // past the writer's last call of this kind
      ++injected[f.call];
      for (const auto& [path, content] : run.after) {
        auto before = run.before.find(path);
        auto after = clean.after.find(path);
        std::string wrong = Judge(path, before == run.before.end() ? nullptr : &before->second,
                                  after == clean.after.end() ? nullptr : &after->second, content,
                                  s.whole_program);
        EXPECT_EQ(wrong, "") << f.call << " #" << nth << ": " << path << " holds:\n" << content;
      }
      for (const auto& [path, content] : run.before)
        EXPECT_TRUE(run.after.count(path) || !clean.after.count(path))
            << f.call << " #" << nth << ": " << path << " lost";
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
