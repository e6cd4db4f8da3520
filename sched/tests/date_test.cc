// Next trigger time under a fixed clock and time zone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "corelib/nlibc_err.h"
#include "kivoscheddate.h"
#include "platform/clock.h"

namespace {

// Central European time with summer time, written out so no zone database is needed.
constexpr char kZone[] = "CET-1CEST,M3.5.0,M10.5.0/3";

// Saves TZ and restores it in TearDown, and calls tzset after each change so the local-time
// functions see the zone. TearDown also releases the fixed clock.
class ZoneClock : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = getenv("TZ");
    had_tz_ = old != nullptr;
    if (old) old_tz_ = old;
    setenv("TZ", kZone, 1);
    tzset();
  }
  void TearDown() override {
    platform::ClearClock();
    if (had_tz_) setenv("TZ", old_tz_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  // Fixes the clock at a local time "YYYY-MM-DD HH:MM".
  static void SetLocalNow(const char* text) {
    struct tm tm {};
    ASSERT_NE(strptime(text, "%Y-%m-%d %H:%M", &tm), nullptr);
    // tm_isdst -1 lets mktime decide whether summer time applies on that date.
    tm.tm_isdst = -1;
    platform::SetClock(mktime(&tm));
  }

 private:
  bool had_tz_ = false;
  std::string old_tz_;
};

// expected is a local time "YYYY-MM-DD HH:MM", or "N/A" for a one-time task whose moment has
// passed.
struct TriggerCase {
  const char* name;
  int type;
  const char* week;
  unsigned long start_year, start_month, start_day;
  unsigned long hour, minute, repeat, last_hour;
  const char* now;
  const char* expected;
};

class NextTriggerTime : public ZoneClock, public ::testing::WithParamInterface<TriggerCase> {};

TEST_P(NextTriggerTime, FollowsTheRecurrence) {
  const TriggerCase& c = GetParam();
  SetLocalNow(c.now);
  KIVO_SCHED_TASK task{};
  task.type = c.type;
  strcpy(task.week, c.week);
  task.startYear = c.start_year;
  task.startMonth = c.start_month;
  task.startDay = c.start_day;
  task.runHour = c.hour;
  task.runMin = c.minute;
  task.repeatHour = c.repeat;
  task.lastWorkHour = c.last_hour;
  ASSERT_EQ(KIVOSchedNextTriggerTime(&task), 0);
  EXPECT_STREQ(task.nextTriggerTime, c.expected);
}

// Traced cases: a run at the current minute counts as passed, so the next run is tomorrow. Runs at
// 8:15 every 4 hours until 20 give 8:15, 12:15, 16:15 and 20:15: at 16:15 the next is 20:15, and
// at 20:20 it is 08:15 the next day. Day 31 rolls over, so April 31 becomes May 1 and June 31
// becomes July 1. February 29, 2014 becomes March 1. A weekly task without days lands eight days
// on.
constexpr int kOnce = KIVO_SCHED_TYPE_ONCE, kDaily = KIVO_SCHED_TYPE_DAILY,
              kWeekly = KIVO_SCHED_TYPE_WEEKLY, kMonthly = KIVO_SCHED_TYPE_MONTHLY,
              kYearly = KIVO_SCHED_TYPE_YEARLY;

// 2025-03-03 is a Monday.
INSTANTIATE_TEST_SUITE_P(
    Cases, NextTriggerTime,
    ::testing::Values(
        TriggerCase{"DailyBeforeRun", kDaily, "1111111", 2012, 1, 1, 3, 0, 0, 0,
                    "2025-03-03 02:59", "2025-03-03 03:00"},
        TriggerCase{"DailyAtRunMinuteIsTomorrow", kDaily, "1111111", 2012, 1, 1, 3, 0, 0, 0,
                    "2025-03-03 03:00", "2025-03-04 03:00"},
        TriggerCase{"DailyAcrossMonthEnd", kDaily, "1111111", 2012, 1, 1, 3, 0, 0, 0,
                    "2025-01-31 04:00", "2025-02-01 03:00"},
        TriggerCase{"RepeatNextRunToday", kDaily, "1111111", 2012, 1, 1, 8, 15, 4, 20,
                    "2025-03-03 16:15", "2025-03-03 20:15"},
        TriggerCase{"RepeatAfterLastRunShowsFirstRunTomorrow", kDaily, "1111111", 2012, 1, 1, 8,
                    15, 4, 20, "2025-03-03 20:20", "2025-03-04 08:15"},
        TriggerCase{"RepeatWithLastHourBeforeRunHourRunsOnce", kDaily, "1111111", 2012, 1, 1, 6,
                    0, 3, 4, "2025-03-03 06:30", "2025-03-04 06:00"},
        TriggerCase{"RepeatWithHoursOutOfRangeStaysBounded", kDaily, "1111111", 2012, 1, 1, 0, 0,
                    1, 100, "2025-03-03 23:59", "2025-03-04 00:00"},
        TriggerCase{"WeeklyMondayAfterRunIsNextMonday", kWeekly, "0100000", 2012, 1, 1, 3, 0, 0,
                    0, "2025-03-03 10:00", "2025-03-10 03:00"},
        TriggerCase{"WeeklyMondaySeenOnSunday", kWeekly, "0100000", 2012, 1, 1, 3, 0, 0, 0,
                    "2025-03-02 10:00", "2025-03-03 03:00"},
        TriggerCase{"WeeklyWithoutWeekdaysIsEightDaysOn", kWeekly, "0000000", 2012, 1, 1, 3, 0,
                    0, 0, "2025-03-03 01:00", "2025-03-11 03:00"},
        TriggerCase{"MonthlyDay31InApril", kMonthly, "1111111", 2025, 1, 31, 3, 0, 0, 0,
                    "2025-04-15 10:00", "2025-05-01 03:00"},
        TriggerCase{"MonthlyDay31OnMay31AfterRun", kMonthly, "1111111", 2025, 1, 31, 3, 0, 0, 0,
                    "2025-05-31 10:00", "2025-07-01 03:00"},
        TriggerCase{"MonthlyOnItsDayBeforeRun", kMonthly, "1111111", 2025, 1, 15, 3, 0, 0, 0,
                    "2025-04-15 02:00", "2025-04-15 03:00"},
        TriggerCase{"OncePassed", kOnce, "1111111", 2025, 3, 1, 3, 0, 0, 0, "2025-03-03 10:00",
                    "N/A"},
        TriggerCase{"OnceTodayAfterRun", kOnce, "1111111", 2025, 3, 3, 3, 0, 0, 0,
                    "2025-03-03 04:00", "N/A"},
        TriggerCase{"OnceInTheFuture", kOnce, "1111111", 2025, 3, 10, 3, 5, 0, 0,
                    "2025-03-03 04:00", "2025-03-10 03:05"},
        TriggerCase{"YearlyLeapDayInNonLeapYear", kYearly, "1111111", 2012, 2, 29, 3, 0, 0, 0,
                    "2013-03-01 10:00", "2014-03-01 03:00"},
        TriggerCase{"YearlyLaterThisYear", kYearly, "1111111", 2012, 6, 1, 3, 0, 0, 0,
                    "2013-03-01 10:00", "2013-06-01 03:00"},
        // Late evening in summer time: the next day, not the day after.
        TriggerCase{"DailyLateEveningInSummerTime", kDaily, "1111111", 2012, 1, 1, 23, 0, 0, 0,
                    "2025-07-10 23:30", "2025-07-11 23:00"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ZoneClock, DateGetReadsTheFixedClockInLocalTime) {
  SetLocalNow("2025-03-03 02:59");
  KIVO_SCHED_DATE d{};
  // Month and day are 1-based and the year is complete. wday is 1 because 2025-03-03 is a Monday.
  ASSERT_EQ(KIVOSchedDateGet(&d), 0);
  EXPECT_EQ(d.year, 2025);
  EXPECT_EQ(d.month, 3);
  EXPECT_EQ(d.day, 3);
  EXPECT_EQ(d.wday, 1);
  EXPECT_EQ(d.hour, 2);
  EXPECT_EQ(d.min, 59);
}

TEST_F(ZoneClock, NormalizeCarriesOverflowAndFillsWeekday) {
  // Year 2024, month 13 and day 32 carry over: month 13 is January 2025, and January 32 is
  // February 1, a Saturday, so wday is 6.
  KIVO_SCHED_DATE d{2024, 13, 32, 0, 10, 0};
  ASSERT_EQ(KIVOSchedDateNormalize(&d), 0);
  EXPECT_EQ(d.year, 2025);
  EXPECT_EQ(d.month, 2);
  EXPECT_EQ(d.day, 1);
  EXPECT_EQ(d.wday, 6);
}

TEST(SchedDateParse, AcceptsOnlyTheDocumentedForms) {
  struct {
    const char* text;
    bool date_ok;
    bool time_ok;
  } cases[] = {
      {"2012/1/5", true, false},   {"2012/01/05", true, false}, {"2012-01-05", false, false},
      {"12/01/2012", false, false}, {"2012/1/", false, false},   {"3:05", false, true},
      {"23:59", false, true},       {"2359", false, false},      {"123:5", false, false},
  };
  // A date is Y/M/D with slashes and one- or two-digit month and day. A time is H:MM with at most
  // two hour digits. Only a failed date parse has its error code, 0x4000, checked.
  for (const auto& c : cases) {
    KIVO_SCHED_DATE d{};
    EXPECT_EQ(KIVOSchedDateParse(c.text, &d) == 0, c.date_ok) << c.text;
    if (!c.date_ok) {
      EXPECT_EQ(NLIBCErrGet(), 0x4000) << c.text;
    }
    EXPECT_EQ(KIVOSchedTimeParse(c.text, &d) == 0, c.time_ok) << c.text;
  }
  KIVO_SCHED_DATE d{};
  ASSERT_EQ(KIVOSchedDateParse("2012/1/05", &d), 0);
  EXPECT_EQ(d.year * 10000 + d.month * 100 + d.day, 20120105);
  ASSERT_EQ(KIVOSchedTimeParse("3:05", &d), 0);
  EXPECT_EQ(d.hour * 100 + d.min, 305);
}

TEST(SchedDate, NullArgumentsAreRefused) {
  // Null arguments are refused with -1 and 0x0D00.
  EXPECT_EQ(KIVOSchedNextTriggerTime(nullptr), -1);
  EXPECT_EQ(NLIBCErrGet(), 0x0D00);
  EXPECT_EQ(KIVOSchedDateComp(nullptr, nullptr), -1);
  EXPECT_EQ(NLIBCErrGet(), 0x0D00);
}

}  // namespace
