// `updater -c before_service_start -p VERSION` run as the boot scripts run it (unprivileged, on a
// sandbox it owns) over the schedules an old build left: what the scheduled-task conversion
// makes of them, and that a boot of the new build changes nothing more.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "testsupport/run.h"
#include "testsupport/sandbox.h"

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

// A crontab header and a line that the conversion leaves alone; the expected crontab begins with
// it verbatim.
constexpr char kForeign[] =
    "MAILTO=\"\"\n"
    "#minute\thour\tmday\tmonth\twday\twho\tcommand\n"
    "0\t3\t*\t*\t*\troot\t/usr/kivo/bin/kivoupgrade --check\n";

class SchedBoot : public testing::Test {
 protected:
  std::string Path(const std::string& p) const { return box_.path() + p; }
  void Put(const std::string& p, const std::string& text) const { WriteFile(Path(p), text); }
  std::string Get(const std::string& p) const { return ReadFile(Path(p)); }

  // Lays out what an old build left: two smart-test schedules, two local backups (only "daily" has
  // a crontab line) and a crontab of mode 0640 mixing foreign, smart, backup, poweroff and
  // auto-update lines.
  void SetUp() override {
    for (const char* d : {"/tmp", "/var/log", "/var/run", "/usr/kivo/etc"}) testsupport::MakeDirs(Path(d));
    Put("/etc.defaults/kivoinfo.conf",
        "unique=\"kivo_powerpc_ds410j\"\ninternalportcfg=\"0xf\"\nusbportcfg=\"0x30000\"\n");
    Put("/etc/kivoinfo.conf", "hostname=\"KivoStation\"\n");
    Put("/usr/kivo/etc/smarttasks.info", "sda\tquick\t7f\t3:30\nsdb\textend\t41\t23:05\n");
    Put("/etc/kivolocalbkp.conf", "[daily]\n\tdest=\"/volume1/backup\"\n[weekly]\n\tdest=\"/volume1/backup\"\n");
    Put("/etc/crontab", std::string(kForeign) +
                            "30\t3\t*\t*\t*\troot\t/usr/kivo/bin/smartctl -t short /dev/sda\n"
                            "0\t2\t*\t*\t1,3,5\troot\t/usr/kivo/bin/kivolocalbkp -a \"daily\"\n"
                            "0\t23\t*\t*\t1,2,3,4,5\troot\t/sbin/poweroff\n"
                            "0\t4\t*\t*\t0\troot\t/usr/kivo/bin/autoupdate.php\n");
    chmod(Path("/etc/crontab").c_str(), 0640);
    // Two version files: booting with the older build number triggers the conversion, booting with
    // the newer one must change nothing.
    Put("/tmp/VERSION.before", "buildnumber=\"3100\"\n");
    Put("/tmp/VERSION.now", "buildnumber=\"3828\"\n");
  }

  // Hands the whole sandbox to nobody so the updater runs unprivileged on files it owns, as the
  // boot scripts run it; TZ is fixed so schedule times do not shift with the host.
  testsupport::RunResult Boot(const std::string& version) {
    testsupport::GiveToNobody(box_.path());
    testsupport::RunOptions options;
    options.env = {{"UPDATER_ROOT", box_.path()}, {"UPDATER_LOG", Path("/var/log/steps.log")}, {"TZ", "UTC"}};
    return testsupport::Run({testsupport::Program("updater"), "-c", "before_service_start", "-p", version}, options);
  }

  testsupport::TempDir box_;
};

TEST_F(SchedBoot, OldSchedulesBecomeTasksAndNewCommands) {
  auto run = Boot("/tmp/VERSION.before");
  // Only a start failure (127, command not found) stops the test; the outcome is judged by the
  // files, not the exit status.
  ASSERT_NE(run.exit_code, 127) << run.output;

  // The smartctl and backup lines become task runs with ids 1 to 3; the sdb entry (41, 23:05)
  // shows up as id 2 at 23:05 on weekdays 0 and 6; the poweroff and auto-update commands are
  // replaced.
  EXPECT_EQ(Get("/etc/crontab"),
            std::string(kForeign) +
                "0\t23\t*\t*\t1,2,3,4,5\troot\t/usr/kivo/bin/kivo_poweroff_feasible_check\n"
                "30\t3\t*\t*\t*\troot\t/tmp/kivoschedtask --run id=1\n"
                "5\t23\t*\t*\t0,6\troot\t/tmp/kivoschedtask --run id=2\n"
                "0\t2\t*\t*\t1,3,5\troot\t/tmp/kivoschedtask --run id=3\n"
                "0\t4\t*\t*\t0\troot\t/usr/kivo/sbin/kivoupgrade --fetch-all\n")
      << ReadFile(Path("/var/log/steps.log"));
  struct stat st {};
  stat(Path("/etc/crontab").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0644u);  // the single-schedule edits leave 0644

  EXPECT_FALSE(testsupport::FileExists(Path("/usr/kivo/etc/smarttasks.info")));
  const std::string tasks = Get("/usr/kivo/etc/scheduled_tasks");
  // The task list is also left in /tmp with the same content.
  EXPECT_EQ(tasks, Get("/tmp/scheduled_tasks"));
  for (const char* text : {"[1]", "name=\"Test on disk 1\"", "[2]", "week=\"1000001\"", "[3]",
                           "name=\"daily\"", "app=\"KIVO.VRT.BackupApp.LocalBackup\""})
    EXPECT_NE(tasks.find(text), std::string::npos) << text;
  const std::string backups = Get("/etc/kivolocalbkp.conf");
  EXPECT_NE(backups.find("[daily]\n\tdest=\"/volume1/backup\"\n\tschedule_id=\"3\"\n"), std::string::npos)
      << backups;
  // "weekly" had no crontab line, so it gets schedule_id -1.
  EXPECT_NE(backups.find("[weekly]\n\tdest=\"/volume1/backup\"\n\tschedule_id=\"-1\"\n"), std::string::npos)
      << backups;

  // The next boot of the new build leaves every schedule as it is.
  const std::string crontab = Get("/etc/crontab");
  // Its exit status is ignored; only the unchanged crontab and task list count.
  Boot("/tmp/VERSION.now");
  EXPECT_EQ(Get("/etc/crontab"), crontab);
  EXPECT_EQ(Get("/usr/kivo/etc/scheduled_tasks"), tasks);
}

}  // namespace
