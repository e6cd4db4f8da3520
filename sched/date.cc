// Trigger dates: the current local date, date normalisation and the next trigger time.
#include "kivoscheddate.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

#include "corelib/nlibc_err.h"
#include "platform/clock.h"
#include "platform/log.h"

namespace {

// A day has at most 24 distinct run hours; repeats stop at hour 23 and at this bound.
constexpr int kMaxRunsPerDay = 32;

// Packs a time as hour*100+minute so run times order as plain integers: 7:05 becomes 705 and 13:30
// becomes 1330, and 705 < 1330.
int Hm(unsigned long hour, unsigned long minute) {
  return static_cast<int>(hour * 100 + minute);
}

// A weekday is selected by any character but '0'; characters past the end of the text are not.
bool WeekSelects(const char* week, int wday) {
  // The length is bounded by KIVO_SCHED_WEEK_SIZE, so an unterminated week text is never read past
  // that size. Index 0 is Sunday: "1000001" selects Sunday and Saturday, and a short text "01"
  // selects only Monday.
  size_t len = strnlen(week, KIVO_SCHED_WEEK_SIZE);
  return wday >= 0 && static_cast<size_t>(wday) < len && week[wday] != '0';
}

// snprintf cuts the text to the member's size. Each field prints zero-padded as unsigned, so hour
// 7 and minute 5 become "07:05".
void WriteDate(PKIVO_SCHED_TASK task, const KIVO_SCHED_DATE& d) {
  snprintf(task->nextTriggerTime, sizeof(task->nextTriggerTime), "%04u-%02u-%02u %02u:%02u",
           static_cast<unsigned>(d.year), static_cast<unsigned>(d.month),
           static_cast<unsigned>(d.day), static_cast<unsigned>(d.hour),
           static_cast<unsigned>(d.min));
}

// Empty text passes, so each caller checks the length itself.
bool AllDigitsOr(std::string_view text, char sep) {
  for (char c : text)
    if (!(c >= '0' && c <= '9') && c != sep) return false;
  return true;
}

}  // namespace

extern "C" int KIVOSchedDateGet(PKIVO_SCHED_DATE date) {
  if (!date) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  // tzset runs before each conversion so a changed TZ takes effect in this process.
  tzset();
  time_t now = platform::Now();
  struct tm tm {};
  if (!localtime_r(&now, &tm)) {
    SYSLOG(LOG_ERR, "localtime failed. %m");
    NLIBC_ERR_SET(NLIBC_ERR_CHILD);
    return -1;
  }
  // struct tm counts years from 1900 and months from 0; the record keeps the full year and months
  // 1-12.
  date->year = tm.tm_year + 1900;
  date->month = tm.tm_mon + 1;
  date->day = tm.tm_mday;
  date->wday = tm.tm_wday;
  date->hour = tm.tm_hour;
  date->min = tm.tm_min;
  return 0;
}

extern "C" int KIVOSchedDateComp(const KIVO_SCHED_DATE* a, const KIVO_SCHED_DATE* b) {
  if (!a || !b) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  // Fields compare as unsigned, so a negative value sorts above every non-negative one (-1 becomes
  // the largest unsigned value).
  auto cmp = [](int x, int y) {
    unsigned ux = static_cast<unsigned>(x), uy = static_cast<unsigned>(y);
    return ux < uy ? -1 : (ux > uy ? 1 : 0);
  };
  // Hour and minute are not compared: two times on the same day give 0.
  if (int c = cmp(a->year, b->year)) return c;
  if (int c = cmp(a->month, b->month)) return c;
  return cmp(a->day, b->day);
}

// mktime carries out-of-range fields into the next unit: month 13 day 1 becomes January 1 of the
// next year, and day 0 becomes the last day of the previous month. localtime_r then reads the
// result back, which also fills wday.
extern "C" int KIVOSchedDateNormalize(PKIVO_SCHED_DATE date) {
  if (!date) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  tzset();
  struct tm tm {};
  tm.tm_min = date->min;
  tm.tm_hour = date->hour;
  tm.tm_mday = date->day;
  tm.tm_mon = date->month - 1;
  tm.tm_year = date->year - 1900;
  // Let the C library decide whether daylight saving applies: forcing it off moves a late
  // evening time past midnight in summer and gives the wrong day.
  tm.tm_isdst = -1;
  // mktime reports failure as (time_t)-1; that result and a failing localtime_r both give
  // NLIBC_ERR_CHILD and leave `date` unchanged.
  time_t when = mktime(&tm);
  struct tm out {};
  if (when == static_cast<time_t>(-1) || !localtime_r(&when, &out)) {
    SYSLOG(LOG_ERR, "localtime failed. %m");
    NLIBC_ERR_SET(NLIBC_ERR_CHILD);
    return -1;
  }
  date->year = out.tm_year + 1900;
  date->month = out.tm_mon + 1;
  date->day = out.tm_mday;
  date->wday = out.tm_wday;
  date->hour = out.tm_hour;
  date->min = out.tm_min;
  return 0;
}

// Trace of "1234/5/6": size 8, first '/' at 4, second at 6 (gap 2, so a one-digit month), no third
// '/', and a digit follows. The values are not range-checked here.
extern "C" int KIVOSchedDateParse(const char* text, PKIVO_SCHED_DATE date) {
  std::string_view t = text ? text : "";
  size_t first = t.find('/');
  size_t second = first == std::string_view::npos ? first : t.find('/', first + 1);
  bool ok = text && date && t.size() >= 8 && t.size() <= 10 && AllDigitsOr(t, '/') && first == 4 &&
            second != std::string_view::npos && (second - first == 2 || second - first == 3) &&
            t.find('/', second + 1) == std::string_view::npos && second + 1 < t.size();
  if (!ok) {
    SYSLOG(LOG_ERR, "Bad date format: [%s]", text ? text : "(null)");
    NLIBC_ERR_SET(NLIBC_ERR_LINE_FORMAT);
    return -1;
  }
  // atoi needs a terminated string. Each call stops at the next '/', so the year reads "1234",
  // index 5 reads "5" and index 7 reads "6".
  std::string copy(t);
  date->year = atoi(copy.c_str());
  date->month = atoi(copy.c_str() + first + 1);
  date->day = atoi(copy.c_str() + second + 1);
  return 0;
}

// Trace of "3:05": size 4, colon at 1, one colon, digits after it; hour 3 and min 5. The range is
// not checked here.
extern "C" int KIVOSchedTimeParse(const char* text, PKIVO_SCHED_DATE date) {
  std::string_view t = text ? text : "";
  size_t colon = t.find(':');
  bool ok = text && date && t.size() >= 3 && t.size() <= 5 && AllDigitsOr(t, ':') &&
            (colon == 1 || colon == 2) && t.find(':', colon + 1) == std::string_view::npos &&
            colon + 1 < t.size();
  if (!ok) {
    SYSLOG(LOG_ERR, "Bad time format: [%s]", text ? text : "(null)");
    NLIBC_ERR_SET(NLIBC_ERR_LINE_FORMAT);
    return -1;
  }
  std::string copy(t);
  date->hour = atoi(copy.c_str());
  date->min = atoi(copy.c_str() + colon + 1);
  return 0;
}

// Builds today's run list runHour, runHour+repeatHour, and so on, stopping after max(lastWorkHour,
// runHour) capped at 23. Example: runHour 8, runMin 30, repeat 4, last 20 gives 830, 1230, 1630,
// 2030. At now 12:30, 1230 is not later, so the result is 16:30.
extern "C" int KIVOSchedTDayNextRunTime(const KIVO_SCHED_TASK* task, const KIVO_SCHED_DATE* now,
                                        PKIVO_SCHED_DATE result) {
  if (!task || !now || !result) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  int runs[kMaxRunsPerDay];
  int count = 0;
  unsigned long h = task->runHour;
  unsigned long last = task->lastWorkHour > task->runHour ? task->lastWorkHour : task->runHour;
  if (last > 23) last = 23;  // repeats never run past the end of the day
  runs[count++] = Hm(h, task->runMin);
  if (task->repeatHour != 0) {
    for (h += task->repeatHour; h <= last && count < kMaxRunsPerDay; h += task->repeatHour)
      runs[count++] = Hm(h, task->runMin);
  }
  int now_hm = now->hour * 100 + now->min;
  for (int i = 0; i < count; ++i) {
    if (runs[i] > now_hm) {
      *result = *now;
      result->hour = runs[i] / 100;
      result->min = runs[i] % 100;
      return 1;
    }
  }
  return 0;
}

extern "C" int KIVOSchedNextTriggerTime(PKIVO_SCHED_TASK task) {
  if (!task) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  KIVO_SCHED_DATE now{};
  if (KIVOSchedDateGet(&now) < 0) {
    SYSLOG(LOG_ERR, "get date failed. " NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
    SYSLOG(LOG_ERR, "get trigger date failed. [%ld] " NLIBC_ERR_FMT, task->id, NLIBC_ERR_ARGS);
    return -1;
  }
  KIVO_SCHED_DATE start{};
  start.year = static_cast<int>(task->startYear);
  start.month = static_cast<int>(task->startMonth);
  start.day = static_cast<int>(task->startDay);

  // Step 1 is the switch below: before the start date, the start date itself is the answer. Step 3
  // comes after: the next qualifying day at runHour:runMin.
  bool today = false;  // step 2: look for a later run today first
  switch (task->type) {
    case KIVO_SCHED_TYPE_ONCE:
    case KIVO_SCHED_TYPE_MONTHLY:
    case KIVO_SCHED_TYPE_YEARLY: {
      int c = KIVOSchedDateComp(&now, &start);
      if (c < 0) {
        KIVO_SCHED_DATE r = start;
        r.hour = static_cast<int>(task->runHour);
        r.min = static_cast<int>(task->runMin);
        WriteDate(task, r);
        return 0;
      }
      // For a once task past its start day, today stays false, and the default case below writes
      // "N/A". The same happens on its start day once no run is left.
      if (c == 0) {
        today = true;
      } else if (task->type == KIVO_SCHED_TYPE_MONTHLY) {
        today = now.day == start.day;
      } else if (task->type == KIVO_SCHED_TYPE_YEARLY) {
        today = now.month == start.month && now.day == start.day;
      }
      break;
    }
    case KIVO_SCHED_TYPE_DAILY:
      today = true;
      break;
    case KIVO_SCHED_TYPE_WEEKLY:
      today = WeekSelects(task->week, now.wday);
      break;
    default:
      break;
  }
  if (today) {
    KIVO_SCHED_DATE r{};
    int found = KIVOSchedTDayNextRunTime(task, &now, &r);
    if (found < 0) {
      SYSLOG(LOG_ERR, "KIVOSchedTDayNextRunTime failed. " NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
      SYSLOG(LOG_ERR, "get trigger date failed. [%ld] " NLIBC_ERR_FMT, task->id, NLIBC_ERR_ARGS);
      return -1;
    }
    if (found == 1) {
      WriteDate(task, r);
      return 0;
    }
  }

  KIVO_SCHED_DATE r = now;
  switch (task->type) {
    case KIVO_SCHED_TYPE_DAILY:
      r.day = now.day + 1;
      break;
    // k counts days ahead until a selected weekday. k = 7 is the same weekday next week, and a
    // week with no selected day gives 8. Example: Friday (5) with only Monday selected fails at 6
    // and 0 and stops at k = 3.
    case KIVO_SCHED_TYPE_WEEKLY: {
      int k = 1;
      while (k <= 7 && !WeekSelects(task->week, (now.wday + k) % 7)) ++k;
      if (k > 7) k = 8;
      r.day = now.day + k;
      break;
    }
    // When the start day is today or already past in this month, the run moves to next month.
    // Start day 31 seen on day 10 of month 4 gives month 4 day 31, which normalisation turns into
    // May 1.
    case KIVO_SCHED_TYPE_MONTHLY:
      r.day = start.day;
      r.month = start.day <= now.day ? now.month + 1 : now.month;
      break;
    case KIVO_SCHED_TYPE_YEARLY:
      r.month = start.month;
      r.day = start.day;
      r.year = (start.month < now.month || (start.month == now.month && start.day <= now.day))
                   ? now.year + 1
                   : now.year;
      break;
    default:  // once, and types the table does not know: no further run
      snprintf(task->nextTriggerTime, sizeof(task->nextTriggerTime), "N/A");
      return 0;
  }
  // Normalisation carries day 32 into the next month and month 13 into January of the next year,
  // and fills wday.
  if (KIVOSchedDateNormalize(&r) < 0) {
    SYSLOG(LOG_ERR, "date normalization failed. " NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
    SYSLOG(LOG_ERR, "get trigger date failed. [%ld] " NLIBC_ERR_FMT, task->id, NLIBC_ERR_ARGS);
    return -1;
  }
  r.hour = static_cast<int>(task->runHour);
  r.min = static_cast<int>(task->runMin);
  WriteDate(task, r);
  return 0;
}
