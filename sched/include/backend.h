/* Schedule backends and the public task operations.
 *
 * Tasks live in different stores: ordinary tasks in the task file (backend -2, kivoschedule),
 * power-on/off times in the power schedule (backend -3, kivoautopower). The public operations
 * pick the backend by the task's `backend` member, or for reads by id ask every backend in
 * registration order. Creating and editing a task also run the "task_create"/"task_edit" hook
 * scripts of other packages. */
#ifndef SCHED_BACKEND_H
#define SCHED_BACKEND_H

#include "kivoschedtask.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A filter offered each record of a list read; non-zero keeps the record. */
typedef int (*KIVO_SCHED_FILTER)(const KIVO_SCHED_TASK* task);

typedef struct {
  long id;
  const char* name;
  int (*sync)(void);
  int (*create)(PKIVO_SCHED_TASK task);
  int (*edit)(PKIVO_SCHED_TASK task);
  int (*remove)(long id);
  int (*get_default)(PKIVO_SCHED_TASK task);
  int (*owns_id)(long id);
  int (*get_by_id)(long id, PKIVO_SCHED_TASK task);
  int (*run)(PKIVO_SCHED_TASK task, int* status, char* comment, int size);
  int (*list_get)(PKIVO_SCHED_TASK* head, KIVO_SCHED_FILTER filter);
} KIVO_SCHED_BACKEND, *PKIVO_SCHED_BACKEND;

#define KIVO_SCHED_MAX_BACKENDS 16

/* Run status codes written by a backend's run operation. */
enum {
  KIVO_SCHED_RUN_OK = 3,          /* finished with exit status 0 */
  KIVO_SCHED_RUN_NOT_STARTED = 4,
  KIVO_SCHED_RUN_SIGNALED = 6,    /* comment: the signal number */
  KIVO_SCHED_RUN_FAILED = 7       /* comment: the exit status (empty when stopped) */
};

/* Fills the backend table once per process. 0 or -1 (the next call tries again). */
int KIVOSchedBackendInit(void);
/* The registered backend of that id, or NULL. */
PKIVO_SCHED_BACKEND KIVOSchedBackendGet(long id);

/* id -1: the defaults of task->backend; id >= 0: the stored task; below -1: 0x0D00. */
int KIVOSchedTaskLoad(long id, PKIVO_SCHED_TASK task);
/* id -1 creates (the record then holds the assigned id); otherwise edits. */
int KIVOSchedTaskSave(PKIVO_SCHED_TASK task);
int KIVOSchedTaskCreate(PKIVO_SCHED_TASK task);
int KIVOSchedTaskEdit(PKIVO_SCHED_TASK task);
/* 0 when some backend found it, -1 otherwise (0x2000 when none holds the id). */
int KIVOSchedTaskGetByID(long id, PKIVO_SCHED_TASK task);
int KIVOSchedTaskGetDefault(PKIVO_SCHED_TASK task);

#ifdef __cplusplus
}
#endif

#endif /* SCHED_BACKEND_H */
