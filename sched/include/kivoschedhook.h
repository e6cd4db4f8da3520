/* Hook scripts that other packages install to react to task changes.
 *
 * Module "task_scheduler", interface 1.0. Scripts of an event live in "/usr/libexec/<event>"
 * and "/usr/local/libexec/<event>"; a script is selected when "--sdk-mod-ver" answers a
 * version 1.x with x <= 0. A phase runs every selected script with "--pre" or "--post" in a
 * child with a clean environment holding the hook variables, each limited to 2 seconds. */
#ifndef SCHED_KIVOSCHEDHOOK_H
#define SCHED_KIVOSCHEDHOOK_H

#include "kivoschedtask.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  int blInit;
  void* scripts;   /* selected scripts (owned) */
  void* variables; /* name -> value (owned) */
} KIVO_PLUGIN_HOOK;

typedef struct {
  KIVO_PLUGIN_HOOK hook;
  int result;
  const KIVO_SCHED_TASK* oldTask;
  const KIVO_SCHED_TASK* newTask;
} KIVO_SCHED_HOOK_CONTEXT;

#define KIVO_SCHED_HOOK_PRE 0
#define KIVO_SCHED_HOOK_POST 1

/* Selects the scripts of `event` ("task_edit", "task_create"). 0 or -1. */
int KIVOSchedHookInit(KIVO_SCHED_HOOK_CONTEXT* ctx, const char* event,
                      const KIVO_SCHED_TASK* oldTask, const KIVO_SCHED_TASK* newTask);
/* Runs one phase; -1 when the child could not run or could not export the variables. A failing
 * script does not fail the phase. */
int KIVOSchedHookRun(KIVO_SCHED_HOOK_CONTEXT* ctx, int phase);
int KIVOSchedHookExit(KIVO_SCHED_HOOK_CONTEXT* ctx);

#ifdef __cplusplus
}
#endif

#endif /* SCHED_KIVOSCHEDHOOK_H */
