/* Setters of the scheduled task record. Each checks its pointers (0x0D00 and -1 with the
 * invalid-argument line), changes only the task in memory and returns 0. Flags become 1 only
 * for the value 1; texts are cut to the member's capacity; numbers are not range-checked (the
 * backend refuses out-of-range schedules when the task is saved). */
#ifndef SCHED_KIVOSCHEDSETTER_H
#define SCHED_KIVOSCHEDSETTER_H

#include "kivoschedtask.h"

#ifdef __cplusplus
extern "C" {
#endif

int KIVOSchedTaskSetOnce(PKIVO_SCHED_TASK task);
int KIVOSchedTaskSetDaily(PKIVO_SCHED_TASK task);
int KIVOSchedTaskSetWeekly(PKIVO_SCHED_TASK task);
int KIVOSchedTaskSetMonthly(PKIVO_SCHED_TASK task);
int KIVOSchedTaskSetYearly(PKIVO_SCHED_TASK task);

int KIVOSchedTaskSetEnabled(PKIVO_SCHED_TASK task, int value);
int KIVOSchedTaskSetListable(PKIVO_SCHED_TASK task, int value);
int KIVOSchedTaskSetCanEditName(PKIVO_SCHED_TASK task, int value);
int KIVOSchedTaskSetCanEditOwner(PKIVO_SCHED_TASK task, int value);
int KIVOSchedTaskSetSimpleEditForm(PKIVO_SCHED_TASK task, int value);
int KIVOSchedTaskSetCanRunAppSameTime(PKIVO_SCHED_TASK task, int value);
int KIVOSchedTaskSetCanRunTaskSameTime(PKIVO_SCHED_TASK task, int value);
int KIVOSchedTaskSetCanRunFromUi(PKIVO_SCHED_TASK task, int value);
int KIVOSchedTaskSetCanDeleteFromUi(PKIVO_SCHED_TASK task, int value);
int KIVOSchedTaskSetCanEditFromUi(PKIVO_SCHED_TASK task, int value);

int KIVOSchedTaskSetOwner(PKIVO_SCHED_TASK task, unsigned long value);
int KIVOSchedTaskSetStartYear(PKIVO_SCHED_TASK task, unsigned long value);
int KIVOSchedTaskSetStartMonth(PKIVO_SCHED_TASK task, unsigned long value);
int KIVOSchedTaskSetStartDay(PKIVO_SCHED_TASK task, unsigned long value);
int KIVOSchedTaskSetRunHour(PKIVO_SCHED_TASK task, unsigned long value);
int KIVOSchedTaskSetRunMin(PKIVO_SCHED_TASK task, unsigned long value);
int KIVOSchedTaskSetRepeatHour(PKIVO_SCHED_TASK task, unsigned long value);
int KIVOSchedTaskSetLastWorkHour(PKIVO_SCHED_TASK task, unsigned long value);
int KIVOSchedTaskSetID(PKIVO_SCHED_TASK task, long value);
int KIVOSchedTaskSetBackend(PKIVO_SCHED_TASK task, long value);

int KIVOSchedTaskSetEditDialog(PKIVO_SCHED_TASK task, const char* value);
int KIVOSchedTaskSetEditForm(PKIVO_SCHED_TASK task, const char* value);
int KIVOSchedTaskSetName(PKIVO_SCHED_TASK task, const char* value);
int KIVOSchedTaskSetAppArgs(PKIVO_SCHED_TASK task, const char* value);
int KIVOSchedTaskSetAppName(PKIVO_SCHED_TASK task, const char* value);
int KIVOSchedTaskSetApp(PKIVO_SCHED_TASK task, const char* value);
int KIVOSchedTaskSetWeek(PKIVO_SCHED_TASK task, const char* value);
int KIVOSchedTaskSetCmd(PKIVO_SCHED_TASK task, const char* value);
int KIVOSchedTaskSetAction(PKIVO_SCHED_TASK task, const char* value);

#ifdef __cplusplus
}
#endif

#endif /* SCHED_KIVOSCHEDSETTER_H */
