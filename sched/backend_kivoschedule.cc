// The task-file backend: create, edit, remove, defaults and run; the store is in store.cc and
// the crontab lines in crontab_sync.cc.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "backends/backend_kivoschedule.h"
#include "corelib/nlibc_err.h"
#include "corelib/nlibc_list.h"
#include "kivocrontab.h"
#include "platform/log.h"
#include "store_internal.h"

namespace {

// Refuses a schedule crontab cannot hold before anything is written.
int CheckSchedule(const KIVO_SCHED_TASK* task) {
  // KIVOSchedTaskCheckRange sets the error code itself; this wrapper only adds a log line with the
  // task's id and fields so callers can return -1 directly.
  if (KIVOSchedTaskCheckRange(task) < 0) {
    SYSLOG(LOG_ERR, "Schedule out of range. id:[%ld] time:[%lu:%lu] repeat:[%lu-%lu] date:[%lu-%lu] "
           NLIBC_ERR_FMT, task->id, task->runHour, task->runMin, task->repeatHour,
           task->lastWorkHour, task->startMonth, task->startDay, NLIBC_ERR_ARGS);
    return -1;
  }
  return 0;
}

// Stores the task under its id first, then rebuilds the task lines of crontab from the whole
// store; if the sync fails, the store already holds the task and -1 is returned.
int WriteAndSync(PKIVO_SCHED_TASK task) {
  if (kivoschedule_set_by_id(task->id, task) < 0) {
    SYSLOG(LOG_ERR, "set task failed. [%ld] " NLIBC_ERR_FMT, task->id, NLIBC_ERR_ARGS);
    return -1;
  }
  if (kivoschedule_sync() < 0) {
    SYSLOG(LOG_ERR, "sync crontab failed. " NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
    return -1;
  }
  return 0;
}

}  // namespace

// Runs command through system() and reports the outcome in *status; the return is 0 whenever the
// arguments are usable, even when the command itself failed, and -1 only for bad arguments.
int SchedRunShell(const char* command, int* status, char* comment, int size) {
  if (!command || !status || !comment || size <= 0) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  comment[0] = '\0';
  // At most three characters plus the terminator are written, however large size is; for example
  // exit code 127 gives "127", while a size of 2 leaves room for one digit only.
  size_t cap = static_cast<size_t>(size) < 4 ? static_cast<size_t>(size) : 4;
  int rc = system(command);
  // -1 from system() means no shell could be started; exit code 0 is success; death by a signal
  // puts the signal number in comment; any other exit puts the exit code there.
  if (rc == -1) {
    *status = KIVO_SCHED_RUN_NOT_STARTED;
  } else if (WIFEXITED(rc) && WEXITSTATUS(rc) == 0) {
    *status = KIVO_SCHED_RUN_OK;
  } else if (WIFSIGNALED(rc)) {
    *status = KIVO_SCHED_RUN_SIGNALED;
    snprintf(comment, cap, "%d", WTERMSIG(rc));
  } else {
    *status = KIVO_SCHED_RUN_FAILED;
    // A result that is neither a signal nor a normal exit leaves comment empty.
    if (WIFEXITED(rc)) snprintf(comment, cap, "%d", WEXITSTATUS(rc));
  }
  return 0;
}

extern "C" {

// The range check runs before an id is fetched, so a rejected task is left untouched; an empty
// name becomes "Task <id>", e.g. "Task 7" for id 7, and the id is written into the task before it
// is stored.
int kivoschedule_create(PKIVO_SCHED_TASK task) {
  if (!task) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  if (CheckSchedule(task) < 0) return -1;
  long id = 0;
  if (kivoschedule_next_id_get(&id) < 0) return -1;
  if (task->name[0] == '\0') snprintf(task->name, sizeof(task->name), "Task %ld", id);
  task->id = id;
  return WriteAndSync(task);
}

// The task is stored under the id it already carries; no new id is fetched.
int kivoschedule_edit(PKIVO_SCHED_TASK task) {
  if (!task) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  if (CheckSchedule(task) < 0) return -1;
  return WriteAndSync(task);
}

// Passing nullptr to the store removes the entry. A store result of 0 returns 0 without touching
// crontab; a positive result rewrites the task lines and returns 1.
int kivoschedule_remove(long id) {
  int rc = kivoschedule_set_by_id(id, nullptr);
  if (rc < 0) {
    SYSLOG(LOG_ERR, "set task failed. [%ld] " NLIBC_ERR_FMT, id, NLIBC_ERR_ARGS);
    return -1;
  }
  if (rc == 0) return 0;
  if (kivoschedule_sync() < 0) {
    SYSLOG(LOG_ERR, "sync crontab failed. " NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
    return -1;
  }
  return 1;
}

int kivoschedule_get_default(PKIVO_SCHED_TASK task) {
  if (!task) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  NLIBC_SZHASH* hash = NLIBCSzHashAlloc(1024);
  if (!hash) {
    SYSLOG(LOG_ERR, "Alloc hash failed. " NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
    return -1;
  }
  // The guard holds the address of hash, not its value, so it frees whatever table
  // NLIBCSzHashSetValue leaves in hash, on every return path.
  std::unique_ptr<NLIBC_SZHASH*, void (*)(NLIBC_SZHASH**)> guard(
      &hash, [](NLIBC_SZHASH** h) { NLIBCSzHashFree(*h); });
  long next = 0;
  if (kivoschedule_next_id_get(&next) < 0) {
    SYSLOG(LOG_ERR, "Get next id failed. " NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
    return -1;
  }
  char name[64];
  snprintf(name, sizeof name, "Task %ld", next);
  // Defaults given as text and read back by SchedFillTaskFromHash: id -1, the next id only inside
  // the name (e.g. "Task 7"), 00:00, a zero start date, an empty command, enabled and daily.
  const char* pairs[][2] = {
      {"id", "-1"},         {"name", name},     {"run hour", "0"},    {"run min", "0"},
      {"start year", "0"},  {"start month", "0"}, {"start day", "0"}, {"app", ""},
      {"app name", ""},     {"action", ""},     {"cmd", ""},          {"state", "enabled"},
      {"type", "daily"},
  };
  for (const auto& p : pairs) {
    if (NLIBCSzHashSetValue(&hash, p[0], p[1]) < 0) {
      SYSLOG(LOG_ERR, "Alloc hash failed. " NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
      return -1;
    }
  }
  return SchedFillTaskFromHash(task, hash, false);
}

// Runs the task's command at once, outside cron, with the same status and comment rules as
// SchedRunShell.
int kivoschedule_run(PKIVO_SCHED_TASK task, int* status, char* comment, int size) {
  if (!task) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  return SchedRunShell(task->cmd, status, comment, size);
}

// Fills the function table only when name is exactly "kivoschedule"; owns_id is set to null and
// the other entries point at this backend's functions.
int kivoschedule_init(const char* name, PKIVO_SCHED_BACKEND backend) {
  if (!name || !backend || strcmp(name, "kivoschedule") != 0) {
    SYSLOG(LOG_ERR, "backend name is mismatch for kivoschedule!! [%s]", name ? name : "(null)");
    return -1;
  }
  backend->name = "kivoschedule";
  backend->sync = kivoschedule_sync;
  backend->create = kivoschedule_create;
  backend->edit = kivoschedule_edit;
  backend->remove = kivoschedule_remove;
  backend->get_default = kivoschedule_get_default;
  backend->owns_id = nullptr;
  backend->get_by_id = kivoschedule_get_by_id;
  backend->run = kivoschedule_run;
  backend->list_get = kivoschedule_list_get;
  return 0;
}

}  // extern "C"
