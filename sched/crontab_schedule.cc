// Single schedules in "/etc/crontab": one command at one minute, on a set of weekdays, at one
// hour or a range of hours; edited line by line through the configuration library.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "corelib/nlibc_err.h"
#include "corelib/nlibc_file.h"
#include "kivocrontab.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/root.h"

namespace {

constexpr char kUpdateModule[] = "crontab_update_crontab";
constexpr int kAddAtEnd = 0x200;

// Path of the crontab as resolved by platform::SysPath, looked up again on each call.
std::string Crontab() { return platform::SysPath(paths::kSchedCrontab); }

// A command that would end or split a crontab line, or that matches every line, is refused.
bool CommandUsable(const char* command) {
  return command && *command && !strpbrk(command, "\n\r");
}

// A schedule needs at least one of the seven weekday bits, hours 0 to 23 with lastHour not before
// hour, an interval of 0 to 23, minute 0 to 59, and a command that ends inside its buffer.
bool ScheduleValid(const KIVOSCHEDULE* s) {
  return (s->weekdays & 0x7f) != 0 && s->hour >= 0 && s->hour <= 23 && s->lastHour >= 0 &&
         s->lastHour <= 23 && s->lastHour >= s->hour && s->interval >= 0 && s->interval <= 23 &&
         s->minute >= 0 && s->minute <= 59 &&
         CommandUsable(s->command) && strnlen(s->command, sizeof(s->command)) < sizeof(s->command);
}

// Builds the tab-separated line: minute, hours, two "*" fields, weekdays, "root", command. For
// example minute 30, hours 8 to 20 every 4 and weekday bits 1 and 5 give "30 8-20/4 * * 1,5 root
// cmd" with tabs; an interval of 0, or hour equal to lastHour, writes just "8".
std::string ScheduleLine(const KIVOSCHEDULE* s) {
  std::string hours = s->interval != 0 && s->hour != s->lastHour
                          ? std::to_string(s->hour) + "-" + std::to_string(s->lastHour) + "/" +
                                std::to_string(s->interval)
                          : std::to_string(s->hour);
  std::string days;
  // Only exactly 127 is every day: bits above the seven weekdays are no days of their own.
  if (s->weekdays == 127) {
    days = "*";
  } else {
    // Bit i stands for cron weekday i, so bits 1 and 5 (value 34) give "1,5"; a value other than
    // 127 is listed day by day even when all seven bits are set.
    for (int i = 0; i < 7; ++i) {
      if (!(s->weekdays & (1u << i))) continue;
      if (!days.empty()) days += ',';
      days += std::to_string(i);
    }
  }
  return std::to_string(s->minute) + "\t" + hours + "\t*\t*\t" + days + "\troot\t" + s->command;
}

// The checks shared by KIVOScheduleSet and KIVOScheduleSetNoHup; `fn` names the caller.
bool CheckSchedule(const KIVOSCHEDULE* s, const char* fn, int line) {
  if (!s) {
    platform::Log(LOG_ERR, "%s(%d): PKIVOSCHEDULE is NULL", fn, line);
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return false;
  }
  if (!ScheduleValid(s)) {
    platform::Log(LOG_ERR, "%s(%d): time or command error %d,%d,%d,%d,%s", fn, line, s->hour,
                  s->minute, s->interval, s->lastHour, s->command);
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return false;
  }
  return true;
}

// With append, the line is added at the end whether or not the command already has one; otherwise
// KIVOCrontabUpdate replaces the command's line or adds it, without signalling crond.
int SetNoHup(const KIVOSCHEDULE* schedule, int append) {
  std::string line = ScheduleLine(schedule);
  if (append) {
    if (NLIBCFileAddLine(Crontab().c_str(), nullptr, line.c_str(), kAddAtEnd) <= 0) {
      platform::Log(LOG_ERR, "%s (%d) Failed to add line in crontab (0x%x)", kUpdateModule,
                    __LINE__, NLIBCErrGet());
      return -1;
    }
    return 0;
  }
  if (KIVOCrontabUpdate(schedule->command, line.c_str(), 0) < 0) {
    FUNCLOG(LOG_ERR, "fail to set the schedule to /etc/crontab");
    return -1;
  }
  return 0;
}

}  // namespace

// Keeps one line per command: with line, replaces the line found for command or appends line when
// none is found; with a null line, removes the command's line. Only hup equal to 1 signals crond;
// a failed signal is logged and the call still returns 0.
extern "C" int KIVOCrontabUpdate(const char* command, const char* line, int hup) {
  if (!CommandUsable(command) || (line && strpbrk(line, "\n\r"))) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  const std::string crontab = Crontab();
  if (line) {
    // Only whether a line of the command exists matters here; a long one counts as found.
    char found[8192];
    int rc = NLIBCFileGetLine(crontab.c_str(), command, found, sizeof found, 0);
    // rc 0 means no line matched and leads to an append; any other result, the small-buffer error
    // included, leads to a replace.
    if (rc < 0 && NLIBCErrGet() != NLIBC_ERR_BUFFER_SMALL) {
      platform::Log(LOG_ERR, "%s (%d) Failed to get line in crontab (0x%x)", kUpdateModule,
                    __LINE__, NLIBCErrGet());
      return -1;
    }
    if (rc == 0) {
      if (NLIBCFileAddLine(crontab.c_str(), nullptr, line, kAddAtEnd) <= 0) {
        platform::Log(LOG_ERR, "%s (%d) Failed to add line in crontab (0x%x)", kUpdateModule,
                      __LINE__, NLIBCErrGet());
        return -1;
      }
    } else if (NLIBCFileSetLine(crontab.c_str(), command, line, 0) < 0) {
      platform::Log(LOG_ERR, "%s (%d) Failed to set line in crontab (0x%x)", kUpdateModule,
                    __LINE__, NLIBCErrGet());
      return -1;
    }
  } else if (NLIBCFileSetLine(crontab.c_str(), command, nullptr, 0) < 0) {
    platform::Log(LOG_ERR, "%s (%d) Failed to remove line in crontab (0x%x)", kUpdateModule,
                  __LINE__, NLIBCErrGet());
    return -1;
  }
  // The mode is set to 0644 after every successful edit.
  chmod(crontab.c_str(), 0644);
  if (hup == 1 && KIVOCrondHup() < 0)
    platform::Log(LOG_ERR, "%s (%d) Failed to hup crond", kUpdateModule, __LINE__);
  return 0;
}

// Same checks and edit as KIVOScheduleSet, but crond is not signalled; that is left to the caller.
extern "C" int KIVOScheduleSetNoHup(const KIVOSCHEDULE* schedule, int append) {
  if (!CheckSchedule(schedule, __func__, __LINE__)) return -1;
  return SetNoHup(schedule, append);
}

// A failed hup is logged, but the call still returns 0, as the crontab has already been written.
extern "C" int KIVOScheduleSet(const KIVOSCHEDULE* schedule, int append) {
  if (!CheckSchedule(schedule, __func__, __LINE__)) return -1;
  if (SetNoHup(schedule, append) < 0) return -1;
  if (KIVOCrondHup() < 0) SYSLOG(LOG_ERR, "Failed to hup crond.");
  return 0;
}

// Returns 1 with *schedule filled, 0 with NOT_FOUND set when no line matches command, and -1 on
// read or parse errors; *schedule is written only on success.
extern "C" int KIVOScheduleGet(const char* command, PKIVOSCHEDULE schedule) {
  if (!command || !schedule || !*command) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  char line[1024];
  int rc = NLIBCFileGetLine(Crontab().c_str(), command, line, sizeof line, 0);
  if (rc < 0) {
    FUNCLOG(LOG_ERR, "fail to get schedule line from /etc/crontab");
    return -1;
  }
  if (rc == 0) {
    NLIBC_ERR_SET(NLIBC_ERR_NOT_FOUND);
    return 0;
  }
  char hours[1024] = "", days[1024] = "";
  int minute = 0;
  KIVOSCHEDULE s{};
  // Expects the layout ScheduleLine writes: minute, hours, "*", "*", weekdays, "root" and command,
  // separated by whitespace.
  sscanf(line, "%d\t%1023s\t*\t*\t%1023s\troot\t%1023s", &minute, hours, days, s.command);
  if (!*hours || !*days) {
    FUNCLOG(LOG_ERR, "wday or hours field from /etc/crontab is empty ");
    return -1;
  }
  s.minute = minute;
  if (strcmp(days, "*") == 0) {
    s.weekdays = 127;
  } else {
    // Each listed day from 0 to 6 sets its bit, so "1,5" gives 34; 7 is dropped without a log
    // line, and larger values are logged and dropped.
    for (char* save = nullptr, *item = strtok_r(days, ",", &save); item;
         item = strtok_r(nullptr, ",", &save)) {
      int n = atoi(item);
      if (n > 7) FUNCLOG(LOG_ERR, "wday field exceeded. : %d", n);
      else if (n >= 0 && n < 7) s.weekdays |= 1u << n;
    }
  }
  // A field with both '-' and '/' must read as first-last/step, e.g. "8-20/4"; otherwise at most
  // two characters are taken as one hour, so "8-20" is refused.
  if (strchr(hours, '-') && strchr(hours, '/')) {
    if (sscanf(hours, "%d-%d/%d", &s.hour, &s.lastHour, &s.interval) != 3) {
      FUNCLOG(LOG_ERR, "hour field format error. : %s", hours);
      return -1;
    }
  } else if (strlen(hours) > 2) {
    FUNCLOG(LOG_ERR, "hour field format error. : %s", hours);
    return -1;
  } else {
    s.hour = s.lastHour = atoi(hours);
    s.interval = 0;
  }
  auto in_day = [](int h) { return h >= 0 && h <= 23; };
  // A range that ends before it starts (a hand-written line) would give no run at all.
  if (!in_day(s.hour) || !in_day(s.lastHour) || !in_day(s.interval) || s.lastHour < s.hour) {
    FUNCLOG(LOG_ERR, "hour field exceeded. : ");
    return -1;
  }
  // Runs per day: hours 8 to 20 every 4 give (20-8)/4+1 = 4, at 8, 12, 16 and 20; no interval
  // means one run.
  s.runsPerDay = s.interval ? (s.lastHour - s.hour) / s.interval + 1 : 1;
  *schedule = s;
  return 1;
}

// Removes the command's line without signalling crond; KIVOCrontabUpdate rejects an empty command.
extern "C" int KIVOScheduleRemoveNoHup(const char* command) {
  if (!command) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  if (KIVOCrontabUpdate(command, nullptr, 0) < 0) {
    FUNCLOG(LOG_ERR, "fail to remove schedule to /etc/crontab");
    return -1;
  }
  return 0;
}

// Same as KIVOScheduleRemoveNoHup, then signals crond; a failed signal is only logged.
extern "C" int KIVOScheduleRemove(const char* command) {
  if (!command) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  if (KIVOCrontabUpdate(command, nullptr, 1) < 0) {
    FUNCLOG(LOG_ERR, "fail to remove schedule to /etc/crontab");
    return -1;
  }
  return 0;
}
