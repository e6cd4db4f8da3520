// Crontab lines of tasks, the task-line rewrite and single schedules.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "backend.h"
#include "backends/backend_kivoschedule.h"
#include "corelib/nlibc_err.h"
#include "kivocrontab.h"
#include "kivoschedsetter.h"
#include "sched_fixture.h"

namespace {

// In week, character i is cron weekday i, with 0 for Sunday: "0111110" gives 1,2,3,4,5.
struct LineCase {
  const char* name;
  int type;
  const char* week;
  unsigned long hour, minute, repeat, last, month, day;
  const char* expected;  // empty: refused with 0x0D00
};

class CronLine : public ::testing::TestWithParam<LineCase> {};

// Each line has seven tab-separated fields: minute, hour, day, month, weekday, user root, and the
// run command for the task's id (5 here).
TEST_P(CronLine, FromTask) {
  const LineCase& c = GetParam();
  KIVO_SCHED_TASK task{};
  task.id = 5;
  task.type = c.type;
  strcpy(task.week, c.week);
  task.runHour = c.hour;
  task.runMin = c.minute;
  task.repeatHour = c.repeat;
  task.lastWorkHour = c.last;
  task.startMonth = c.month;
  task.startDay = c.day;
  char line[8192];
  int rc = kivoschedule_to_cronline(&task, line, sizeof line);
  if (*c.expected) {
    ASSERT_EQ(rc, 0);
    EXPECT_STREQ(line, c.expected);
  } else {
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(NLIBCErrGet(), 0x0D00);
  }
}

// Daily and weekly tasks leave the day and month as "*". Daily leaves the weekday as "*", and
// weekly lists its days. A repeat is expanded into explicit hours: run hour 6, repeat 3 and last
// 18 give 6,9,12,15,18, while a last hour of 4, before the run hour, leaves only 6. Monthly fills
// the day field, and yearly fills both day and month, for example 29 and 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, CronLine,
    ::testing::Values(
        LineCase{"WeeklyWorkdays", KIVO_SCHED_TYPE_WEEKLY, "0111110", 2, 30, 0, 0, 1, 1,
                 "30\t2\t*\t*\t1,2,3,4,5\troot\t/tmp/kivoschedtask --run id=5"},
        LineCase{"DailyRepeat", KIVO_SCHED_TYPE_DAILY, "1111111", 6, 0, 3, 18, 1, 1,
                 "0\t6,9,12,15,18\t*\t*\t*\troot\t/tmp/kivoschedtask --run id=5"},
        LineCase{"RepeatWithLastHourBeforeRunHour", KIVO_SCHED_TYPE_DAILY, "1111111", 6, 0, 3,
                 4, 1, 1, "0\t6\t*\t*\t*\troot\t/tmp/kivoschedtask --run id=5"},
        LineCase{"Monthly", KIVO_SCHED_TYPE_MONTHLY, "1111111", 1, 5, 0, 0, 7, 31,
                 "5\t1\t31\t*\t*\troot\t/tmp/kivoschedtask --run id=5"},
        LineCase{"Yearly", KIVO_SCHED_TYPE_YEARLY, "1111111", 1, 5, 0, 0, 2, 29,
                 "5\t1\t29\t2\t*\troot\t/tmp/kivoschedtask --run id=5"},
        // A weekly task without weekdays would leave an empty field and shift the user and
        // command fields: it gets no line.
        LineCase{"WeeklyWithoutWeekdays", KIVO_SCHED_TYPE_WEEKLY, "0000000", 2, 30, 0, 0, 1, 1,
                 ""},
        LineCase{"MinuteOutOfRange", KIVO_SCHED_TYPE_DAILY, "1111111", 2, 60, 0, 0, 1, 1, ""},
        LineCase{"HourOutOfRange", KIVO_SCHED_TYPE_DAILY, "1111111", 24, 0, 0, 0, 1, 1, ""},
        LineCase{"MonthOutOfRange", KIVO_SCHED_TYPE_YEARLY, "1111111", 2, 0, 0, 0, 13, 1, ""}),
    [](const auto& info) { return std::string(info.param.name); });

using CrontabSync = SchedSandbox;

// The run minute stays at its default of 0, so an enabled task's line starts "0\t3". The caller
// frees the task.
PKIVO_SCHED_TASK NewTask(const char* name, bool enabled) {
  PKIVO_SCHED_TASK t = KIVOSchedTaskAlloc();
  KIVOSchedTaskSetName(t, name);
  KIVOSchedTaskSetEnabled(t, enabled ? 1 : 0);
  KIVOSchedTaskSetRunHour(t, 3);
  KIVOSchedTaskSetCmd(t, "echo ok");
  return t;
}

TEST_F(CrontabSync, TaskLinesFollowTheTasksAndForeignLinesStay) {
  // The line whose command mentions /tmp/kivoschedtask, even though it is not the first word,
  // counts as a task line and disappears on the first save. The last line, which has no final
  // newline, gains one.
  root_.Write("/etc/crontab", std::string(kForeign) +
                                  "#comment\n"
                                  "1\t1\t*\t*\t*\troot\t/usr/bin/x /tmp/kivoschedtask y\n"
                                  "0\t5\t*\t*\t*\troot\t/usr/bin/last-without-newline");
  chmod(root_.Path("/etc/crontab").c_str(), 0600);

  PKIVO_SCHED_TASK off = NewTask("off", false);
  ASSERT_EQ(KIVOSchedTaskSave(off), 0);
  // The disabled task gets no line, and foreign lines and comments keep their order.
  EXPECT_EQ(Crontab(), std::string(kForeign) +
                           "#comment\n"
                           "0\t5\t*\t*\t*\troot\t/usr/bin/last-without-newline\n");
  PKIVO_SCHED_TASK on = NewTask("on", true);
  ASSERT_EQ(KIVOSchedTaskSave(on), 0);
  EXPECT_EQ(on->id, 2);
  KIVOSchedTaskSetEnabled(off, 1);
  ASSERT_EQ(KIVOSchedTaskSave(off), 0);
  // Task lines follow the foreign lines in id order, and the rewrite keeps the file's 0600 mode.
  EXPECT_EQ(Crontab(), std::string(kForeign) +
                           "#comment\n"
                           "0\t5\t*\t*\t*\troot\t/usr/bin/last-without-newline\n"
                           "0\t3\t*\t*\t*\troot\t/tmp/kivoschedtask --run id=1\n"
                           "0\t3\t*\t*\t*\troot\t/tmp/kivoschedtask --run id=2\n");
  struct stat st {};
  stat(root_.Path("/etc/crontab").c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  PKIVO_SCHED_BACKEND backend = KIVOSchedBackendGet(KIVO_SCHED_BACKEND_KIVOSCHEDULE);
  ASSERT_NE(backend, nullptr);
  // remove gives 1 when it took a task line away and 0 when none was left.
  EXPECT_EQ(backend->remove(1), 1);
  EXPECT_EQ(backend->remove(1), 0);
  EXPECT_EQ(Crontab().find("id=1"), std::string::npos);
  EXPECT_NE(Crontab().find("id=2"), std::string::npos);
  KIVOSchedTaskFree(off);
  KIVOSchedTaskFree(on);
}

TEST_F(CrontabSync, OutOfRangeScheduleIsRefusedBeforeAnythingIsWritten) {
  PKIVO_SCHED_TASK t = NewTask("bad", true);
  KIVOSchedTaskSetRunMin(t, 75);
  // A minute of 75 fails with 0x0D00 before the store file at that path is created or the crontab
  // is touched.
  EXPECT_EQ(KIVOSchedTaskSave(t), -1);
  EXPECT_EQ(NLIBCErrGet(), 0x0D00);
  EXPECT_FALSE(root_.Exists("/usr/kivo/etc/scheduled_tasks"));
  EXPECT_EQ(Crontab(), kForeign);
  KIVOSchedTaskFree(t);
}

TEST_F(CrontabSync, FailedRewriteLeavesTheCrontab) {
  // A crontab that is a directory cannot be rewritten; nothing is left behind.
  root_.Write("/tmp/scheduled_tasks", "");
  testsupport::MakeDirs(root_.Path("/etc/crontab.d"));
  unlink(root_.Path("/etc/crontab").c_str());
  // With a directory in place of the crontab, the sync fails with 0x0900 and logs the failure.
  testsupport::MakeDirs(root_.Path("/etc/crontab"));
  EXPECT_EQ(kivoschedule_sync(), -1);
  EXPECT_EQ(NLIBCErrGet(), 0x0900);
  EXPECT_TRUE(log_.Contains("sync task list failed."));
}

TEST_F(CrontabSync, CrondGetsHangupThroughItsPidFileOnlyInsideTheSandbox) {
  // A stand-in crond run from the sandbox records the hangup it receives.
  root_.Write("/usr/sbin/crond",
              "#!/bin/sh\ntrap 'echo hup >> \"$1\"' HUP\necho ready > \"$1\"\n"
              "while :; do sleep 0.05; done\n");
  chmod(root_.Path("/usr/sbin/crond").c_str(), 0755);
  std::string mark = root_.Path("/crond.marks");
  pid_t pid = fork();
  if (pid == 0) {
    execl(root_.Path("/usr/sbin/crond").c_str(), "crond", mark.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  // Waits up to 100 × 20 ms, 2 seconds, for "ready", so the HUP trap is installed before the pid
  // file is written and the signal is sent.
  for (int i = 0; i < 100 && testsupport::ReadFile(mark).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  root_.Write("/var/run/crond.pid", std::to_string(pid) + "\n");
  ASSERT_EQ(KIVOCrondHup(), 0);
  // KIVOCrondHup takes the pid from /var/run/crond.pid. The loop waits up to 2 seconds more for
  // the trap's "hup" line.
  for (int i = 0; i < 100 && testsupport::ReadFile(mark).find("hup") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(testsupport::ReadFile(mark), "ready\nhup\n");
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);

  // A pid of a process outside the sandbox is recorded, never signalled.
  root_.Write("/var/run/crond.pid", std::to_string(getppid()) + "\n");
  ASSERT_EQ(KIVOCrondHup(), 0);
  EXPECT_NE(root_.Read("/.board/signals").find(std::to_string(getppid())), std::string::npos);
}

using SingleSchedule = SchedSandbox;

TEST_F(SingleSchedule, SetGetAndRemoveOneCommand) {
  KIVOSCHEDULE s{};
  // 0x3e sets bits 1 to 5, Monday to Friday. Hour 8, last hour 20 and interval 4 become "8-20/4",
  // which reads back as 4 runs a day: 8, 12, 16 and 20.
  s.weekdays = 0x3e;
  s.hour = 8;
  s.lastHour = 20;
  s.interval = 4;
  s.minute = 15;
  strcpy(s.command, "/usr/bin/backup");
  ASSERT_EQ(KIVOScheduleSet(&s, 0), 0);
  EXPECT_EQ(Crontab(), std::string(kForeign) + "15\t8-20/4\t*\t*\t1,2,3,4,5\troot\t/usr/bin/backup\n");
  struct stat st {};
  stat(root_.Path("/etc/crontab").c_str(), &st);
  // After the rewrite the crontab has mode 0644.
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  KIVOSCHEDULE got{};
  ASSERT_EQ(KIVOScheduleGet("/usr/bin/backup", &got), 1);
  EXPECT_EQ(got.weekdays, 0x3eu);
  EXPECT_EQ(got.hour, 8);
  EXPECT_EQ(got.lastHour, 20);
  EXPECT_EQ(got.interval, 4);
  EXPECT_EQ(got.minute, 15);
  EXPECT_EQ(got.runsPerDay, 4);

  s.weekdays = 127;
  s.interval = 0;
  // Interval 0 leaves a single hour, and weekdays 127 become "*".
  ASSERT_EQ(KIVOScheduleSet(&s, 0), 0);  // replaces the line
  EXPECT_EQ(Crontab(), std::string(kForeign) + "15\t8\t*\t*\t*\troot\t/usr/bin/backup\n");
  // Bit 7 is no weekday: "*" stands for exactly 127, anything else lists days 0 to 6.
  for (const auto& [weekdays, field] : {std::pair{0xffu, "0,1,2,3,4,5,6"}, std::pair{0x81u, "0"}}) {
    s.weekdays = weekdays;
    ASSERT_EQ(KIVOScheduleSet(&s, 0), 0) << weekdays;
    EXPECT_EQ(Crontab(), std::string(kForeign) + "15\t8\t*\t*\t" + field + "\troot\t/usr/bin/backup\n");
  }
  ASSERT_EQ(KIVOScheduleRemove("/usr/bin/backup"), 0);
  EXPECT_EQ(Crontab(), kForeign);
  // After removal, a lookup finds nothing: it gives 0 and sets 0x2000.
  EXPECT_EQ(KIVOScheduleGet("/usr/bin/backup", &got), 0);
  EXPECT_EQ(NLIBCErrGet(), 0x2000);
}

TEST_F(SingleSchedule, OutOfRangeAndLineBreakingSchedulesAreRefused) {
  struct {
    const char* name;
    unsigned weekdays;
    int hour, last, interval, minute;
    const char* command;
  } cases[] = {
      {"no weekday", 0, 1, 1, 0, 0, "/bin/x"},      {"hour 24", 1, 24, 24, 0, 0, "/bin/x"},
      {"last before hour", 1, 5, 4, 1, 0, "/bin/x"}, {"minute 60", 1, 1, 1, 0, 60, "/bin/x"},
      {"interval 24", 1, 1, 2, 24, 0, "/bin/x"},    {"newline", 1, 1, 1, 0, 0, "/bin/x\n* * * * * root /bin/evil"},
      {"empty command", 1, 1, 1, 0, 0, ""},
  };
  // Each case, including a command with a line break that would add a second crontab line and an
  // empty command, fails with 0x0D00. The crontab stays unchanged.
  for (const auto& c : cases) {
    KIVOSCHEDULE s{};
    s.weekdays = c.weekdays;
    s.hour = c.hour;
    s.lastHour = c.last;
    s.interval = c.interval;
    s.minute = c.minute;
    strcpy(s.command, c.command);
    EXPECT_EQ(KIVOScheduleSet(&s, 1), -1) << c.name;
    EXPECT_EQ(NLIBCErrGet(), 0x0D00) << c.name;
  }
  EXPECT_EQ(Crontab(), kForeign);
}

TEST_F(SingleSchedule, HourRangeEndingBeforeItStartsIsNotASchedule) {
  // The hour range "8-2" ends before it starts, so the lookup fails with -1 instead of reporting a
  // schedule.
  root_.Write("/etc/crontab", "15\t8-2/4\t*\t*\t*\troot\t/sbin/poweroff\n");
  KIVOSCHEDULE got{};
  EXPECT_EQ(KIVOScheduleGet("/sbin/poweroff", &got), -1);
}

TEST_F(SingleSchedule, WeekdaySevenReadsAsNoWeekday) {
  // Only weekdays 0 to 6 map to mask bits, so field 7 gives an empty mask.
  root_.Write("/etc/crontab", "0\t23\t*\t*\t7\troot\t/sbin/poweroff\n");
  KIVOSCHEDULE got{};
  ASSERT_EQ(KIVOScheduleGet("/sbin/poweroff", &got), 1);
  EXPECT_EQ(got.weekdays, 0u);
}

}  // namespace
