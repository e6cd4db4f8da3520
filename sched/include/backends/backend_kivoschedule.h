/* The task-file backend: tasks in "/usr/kivo/etc/scheduled_tasks" (read through the working
 * copy "/tmp/scheduled_tasks"), run by crontab lines of the task launcher. */
#ifndef SCHED_BACKEND_KIVOSCHEDULE_H
#define SCHED_BACKEND_KIVOSCHEDULE_H

#include "backend.h"

#ifdef __cplusplus
extern "C" {
#endif

int kivoschedule_init(const char* name, PKIVO_SCHED_BACKEND backend);

/* Appends every readable task of the store (broken sections are skipped); count or -1. */
int kivoschedule_list_get(PKIVO_SCHED_TASK* head, KIVO_SCHED_FILTER filter);
/* 1 found, 0 not found (task->state is then 2), -1 failure. */
int kivoschedule_get_by_id(long id, PKIVO_SCHED_TASK task);
/* 1 written, 0 nothing to do, -1 failure; a NULL task removes the section of that id. */
int kivoschedule_set_by_id(long id, const KIVO_SCHED_TASK* task);
int kivoschedule_next_id_get(long* id);

int kivoschedule_create(PKIVO_SCHED_TASK task);
int kivoschedule_edit(PKIVO_SCHED_TASK task);
int kivoschedule_remove(long id);
int kivoschedule_get_default(PKIVO_SCHED_TASK task);
int kivoschedule_run(PKIVO_SCHED_TASK task, int* status, char* comment, int size);

/* Store form of a task (a string hash of corelib, passed as void* to keep this header free of
 * corelib types): KIVOSchedInitHashFromTask takes the address of the hash pointer. */
int KIVOSchedInitHashFromTask(void* hashRef, const KIVO_SCHED_TASK* task);
int KIVOSchedInitTaskFromHash(PKIVO_SCHED_TASK task, const void* hash);

#ifdef __cplusplus
}
#endif

#endif /* SCHED_BACKEND_KIVOSCHEDULE_H */
