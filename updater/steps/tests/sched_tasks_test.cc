// Scheduled-task conversion steps on a sandbox appliance.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "backends/backend_kivoschedule.h"
#include "platform/clock.h"
#include "steps/sched_tasks.h"
#include "testsupport/sandbox.h"

namespace {

// A crontab line none of the steps converts; each test that checks the crontab expects it first
// and unchanged.
constexpr char kForeign[] = "0\t4\t*\t*\t*\troot\t/usr/bin/logrotate\n";

// Gives every test a sandbox with a fixed clock, UTC time, a defaults kivoinfo.conf, and a crontab
// holding only kForeign, plus a log capture.
class SchedSteps : public ::testing::Test {
 protected:
  void SetUp() override {
    // Pinning the time zone and clock keeps the day and time fields the steps derive the same on
    // every machine.
    setenv("TZ", "UTC0", 1);
    platform::SetClock(1741000000);  // a Monday
    testsupport::MakeDirs(root_.Path("/tmp"));
    testsupport::MakeDirs(root_.Path("/usr/kivo/etc"));
    root_.Write("/etc.defaults/kivoinfo.conf",
                "usbportcfg=\"0x0\"\ninternalportcfg=\"0xf\"\nesataportcfg=\"0x10\"\n");
    root_.Write("/etc/crontab", kForeign);
  }
  // Clears the fixed clock so it does not stay pinned once the test ends.
  void TearDown() override { platform::ClearClock(); }

  // The stored task of an id (the test fails when it is missing).
  KIVO_SCHED_TASK Task(long id) {
    KIVO_SCHED_TASK t{};
    // kivoschedule_get_by_id gives 1 when a task with that id is stored.
    EXPECT_EQ(kivoschedule_get_by_id(id, &t), 1) << id;
    return t;
  }

  testsupport::SandboxRoot root_;
  testsupport::LogCapture log_;
};

TEST_F(SchedSteps, DiskTestsBecomeTasksAndTheFileGoes) {
  // The lines with hour 24, minute 60 and hour -1 are rejected one by one; sda at 3:30 with 7f
  // becomes task 1, sdb at 23:05 with 41 becomes task 2, and the name holding ";reboot" is not
  // taken, so ids are handed out only to accepted lines, in file order.
  root_.Write("/usr/kivo/etc/smarttasks.info",
              "sdc\tquick\t7f\t24:00\n"
              "sdc\tquick\t7f\t3:60\n"
              "sdc\tquick\t7f\t-1:00\n"
              "sda\tquick\t7f\t3:30\n"
              "sdb\textend\t41\t23:05\n"
              "sda;reboot\tquick\t7f\t1:00\n");
  root_.Write("/etc/crontab",
              std::string(kForeign) + "30\t3\t*\t*\t*\troot\t/usr/kivo/bin/smartctl -t short\n");
  ASSERT_EQ(UpdateSmartTasks(), 0);
  EXPECT_FALSE(root_.Exists("/usr/kivo/etc/smarttasks.info"));
  // Times crontab cannot hold are left out one by one; the tests after them are converted.
  EXPECT_TRUE(log_.Contains("Disk test [sdc] [quick] is not converted: time 24:00 out of range"));
  EXPECT_TRUE(log_.Contains("Disk test [sdc] [quick] is not converted: time 3:60 out of range"));
  EXPECT_TRUE(log_.Contains("Disk test [sdc] [quick] is not converted: time -1:00 out of range"));

  KIVO_SCHED_TASK quick = Task(1);
  EXPECT_STREQ(quick.name, "Test on disk 1");
  EXPECT_EQ(quick.type, KIVO_SCHED_TYPE_DAILY);
  EXPECT_STREQ(quick.week, "1111111");
  // Packs hour and minute into one number: 3:30 gives 3*100+30 = 330.
  EXPECT_EQ(quick.runHour * 100 + quick.runMin, 330u);
  EXPECT_STREQ(quick.cmd, "/usr/kivo/bin/kivo_smart_test --type=quick --disk=sel sda");
  EXPECT_STREQ(quick.action, "\"#smart:smart_desc_quick_sel#\"");
  EXPECT_STREQ(quick.appArgs,
               "{\"selected_disks\":\"sda\",\"test_range\":\"sel\",\"test_style\":\"quick\"}");

  KIVO_SCHED_TASK extend = Task(2);
  EXPECT_STREQ(extend.name, "Test on disk 2");
  EXPECT_EQ(extend.type, KIVO_SCHED_TYPE_WEEKLY);
  // Day mask 41 marks only the first and last days, here Sunday and Saturday, which the crontab
  // line writes as 0,6.
  EXPECT_STREQ(extend.week, "1000001");
  EXPECT_STREQ(extend.action, "\"#smart:smart_desc_extend_sel#\"");

  KIVO_SCHED_TASK none{};
  EXPECT_EQ(kivoschedule_get_by_id(3, &none), 0);  // the line with a shell word is not taken
  // The smartctl line is replaced by the runner for task 1, and task 2 gets its own new line.
  EXPECT_EQ(root_.Read("/etc/crontab"),
            std::string(kForeign) + "30\t3\t*\t*\t*\troot\t/tmp/kivoschedtask --run id=1\n"
                                    "5\t23\t*\t*\t0,6\troot\t/tmp/kivoschedtask --run id=2\n");
  EXPECT_EQ(UpdateSmartTasks(), 0);  // a second run finds nothing to do
}

TEST_F(SchedSteps, PoweroffLineRunsTheFeasibilityCheck) {
  root_.Write("/etc/crontab",
              std::string(kForeign) + "0\t23\t*\t*\t1,2,3,4,5\troot\t/sbin/poweroff\n");
  ASSERT_EQ(UpdatePoweroffTask(), 0);
  EXPECT_EQ(root_.Read("/etc/crontab"),
            std::string(kForeign) +
                "0\t23\t*\t*\t1,2,3,4,5\troot\t/usr/kivo/bin/kivo_poweroff_feasible_check\n");
  ASSERT_EQ(UpdatePoweroffTask(), 0);
  EXPECT_EQ(root_.Read("/etc/crontab").find("/sbin/poweroff"), std::string::npos);
}

TEST_F(SchedSteps, BackupTasksWithAndWithoutCrontabLines) {
  // The [nocron] section has no crontab line and the third name holds shell syntax, so the test
  // covers a converted task, a section with no schedule, and quoting.
  root_.Write("/etc/kivolocalbkp.conf",
              "[daily]\n\tdest=\"usb1\"\n[nocron]\n\tdest=\"usb2\"\n[x$(id)]\n\tdest=\"usb3\"\n");
  root_.Write("/etc/crontab",
              std::string(kForeign) +
                  "0\t2-8/3\t*\t*\t1,3\troot\t/usr/kivo/bin/kivolocalbkp -a \"daily\"\n"
                  "15\t1\t*\t*\t*\troot\t/usr/kivo/bin/kivolocalbkp -a \"x$(id)\"\n");
  ASSERT_EQ(UpdateBackupTasks(), 0);

  KIVO_SCHED_TASK daily = Task(1);
  EXPECT_STREQ(daily.name, "daily");
  EXPECT_STREQ(daily.cmd, "/usr/kivo/bin/kivolocalbkp -a \"daily\"");
  EXPECT_STREQ(daily.app, "KIVO.VRT.BackupApp.LocalBackup");
  EXPECT_STREQ(daily.action, "#tree:leaf_usbbkp#");
  EXPECT_EQ(daily.type, KIVO_SCHED_TYPE_WEEKLY);
  // Days 1,3 set positions 1 and 3 of the week string, counting Sunday as position 0.
  EXPECT_STREQ(daily.week, "0101000");
  // The hour field 2-8/3 splits into start 2, step 3 and last hour 8, which the new crontab line
  // lists as 2,5,8.
  EXPECT_EQ(daily.runHour, 2u);
  EXPECT_EQ(daily.repeatHour, 3u);
  EXPECT_EQ(daily.lastWorkHour, 8u);
  // The name the shell would expand is handed over as one literal word.
  EXPECT_STREQ(Task(2).cmd, "/usr/kivo/bin/kivolocalbkp -a 'x$(id)'");

  std::string conf = root_.Read("/etc/kivolocalbkp.conf");
  EXPECT_NE(conf.find("[daily]\n\tdest=\"usb1\"\n\tschedule_id=\"1\"\n"), std::string::npos)
      << conf;
  // A section with no crontab line is marked with schedule_id -1 instead of being given a task.
  EXPECT_NE(conf.find("\tschedule_id=\"-1\"\n"), std::string::npos) << conf;
  EXPECT_EQ(root_.Read("/etc/crontab"),
            std::string(kForeign) + "0\t2,5,8\t*\t*\t1,3\troot\t/tmp/kivoschedtask --run id=1\n"
                                    "15\t1\t*\t*\t0,1,2,3,4,5,6\troot\t/tmp/kivoschedtask --run id=2\n");
}

TEST_F(SchedSteps, BackupCommandsFollowTheNewPattern) {
  // Only the section with schedule_id 1 matches a stored task; the -1 section is skipped.
  root_.Write("/etc/kivonetbkps3.conf", "[s3]\n\tschedule_id=\"1\"\n[gone]\n\tschedule_id=\"-1\"\n");
  root_.Write("/tmp/scheduled_tasks",
              "[1]\nid=1\nname=s3\nrun hour=1\nrun min=0\napp=a\napp name=b\naction=c\n"
              "cmd=b2xk\nstate=enabled\ntype=daily\ncan run task same time=0\n");
  ASSERT_EQ(UpdateBackupSchedCommands(), 0);
  KIVO_SCHED_TASK s3 = Task(1);
  // The old encoded cmd is replaced by the new command with the section name in double quotes, and
  // the same-time flag goes from 0 to 1.
  EXPECT_STREQ(s3.cmd, "/usr/kivo/bin/kivonetbkps3 --s3add \"s3\"");
  EXPECT_EQ(s3.canRunTaskSameTime, 1);
}

TEST_F(SchedSteps, AutoUpdateLineRunsTheUpgradeTool) {
  root_.Write("/etc/crontab",
              std::string(kForeign) + "0\t4\t*\t*\t0\troot\t/usr/kivo/bin/autoupdate.php\n");
  ASSERT_EQ(UpdateAutoUpdateSched(), 0);
  EXPECT_EQ(root_.Read("/etc/crontab"),
            std::string(kForeign) + "0\t4\t*\t*\t0\troot\t/usr/kivo/sbin/kivoupgrade --fetch-all\n");
  // A second run, with nothing left to convert, still returns 0.
  ASSERT_EQ(UpdateAutoUpdateSched(), 0);
}

}  // namespace
