/* The system crontab "/etc/crontab": task lines of the task-file backend and single schedules
 * of one command (one minute, a set of weekdays, one hour or a range of hours). */
#ifndef SCHED_KIVOCRONTAB_H
#define SCHED_KIVOCRONTAB_H

#include "kivoschedtask.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KIVO_SCHED_COMMAND_SIZE 1024

typedef struct {
  unsigned int weekdays; /* bit i = weekday i (0 = Sunday); 127 = every day */
  int hour;              /* 0-23 */
  int interval;          /* repeat every this many hours, 0 = no repeat */
  int lastHour;          /* 0-23, not before hour */
  int minute;            /* 0-59 */
  int runsPerDay;        /* filled by KIVOScheduleGet */
  char command[KIVO_SCHED_COMMAND_SIZE];
} KIVOSCHEDULE, *PKIVOSCHEDULE;

/* The crontab line of an enabled task-file task. 0, or -1 with 0x0D00 when the task's schedule
 * cannot be expressed (out of range, weekly without weekdays) or 0x0100 when it does not fit. */
int kivoschedule_to_cronline(const KIVO_SCHED_TASK* task, char* buf, int size);
/* Refuses, with 0x0D00, a task schedule that no crontab line can express: minute above 59, run,
 * repeat or last hour above 23, and for once, monthly and yearly tasks a start month outside
 * 1-12 or a start day outside 1-31. 0 when the schedule is in range. */
int KIVOSchedTaskCheckRange(const KIVO_SCHED_TASK* task);
/* Rewrites the task lines of "/etc/crontab" from the task file and signals crond. */
int kivoschedule_sync(void);

/* With a line: replaces the first line of `command` (or appends); without: removes it. Then
 * mode 0644 and, with hup 1, signals crond. */
int KIVOCrontabUpdate(const char* command, const char* line, int hup);
int KIVOScheduleSet(const KIVOSCHEDULE* schedule, int append);
int KIVOScheduleSetNoHup(const KIVOSCHEDULE* schedule, int append);
/* 1 found, 0 not found (0x2000), -1 failure. */
int KIVOScheduleGet(const char* command, PKIVOSCHEDULE schedule);
int KIVOScheduleRemove(const char* command);
int KIVOScheduleRemoveNoHup(const char* command);

/* Tells crond to reload when its pid file exists; failures are logged only. 0 or -1. */
int KIVOCrondHup(void);

#ifdef __cplusplus
}
#endif

#endif /* SCHED_KIVOCRONTAB_H */
