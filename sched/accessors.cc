// The member accessors of the task record: no locking, no store access.
#include "corelib/nlibc_err.h"
#include "kivoschedgetter.h"
#include "kivoschedsetter.h"
#include "platform/log.h"

namespace {

// Shared failure path of every accessor. It logs the failed condition text, sets the bad-parameter
// error code and returns -1, so callers test for a negative result and read the error code for the
// reason.
int BadArgument(const char* condition) {
  SYSLOG(LOG_ERR, "Invaild Argument (%s)=[%d]\n", condition, 0);
  NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
  return -1;
}

}  // namespace

// Expands to an early return inside the accessor that uses it, so a variable named task (or out,
// for the next macro) must be in scope; the string is only logged.
#define CHECK_TASK()                                     \
  if (!task) return BadArgument("((void *)0) != pTask")
#define CHECK_OUT()                                      \
  if (!out) return BadArgument("((void *)0) != pOut")

// These setters overwrite only the schedule type and leave the week, start date and run time
// alone, so switching a weekly task to daily keeps its week string.
#define TYPE_SETTER(fn, value)              \
  int fn(PKIVO_SCHED_TASK task) {           \
    CHECK_TASK();                           \
    task->type = (value);                   \
    return 0;                               \
  }
// Reports 1 only when the stored type equals this exact value and 0 otherwise. The output pointer
// is checked before the task, so when both are null the logged condition names the output.
#define TYPE_TEST(fn, value)                                 \
  int fn(int* out, const KIVO_SCHED_TASK* task) {            \
    CHECK_OUT();                                             \
    CHECK_TASK();                                            \
    *out = task->type == (value) ? 1 : 0;                    \
    return 0;                                                \
  }
// Both directions normalise: only the value 1 counts as set. Passing 2 or -1 stores 0, and a
// member holding anything but 1 reads back as 0.
#define FLAG_ACCESSORS(setter, getter, member)               \
  int setter(PKIVO_SCHED_TASK task, int value) {             \
    CHECK_TASK();                                            \
    task->member = value == 1 ? 1 : 0;                       \
    return 0;                                                \
  }                                                          \
  int getter(int* out, const KIVO_SCHED_TASK* task) {        \
    CHECK_OUT();                                             \
    CHECK_TASK();                                            \
    *out = task->member == 1 ? 1 : 0;                        \
    return 0;                                                \
  }
// Numbers are stored and returned unchanged, with no range check. Limits are applied by the
// consumers; for example, the power backend refuses a run hour above 23 or a minute above 59 when
// it converts the record.
#define NUMBER_ACCESSORS(setter, getter, type, member)       \
  int setter(PKIVO_SCHED_TASK task, type value) {            \
    CHECK_TASK();                                            \
    task->member = value;                                    \
    return 0;                                                \
  }                                                          \
  int getter(type* out, const KIVO_SCHED_TASK* task) {       \
    CHECK_OUT();                                             \
    CHECK_TASK();                                            \
    *out = task->member;                                     \
    return 0;                                                \
  }
// The copy bound is sizeof the record member, so every member named here must be a fixed-size
// array inside the record. A null value is refused and leaves the member as it was.
#define TEXT_SETTER(fn, member)                                    \
  int fn(PKIVO_SCHED_TASK task, const char* value) {               \
    CHECK_TASK();                                                  \
    if (!value) return BadArgument("((void *)0) != szValue");      \
    KIVOSchedCopyText(task->member, sizeof(task->member), value);  \
    return 0;                                                      \
  }
// The caller supplies the buffer and its size. A null buffer or a size of zero or less is refused
// before the task is checked, and the copy is bounded by the caller's size, not by the member's.
#define TEXT_GETTER(fn, member)                                              \
  int fn(char* buf, int size, const KIVO_SCHED_TASK* task) {                 \
    if (!buf) return BadArgument("((void *)0) != szBuf");                    \
    if (size <= 0) return BadArgument("0 < cbBuf");                          \
    CHECK_TASK();                                                            \
    KIVOSchedCopyText(buf, static_cast<size_t>(size), task->member);        \
    return 0;                                                                \
  }

extern "C" {

// Each line below expands into one exported function with C linkage. The setters take only the
// record, the tests write 0 or 1 through the output pointer, and all of them return 0 on success.
TYPE_SETTER(KIVOSchedTaskSetOnce, KIVO_SCHED_TYPE_ONCE)
TYPE_SETTER(KIVOSchedTaskSetDaily, KIVO_SCHED_TYPE_DAILY)
TYPE_SETTER(KIVOSchedTaskSetWeekly, KIVO_SCHED_TYPE_WEEKLY)
TYPE_SETTER(KIVOSchedTaskSetMonthly, KIVO_SCHED_TYPE_MONTHLY)
TYPE_SETTER(KIVOSchedTaskSetYearly, KIVO_SCHED_TYPE_YEARLY)
TYPE_TEST(KIVOSchedTaskIsOnce, KIVO_SCHED_TYPE_ONCE)
TYPE_TEST(KIVOSchedTaskIsDaily, KIVO_SCHED_TYPE_DAILY)
TYPE_TEST(KIVOSchedTaskIsWeekly, KIVO_SCHED_TYPE_WEEKLY)
TYPE_TEST(KIVOSchedTaskIsMonthly, KIVO_SCHED_TYPE_MONTHLY)
TYPE_TEST(KIVOSchedTaskIsYearly, KIVO_SCHED_TYPE_YEARLY)

int KIVOSchedTaskIsNew(int* out, const KIVO_SCHED_TASK* task) {
  // An id of -1 marks a record not yet stored. KIVOSchedTaskSave creates such a record and edits
  // any other, and KIVOSchedTaskLoad with -1 fills in backend defaults.
  CHECK_OUT();
  CHECK_TASK();
  *out = task->id == -1 ? 1 : 0;
  return 0;
}

// The enabled flag is kept in the state member. As with the other flags, only an input of exactly
// 1 is written as set; anything else is written as 0.
FLAG_ACCESSORS(KIVOSchedTaskSetEnabled, KIVOSchedTaskIsEnabled, state)
FLAG_ACCESSORS(KIVOSchedTaskSetListable, KIVOSchedTaskGetListable, listable)
FLAG_ACCESSORS(KIVOSchedTaskSetCanEditName, KIVOSchedTaskGetCanEditName, canEditName)
FLAG_ACCESSORS(KIVOSchedTaskSetCanEditOwner, KIVOSchedTaskGetCanEditOwner, canEditOwner)
FLAG_ACCESSORS(KIVOSchedTaskSetSimpleEditForm, KIVOSchedTaskGetSimpleEditForm, simpleEditForm)
FLAG_ACCESSORS(KIVOSchedTaskSetCanRunAppSameTime, KIVOSchedTaskGetCanRunAppSameTime,
               canRunAppSameTime)
FLAG_ACCESSORS(KIVOSchedTaskSetCanRunTaskSameTime, KIVOSchedTaskGetCanRunTaskSameTime,
               canRunTaskSameTime)
FLAG_ACCESSORS(KIVOSchedTaskSetCanRunFromUi, KIVOSchedTaskGetCanRunFromUi, canRunFromUi)
FLAG_ACCESSORS(KIVOSchedTaskSetCanDeleteFromUi, KIVOSchedTaskGetCanDeleteFromUi, canDeleteFromUi)
FLAG_ACCESSORS(KIVOSchedTaskSetCanEditFromUi, KIVOSchedTaskGetCanEditFromUi, canEditFromUi)

NUMBER_ACCESSORS(KIVOSchedTaskSetOwner, KIVOSchedTaskGetOwner, unsigned long, owner)
NUMBER_ACCESSORS(KIVOSchedTaskSetStartYear, KIVOSchedTaskGetStartYear, unsigned long, startYear)
NUMBER_ACCESSORS(KIVOSchedTaskSetStartMonth, KIVOSchedTaskGetStartMonth, unsigned long, startMonth)
NUMBER_ACCESSORS(KIVOSchedTaskSetStartDay, KIVOSchedTaskGetStartDay, unsigned long, startDay)
NUMBER_ACCESSORS(KIVOSchedTaskSetRunHour, KIVOSchedTaskGetRunHour, unsigned long, runHour)
NUMBER_ACCESSORS(KIVOSchedTaskSetRunMin, KIVOSchedTaskGetRunMin, unsigned long, runMin)
NUMBER_ACCESSORS(KIVOSchedTaskSetRepeatHour, KIVOSchedTaskGetRepeatHour, unsigned long, repeatHour)
NUMBER_ACCESSORS(KIVOSchedTaskSetLastWorkHour, KIVOSchedTaskGetLastWorkHour, unsigned long,
                 lastWorkHour)
NUMBER_ACCESSORS(KIVOSchedTaskSetID, KIVOSchedTaskGetID, long, id)
NUMBER_ACCESSORS(KIVOSchedTaskSetBackend, KIVOSchedTaskGetBackend, long, backend)

TEXT_SETTER(KIVOSchedTaskSetEditDialog, editDialog)
TEXT_SETTER(KIVOSchedTaskSetEditForm, editForm)
TEXT_SETTER(KIVOSchedTaskSetName, name)
TEXT_SETTER(KIVOSchedTaskSetAppArgs, appArgs)
TEXT_SETTER(KIVOSchedTaskSetAppName, appName)
TEXT_SETTER(KIVOSchedTaskSetApp, app)
TEXT_SETTER(KIVOSchedTaskSetWeek, week)
TEXT_SETTER(KIVOSchedTaskSetCmd, cmd)
TEXT_SETTER(KIVOSchedTaskSetAction, action)

TEXT_GETTER(KIVOSchedTaskGetName, name)
TEXT_GETTER(KIVOSchedTaskGetAppArgs, appArgs)
TEXT_GETTER(KIVOSchedTaskGetAppName, appName)
TEXT_GETTER(KIVOSchedTaskGetEditForm, editForm)
TEXT_GETTER(KIVOSchedTaskGetEditDialog, editDialog)
TEXT_GETTER(KIVOSchedTaskGetApp, app)
TEXT_GETTER(KIVOSchedTaskGetWeek, week)
TEXT_GETTER(KIVOSchedTaskGetCmd, cmd)
TEXT_GETTER(KIVOSchedTaskGetAction, action)
TEXT_GETTER(KIVOSchedTaskGetNextTriggerTime, nextTriggerTime)

}  // extern "C"
