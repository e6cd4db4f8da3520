/* Calendar dates in local time and the next trigger time of a task.
 *
 * The current time comes from platform::Now(), so tests fix it; the time zone is the C
 * library's (TZ). */
#ifndef SCHED_KIVOSCHEDDATE_H
#define SCHED_KIVOSCHEDDATE_H

#include "kivoschedtask.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  int year;  /* full year */
  int month; /* 1-12 */
  int day;   /* day of month */
  int wday;  /* 0 = Sunday .. 6 = Saturday */
  int hour;
  int min;
} KIVO_SCHED_DATE, *PKIVO_SCHED_DATE;

/* Fills `date` with the current local date and time. 0, or -1 (0x0D00, 0x2A00). */
int KIVOSchedDateGet(PKIVO_SCHED_DATE date);
/* -1, 0 or 1 comparing year, month and day as unsigned numbers; -1 with 0x0D00 for NULL. */
int KIVOSchedDateComp(const KIVO_SCHED_DATE* date1, const KIVO_SCHED_DATE* date2);
/* Turns an overflowing date into a real one (January 32 -> February 1) and fills wday. */
int KIVOSchedDateNormalize(PKIVO_SCHED_DATE date);
/* "2012/1/5" or "2012/01/05" -> year, month, day. 0, or -1 with 0x4000. */
int KIVOSchedDateParse(const char* text, PKIVO_SCHED_DATE date);
/* "3:05" or "23:59" -> hour, min. 0, or -1 with 0x4000. */
int KIVOSchedTimeParse(const char* text, PKIVO_SCHED_DATE date);

/* Writes task->nextTriggerTime ("%04u-%02u-%02u %02u:%02u" or "N/A"). 0 or -1; on failure the
 * member is unchanged. */
int KIVOSchedNextTriggerTime(PKIVO_SCHED_TASK task);
/* The first run of today strictly after `now`: 1 with `result` set, 0 when none is left. */
int KIVOSchedTDayNextRunTime(const KIVO_SCHED_TASK* task, const KIVO_SCHED_DATE* now,
                             PKIVO_SCHED_DATE result);

#ifdef __cplusplus
}
#endif

#endif /* SCHED_KIVOSCHEDDATE_H */
