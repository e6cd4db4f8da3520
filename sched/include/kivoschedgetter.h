/* Getters of the scheduled task record: output first, then the task ((out, task) for numbers
 * and flags, (buffer, size, task) for texts, cut to size - 1). Each checks its pointers and a
 * non-zero size (0x0D00 and -1 with the invalid-argument line); 0 otherwise. */
#ifndef SCHED_KIVOSCHEDGETTER_H
#define SCHED_KIVOSCHEDGETTER_H

#include "kivoschedtask.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Flag getters: the result is written through an int pointer, so a caller tests it as zero or
   non-zero. */
int KIVOSchedTaskIsOnce(int* out, const KIVO_SCHED_TASK* task);
int KIVOSchedTaskIsDaily(int* out, const KIVO_SCHED_TASK* task);
int KIVOSchedTaskIsWeekly(int* out, const KIVO_SCHED_TASK* task);
int KIVOSchedTaskIsMonthly(int* out, const KIVO_SCHED_TASK* task);
int KIVOSchedTaskIsYearly(int* out, const KIVO_SCHED_TASK* task);
int KIVOSchedTaskIsNew(int* out, const KIVO_SCHED_TASK* task);

int KIVOSchedTaskIsEnabled(int* out, const KIVO_SCHED_TASK* task);
int KIVOSchedTaskGetListable(int* out, const KIVO_SCHED_TASK* task);
int KIVOSchedTaskGetCanEditName(int* out, const KIVO_SCHED_TASK* task);
int KIVOSchedTaskGetCanEditOwner(int* out, const KIVO_SCHED_TASK* task);
int KIVOSchedTaskGetSimpleEditForm(int* out, const KIVO_SCHED_TASK* task);
int KIVOSchedTaskGetCanRunAppSameTime(int* out, const KIVO_SCHED_TASK* task);
int KIVOSchedTaskGetCanRunTaskSameTime(int* out, const KIVO_SCHED_TASK* task);
int KIVOSchedTaskGetCanRunFromUi(int* out, const KIVO_SCHED_TASK* task);
int KIVOSchedTaskGetCanDeleteFromUi(int* out, const KIVO_SCHED_TASK* task);
int KIVOSchedTaskGetCanEditFromUi(int* out, const KIVO_SCHED_TASK* task);

/* Numeric getters: the start date, run time, repeat hour and last work hour come out as unsigned
   long. KIVOSchedNextTriggerTime converts these same fields to int for its date arithmetic. */
int KIVOSchedTaskGetOwner(unsigned long* out, const KIVO_SCHED_TASK* task);
int KIVOSchedTaskGetStartYear(unsigned long* out, const KIVO_SCHED_TASK* task);
int KIVOSchedTaskGetStartMonth(unsigned long* out, const KIVO_SCHED_TASK* task);
int KIVOSchedTaskGetStartDay(unsigned long* out, const KIVO_SCHED_TASK* task);
int KIVOSchedTaskGetRunHour(unsigned long* out, const KIVO_SCHED_TASK* task);
int KIVOSchedTaskGetRunMin(unsigned long* out, const KIVO_SCHED_TASK* task);
int KIVOSchedTaskGetRepeatHour(unsigned long* out, const KIVO_SCHED_TASK* task);
int KIVOSchedTaskGetLastWorkHour(unsigned long* out, const KIVO_SCHED_TASK* task);
/* The id and backend come out as long. The backend value chooses the store that a save goes to. */
int KIVOSchedTaskGetID(long* out, const KIVO_SCHED_TASK* task);
int KIVOSchedTaskGetBackend(long* out, const KIVO_SCHED_TASK* task);

/* Text getters copy into the caller's buffer. A size of 1 leaves room only for the terminator. */
int KIVOSchedTaskGetName(char* buf, int size, const KIVO_SCHED_TASK* task);
int KIVOSchedTaskGetAppArgs(char* buf, int size, const KIVO_SCHED_TASK* task);
int KIVOSchedTaskGetAppName(char* buf, int size, const KIVO_SCHED_TASK* task);
int KIVOSchedTaskGetEditForm(char* buf, int size, const KIVO_SCHED_TASK* task);
int KIVOSchedTaskGetEditDialog(char* buf, int size, const KIVO_SCHED_TASK* task);
int KIVOSchedTaskGetApp(char* buf, int size, const KIVO_SCHED_TASK* task);
/* The week text has one character per weekday, index 0 being Sunday. The trigger code counts any
   character other than '0' as a selected day. */
int KIVOSchedTaskGetWeek(char* buf, int size, const KIVO_SCHED_TASK* task);
int KIVOSchedTaskGetCmd(char* buf, int size, const KIVO_SCHED_TASK* task);
int KIVOSchedTaskGetAction(char* buf, int size, const KIVO_SCHED_TASK* task);
/* KIVOSchedNextTriggerTime writes this text as "YYYY-MM-DD HH:MM" or "N/A". A buffer of 17 bytes
   holds the full date form, and a smaller buffer cuts it. */
int KIVOSchedTaskGetNextTriggerTime(char* buf, int size, const KIVO_SCHED_TASK* task);

#ifdef __cplusplus
}
#endif

#endif /* SCHED_KIVOSCHEDGETTER_H */
