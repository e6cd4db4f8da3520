/* The scheduled task record, its field table, task lists and their sort.
 *
 * A task is one heap record (KIVOSchedTaskAlloc). Every member is described by one row of
 * parm_table; store conversion, defaults and sorting all walk that table, so a member added
 * here is added to the table and nowhere else. */
#ifndef SCHED_KIVOSCHEDTASK_H
#define SCHED_KIVOSCHEDTASK_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KIVO_SCHED_BACKEND_KIVOSCHEDULE (-2)
#define KIVO_SCHED_BACKEND_KIVOAUTOPOWER (-3)

enum {
  KIVO_SCHED_STATE_DISABLED = 0,
  KIVO_SCHED_STATE_ENABLED = 1,
  KIVO_SCHED_STATE_NOT_EXISTED = 2
};

enum {
  KIVO_SCHED_TYPE_ONCE = 0,
  KIVO_SCHED_TYPE_DAILY = 1,
  KIVO_SCHED_TYPE_WEEKLY = 2,
  KIVO_SCHED_TYPE_MONTHLY = 3,
  KIVO_SCHED_TYPE_YEARLY = 4
};

#define KIVO_SCHED_NAME_SIZE 4096
#define KIVO_SCHED_TEXT_SIZE 1024
#define KIVO_SCHED_WEEK_SIZE 8
#define KIVO_SCHED_APP_ARGS_SIZE 8192
#define KIVO_SCHED_CMD_SIZE 16384

typedef struct _tag_KIVO_SCHED_TASK_ {
  struct _tag_KIVO_SCHED_TASK_* next;
  long backend;
  long id;
  unsigned long owner;
  char name[KIVO_SCHED_NAME_SIZE];
  char nextTriggerTime[KIVO_SCHED_TEXT_SIZE];
  int state;
  int type;
  char week[KIVO_SCHED_WEEK_SIZE];
  unsigned long startYear;
  unsigned long startMonth;
  unsigned long startDay;
  unsigned long runHour;
  unsigned long runMin;
  unsigned long repeatHour;
  unsigned long lastWorkHour;
  char editDialog[KIVO_SCHED_TEXT_SIZE];
  char editForm[KIVO_SCHED_TEXT_SIZE];
  long simpleEditForm;
  long listable;
  long canEditName;
  long canEditOwner;
  long canRunAppSameTime;
  long canRunTaskSameTime;
  long canRunFromUi;
  long canDeleteFromUi;
  long canEditFromUi;
  char app[KIVO_SCHED_TEXT_SIZE];
  char appName[KIVO_SCHED_TEXT_SIZE];
  char appArgs[KIVO_SCHED_APP_ARGS_SIZE];
  char action[KIVO_SCHED_TEXT_SIZE];
  char cmd[KIVO_SCHED_CMD_SIZE];
} KIVO_SCHED_TASK, *PKIVO_SCHED_TASK;

/* One {value, name} pair of an enumeration; a table ends with {-1, NULL}. */
typedef struct {
  int value;
  const char* name;
} KIVO_SCHED_ENUM;

extern const KIVO_SCHED_ENUM kivo_sched_state_enum[];
extern const KIVO_SCHED_ENUM kivo_sched_type_enum[];

/* One row of the field table. Text rows have a capacity and no converters; enum rows have an
 * enumeration table; number rows have both converters. The table ends with szKey NULL. */
typedef struct {
  const char* szKey;
  int blPersist;
  int blRequired;
  const char* szDefault;
  size_t offset;
  size_t capacity;
  const KIVO_SCHED_ENUM* pEnum;
  int (*fnToHashStr)(const void* member, char* buf, int size);
  int (*fnFromHashStr)(void* member, const char* text);
  int (*fnCompare)(const void* a, const void* b);
} KIVO_SCHED_PARM;

extern const KIVO_SCHED_PARM parm_table[];

/* Returns a zero-filled record with backend -2, filled with that backend's defaults; NULL on
 * failure (logged, error record set). Release with KIVOSchedTaskFree. */
PKIVO_SCHED_TASK KIVOSchedTaskAlloc(void);
int KIVOSchedTaskFree(PKIVO_SCHED_TASK task);
/* Releases every record of the list and leaves *head NULL. */
void KIVOSchedTaskListFree(PKIVO_SCHED_TASK* head);

/* Sorts a list by the field of `key` (a parm_table key); order 1 ascending, else descending. */
int KIVOSchedTaskListSort(PKIVO_SCHED_TASK* head, const char* key, int order);
int KIVOSchedTaskListSortEx(PKIVO_SCHED_TASK* head, int row, int order);

const char* KIVOSchedEnumToName(const KIVO_SCHED_ENUM* table, int value);
int KIVOSchedEnumToValue(const KIVO_SCHED_ENUM* table, const char* name);

/* Text member helpers used by the accessors: copy with truncation to the capacity. */
void KIVOSchedCopyText(char* dst, size_t capacity, const char* src);

#ifdef __cplusplus
}
#endif

#endif /* SCHED_KIVOSCHEDTASK_H */
