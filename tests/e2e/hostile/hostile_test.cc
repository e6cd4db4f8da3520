// Every value that reaches a shell command line or a path, made hostile: quotes, blanks, ';', '|',
// $(...), backticks, newlines, "../" and over-long text. Each value is tried with each payload on
// a sandbox appliance, with the program run unprivileged as the boot scripts and the web
// installer run it. An injected command would create a file named "pwned" (in the sandbox, where
// the commands run, or in a folder outside it); a path that escapes would change that outside
// folder. Neither may happen, and the program must not crash.
#include <gtest/gtest.h>

#include <csignal>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "appliance/builder.h"
#include "testsupport/run.h"
#include "testsupport/sandbox.h"

namespace fs = std::filesystem;

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

// Maps every path under `dir` to its contents if it is a regular file, or to "<dir>" for anything
// else. ExpectHarmless compares two of these maps, so any added, removed or rewritten entry in the
// outside folder shows up as a difference.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    out[e.path().string()] = e.is_regular_file() ? ReadFile(e.path()) : "<dir>";
  return out;
}

// Looks for an entry named "pwned" anywhere under `dir`. Folders it cannot read are skipped. Any
// other iteration error ends the walk with false rather than throwing, so a tree the run left
// unreadable does not abort the test.
bool Pwned(const std::string& dir) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (it->path().filename() == "pwned") return true;
  }
  return false;
}

// One sandbox appliance, a folder beside it that nothing may touch, and the run.
class Box {
 public:
  // `package` is false only for the boot mode, which runs the updater without a package copy of
  // it. Every image is 8192 bytes.
  explicit Box(bool package) {
    appliance::Options o;
    o.zimage_bytes = o.rd_bytes = o.hda1_bytes = 8192;
    if (package) o.updater_binary = testsupport::Program("updater");
    EXPECT_EQ(appliance::Build(root_.path(), o), "");
    package_ = appliance::PackageDir(root_.path(), o);
    // What the boot stages convert: settings, shares, backup tasks and scheduled tasks of a build
    // older than every migration row.
    Put("/etc/kivoinfo.conf",
        "unique=\"kivo_powerpc_ds410j\"\ntimezone=\"Taipei\"\nrun_ntpdate=\"yes\"\ncifs_recycle_bin_enabled=\"yes\"\n"
        "usb_disk_warning_percent=\"5\"\n");
    Put("/usr/share/zoneinfo/Timezone/Taipei", "TZif2 Taipei\n");
    Put("/usr/share/zoneinfo/Timezone/tzlist", "Taipei=CST-8\n");
    Put("/etc/ntp.conf", "server a.example\n");
    Put("/usr/kivo/etc/smb.conf", "[global]\n\tworkgroup=WORKGROUP\n[photo]\n\tpath=/volume1/photo\n");
    Put("/etc/kivolocalbkp.conf", "[daily]\n\tbkp_shares=\"photo\"\n");
    // The build number the boot cases pass with -p, together with the settings planted above.
    Put("/tmp/VERSION.old", "buildnumber=\"2100\"\n");
    // Gives the outside folder a known file, so the before-and-after snapshots have something to
    // differ on.
    WriteFile(outside_ / "keep", "outside\n");
  }

  std::string Path(const std::string& p) const { return root_.path() + p; }
  void Put(const std::string& p, const std::string& text) const { WriteFile(Path(p), text); }
  std::string Get(const std::string& p) const { return ReadFile(Path(p)); }
  const std::string& Package() const { return package_; }
  const std::string& Outside() const { return outside_.path(); }

  // Ownership goes to nobody before every run. The outside snapshot is retaken here, so
  // ExpectHarmless judges only this run.
  testsupport::RunResult Run(const std::string& program, const std::vector<std::string>& args, const std::string& cwd) {
    testsupport::GiveToNobody(root_.path());
    testsupport::GiveToNobody(outside_.path());
    outside_before_ = Snapshot(outside_.path());
    // `exec -a` starts the real updater from UPDATER_PROGRAM but hands it `program` as argv[0]. A
    // hostile package path can therefore reach the updater without a binary existing at that path.
    std::vector<std::string> argv{"/bin/bash", "-c", "exec -a \"$0\" \"$UPDATER_PROGRAM\" \"$@\"", program};
    argv.insert(argv.end(), args.begin(), args.end());
    testsupport::RunOptions o;
    o.cwd = cwd;
    o.env = {{"UPDATER_ROOT", root_.path()}, {"UPDATER_LOG", Path("/.log")},
             {"UPDATER_PROGRAM", testsupport::Program("updater")}, {"TZ", "UTC"}};
    return testsupport::Run(argv, o);
  }

  // A death by signal shows as 128 plus the signal number, as in the other e2e tests.
  void ExpectHarmless(const testsupport::RunResult& r) {
    for (int signal : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGKILL})
      EXPECT_NE(r.exit_code, 128 + signal) << "killed by a signal: " << r.output;
    EXPECT_EQ(r.output.find("Sanitizer"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("runtime error"), std::string::npos) << r.output;
    EXPECT_FALSE(Pwned(root_.path())) << "an injected command ran";
    EXPECT_FALSE(Pwned(outside_.path())) << "an injected command ran";
    EXPECT_EQ(Snapshot(outside_.path()), outside_before_) << "a path escaped the sandbox";
  }

 private:
  testsupport::TempDir root_;
  testsupport::TempDir outside_;
  std::string package_;
  std::map<std::string, std::string> outside_before_;
};

// The payloads, each appended to an ordinary value. `outside` is the folder beside the sandbox.
std::vector<std::pair<std::string, std::string>> Payloads(const std::string& outside) {
  return {
      {"semicolon", ";touch pwned;"},
      {"pipe", "|touch pwned"},
      {"subshell", "$(touch pwned)"},
      {"backticks", "`touch pwned`"},
      {"single quote", "';touch pwned;'"},
      {"double quote", "\";touch pwned;\""},
      {"blank and ampersand", " x && touch pwned"},
      {"newline", "\ntouch pwned\n"},
      {"absolute outside", ";touch " + outside + "/pwned;"},
      {"dot-dot", "/../../../../../../../../../../.." + outside + "/x"},
      {"over-long", std::string(5000, 'A')},
  };
}

// kUpdate runs from the package folder. kDisk has a package but runs from the sandbox root, as
// kBoot does. kBoot alone builds no updater into the package.
enum class Mode { kBoot, kUpdate, kDisk };

struct Case {
  const char* name;
  Mode mode;
  // Puts the hostile value where it belongs and returns the arguments of the run.
  std::function<std::vector<std::string>(Box&, const std::string& value)> prepare;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The arguments shared by the boot cases: the last boot stage with the version file planted by
// Box.
std::vector<std::string> Boot(Box& box) { return {"-c", "before_service_start", "-p", box.Path("/tmp/VERSION.old")}; }

// Replaces only the first occurrence of `from`. If `from` is absent, find returns npos and
// std::string::replace throws out_of_range, so every caller's `from` must be in the planted text.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

class Hostile : public ::testing::TestWithParam<Case> {};

TEST_P(Hostile, NoCommandDoesMoreThanItsJobAndNoPathLeavesTheSandbox) {
  const Case& c = GetParam();
  // Only the count is needed here. The payloads are rebuilt for each Box, because "absolute
  // outside" and "dot-dot" embed that box's own outside path.
  const size_t count = Payloads("").size();
  for (size_t i = 0; i < count; ++i) {
    // A new appliance for each payload, so a file one payload wrote cannot be seen while checking
    // the next.
    Box box(c.mode != Mode::kBoot);
    const auto [what, value] = Payloads(box.Outside())[i];
    SCOPED_TRACE(what);
    std::vector<std::string> args = c.prepare(box, value);
    std::string program = box.Package() + "/updater";
    std::string cwd = c.mode == Mode::kUpdate ? box.Package() : box.Path("/");
    // "@program" followed by a folder is how ProgramPath reports the renamed package. Both entries
    // are stripped before the run.
    if (!args.empty() && args[0] == "@program") {  // the case moved the package folder
      program = args[1] + "/updater";
      cwd = args[1];
      args.erase(args.begin(), args.begin() + 2);
    }
    testsupport::RunResult r = box.Run(program, args, cwd);
    box.ExpectHarmless(r);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Values, Hostile,
    ::testing::Values(
        // The system update finds its package through the path it was started by.
        Case{"ProgramPath", Mode::kUpdate,
             [](Box& box, const std::string& v) {
               // At most 200 characters of the value are appended; the over-long payload alone is
               // 5000. If the rename fails, for instance because the value contains a '/' and
               // names a folder that does not exist, the case returns no arguments and runs the
               // package from where it was.
               std::string moved = box.Package() + v.substr(0, 200);
               std::error_code ec;
               fs::rename(box.Package(), moved, ec);
               if (ec) return std::vector<std::string>{};
               return std::vector<std::string>{"@program", moved};
             }},
        Case{"UpdateVolume", Mode::kUpdate,
             [](Box&, const std::string& v) { return std::vector<std::string>{"-v", "/volume1" + v}; }},
        Case{"SkipVolume", Mode::kUpdate,
             [](Box&, const std::string& v) { return std::vector<std::string>{"-r", "/volume1" + v}; }},
        Case{"DiskCheckFolder", Mode::kDisk,
             [](Box& box, const std::string& v) {
               // The disk-check folder gets the whole value, over-long text included.
               return std::vector<std::string>{"-d", box.Package() + v};
             }},
        Case{"VersionFile", Mode::kBoot,
             [](Box& box, const std::string& v) {
               // Only the first 60 characters are used. Folders named by a '/' inside the value
               // are created first, and their errors are ignored, so the version file exists at
               // the odd path whenever it can.
               std::string path = box.Path("/tmp/VERSION" + v.substr(0, 60));
               std::error_code ec;
               fs::create_directories(fs::path(path).parent_path(), ec);
               WriteFile(path, "buildnumber=\"2100\"\n");
               return std::vector<std::string>{"-c", "before_service_start", "-p", path};
             }},
        Case{"StageWord", Mode::kBoot,
             [](Box& box, const std::string& v) {
               // The hostile text is glued onto the stage word itself, so the updater sees an
               // unknown stage rather than a hostile file.
               return std::vector<std::string>{"-c", "before_service_start" + v, "-p", box.Path("/tmp/VERSION.old")};
             }},
        Case{"TimeZone", Mode::kBoot,
             [](Box& box, const std::string& v) {
               // The first "Taipei" in the planted settings is the timezone value. The zoneinfo
               // files stay under the plain name, so the hostile name matches none of them.
               box.Put("/etc/kivoinfo.conf", Replace(box.Get("/etc/kivoinfo.conf"), "Taipei", "Taipei" + v));
               return Boot(box);
             }},
        Case{"ShareName", Mode::kBoot,
             [](Box& box, const std::string& v) {
               // The share name is changed in both files that refer to it, so the section header
               // and the backup task name the same hostile share.
               box.Put("/usr/kivo/etc/smb.conf", Replace(box.Get("/usr/kivo/etc/smb.conf"), "[photo]", "[photo" + v + "]"));
               box.Put("/etc/kivolocalbkp.conf", "[daily]\n\tbkp_shares=\"photo" + v + "\"\n");
               return Boot(box);
             }},
        Case{"SharePath", Mode::kBoot,
             [](Box& box, const std::string& v) {
               // Only the share's path changes; the share keeps its ordinary name.
               box.Put("/usr/kivo/etc/smb.conf", Replace(box.Get("/usr/kivo/etc/smb.conf"), "/volume1/photo", "/volume1/photo" + v));
               return Boot(box);
             }},
        Case{"BackupSectionName", Mode::kBoot,
             [](Box& box, const std::string& v) {
               box.Put("/etc/kivolocalbkp.conf", "[daily" + v + "]\n\tbkp_shares=\"photo\"\n");
               return Boot(box);
             }},
        Case{"TaskName", Mode::kBoot,
             [](Box& box, const std::string& v) {
               // The same task text goes to both locations, so whichever copy the boot stage reads
               // carries the hostile name.
               std::string task = "[1]\nid=1\nname=\"Task" + v + "\"\nrun hour=2\nrun min=30\napp=app\napp name=appname\n"
                                  "action=act\ncmd=ZWNobyBoaQ==\nstate=enabled\ntype=daily\n";
               box.Put("/usr/kivo/etc/scheduled_tasks", task);
               box.Put("/tmp/scheduled_tasks", task);
               return Boot(box);
             }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
