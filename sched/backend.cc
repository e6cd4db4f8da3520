// The backend table and the public task operations that dispatch to it.
#include "backend.h"

#include <cstdlib>
#include <cstring>

#include "backends/backend_kivoautopower.h"
#include "backends/backend_kivoschedule.h"
#include "corelib/nlibc_err.h"
#include "kivoschedhook.h"
#include "platform/log.h"

namespace {

// Holds the registered backends in registration order. count is how many leading entries are
// valid, and registered records that every entry initialised, so later calls skip registration.
struct BackendTable {
  KIVO_SCHED_BACKEND entries[KIVO_SCHED_MAX_BACKENDS];
  int count;
  bool registered;
};
// A single zero-initialised table for the whole process, filled lazily by the first call that
// needs a backend.
BackendTable table{};

// The first registered backend of the task's id whose operation for `purpose` is present.
template <typename Op>
PKIVO_SCHED_BACKEND FindFor(const KIVO_SCHED_TASK* task, Op KIVO_SCHED_BACKEND::*op,
                            const char* purpose, int* index) {
  // An entry matches on the task's backend id and must also have the requested operation set. A
  // backend that leaves the operation null is passed over, and a later entry with the same id
  // could serve it.
  for (int i = 0; i < table.count; ++i) {
    if (table.entries[i].id == task->backend && table.entries[i].*op) {
      *index = i;
      return &table.entries[i];
    }
  }
  // Reached when no entry matches. It sets the not-found code, so CallFor returns -1 without
  // logging again.
  SYSLOG(LOG_ERR, "No %s backend (%ld) is found for task [%ld] ", purpose, task->backend,
         task->id);
  NLIBC_ERR_SET(NLIBC_ERR_NOT_FOUND);
  return nullptr;
}

int CallFor(PKIVO_SCHED_TASK task, int (*KIVO_SCHED_BACKEND::*op)(PKIVO_SCHED_TASK),
            const char* purpose) {
  int index = 0;
  PKIVO_SCHED_BACKEND backend = FindFor(task, op, purpose, &index);
  if (!backend) return -1;
  // The backend's result is passed through unchanged, positive values included. Only a negative
  // result is logged, and the log gives the table index rather than the backend id.
  int rc = (backend->*op)(task);
  if (rc < 0)
    SYSLOG(LOG_ERR, "Failed to %s for backend [%ld] id:[%ld] " NLIBC_ERR_FMT, purpose,
           static_cast<long>(index), task->id, NLIBC_ERR_ARGS);
  return rc;
}

// Wraps registration so that public operations get -1 when it fails; after one success,
// registration does not run again.
int InitBackends() {
  if (KIVOSchedBackendInit() < 0) {
    SYSLOG(LOG_ERR, "Init backend failed. " NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
    return -1;
  }
  return 0;
}

int BadTask() {
  SYSLOG(LOG_ERR, "Invaild Argument (%s)=[%d]\n", "((void *)0) != pTask", 0);
  NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
  return -1;
}

}  // namespace

extern "C" {

int KIVOSchedBackendInit(void) {
  // Once every backend has registered, further calls return at once. After a failure, count is
  // reset to 0 and registered stays false, so the next call starts over from the first backend.
  if (table.registered) return 0;
  struct {
    long id;
    const char* name;
    const char* init_name;
    int (*init)(const char*, PKIVO_SCHED_BACKEND);
  } const backends[] = {
      {KIVO_SCHED_BACKEND_KIVOSCHEDULE, "kivoschedule", "kivoschedule_init", kivoschedule_init},
      {KIVO_SCHED_BACKEND_KIVOAUTOPOWER, "kivoautopower", "kivoautopower_init",
       kivoautopower_init},
  };
  for (const auto& b : backends) {
    if (table.count >= KIVO_SCHED_MAX_BACKENDS) {
      SYSLOG(LOG_ERR, "Too many backends");
      table.count = 0;
      return -1;
    }
    // Each entry is zeroed before the backend's init fills it. Operations that the backend does
    // not provide therefore stay null and are skipped by the lookups.
    PKIVO_SCHED_BACKEND entry = &table.entries[table.count];
    *entry = KIVO_SCHED_BACKEND{};
    entry->id = b.id;
    if (b.init(b.name, entry) < 0) {
      SYSLOG(LOG_ERR, "Backend init failed on backends %s.", b.init_name);
      table.count = 0;
      return -1;
    }
    ++table.count;
  }
  table.registered = true;
  return 0;
}

PKIVO_SCHED_BACKEND KIVOSchedBackendGet(long id) {
  // Registers on demand. A null result with the not-found code means no backend has this id.
  if (KIVOSchedBackendInit() < 0) return nullptr;
  for (int i = 0; i < table.count; ++i)
    if (table.entries[i].id == id) return &table.entries[i];
  NLIBC_ERR_SET(NLIBC_ERR_NOT_FOUND);
  return nullptr;
}

// The caller must set the record's backend id first, because CallFor chooses the backend from it.
int KIVOSchedTaskGetDefault(PKIVO_SCHED_TASK task) {
  if (!task) return BadTask();
  if (InitBackends() < 0) return -1;
  return CallFor(task, &KIVO_SCHED_BACKEND::get_default, "get_default");
}

int KIVOSchedTaskGetByID(long id, PKIVO_SCHED_TASK task) {
  if (!task) return BadTask();
  if (InitBackends() < 0) return -1;
  // Unlike the other operations, this one asks the backends in order. A backend whose ownership
  // test rejects the id, or that has no get_by_id, is skipped. A negative result stops the search,
  // 1 means found, and 0 means "not my task", so the next backend is tried.
  for (int i = 0; i < table.count; ++i) {
    PKIVO_SCHED_BACKEND b = &table.entries[i];
    if (b->owns_id && !b->owns_id(id)) continue;
    if (!b->get_by_id) continue;
    int rc = b->get_by_id(id, task);
    if (rc < 0) {
      SYSLOG(LOG_ERR, "Failed to get_by_id for backend [%d] id:[%ld] " NLIBC_ERR_FMT, i, id,
             NLIBC_ERR_ARGS);
      return -1;
    }
    if (rc == 1) return 0;
  }
  SYSLOG(LOG_ERR, "No %s backend is found for task [%ld] ", "get_by_id", id);
  NLIBC_ERR_SET(NLIBC_ERR_NOT_FOUND);
  return -1;
}

int KIVOSchedTaskCreate(PKIVO_SCHED_TASK task) {
  if (!task) return BadTask();
  if (InitBackends() < 0) return -1;
  int result = CallFor(task, &KIVO_SCHED_BACKEND::create, "create");
  KIVO_SCHED_HOOK_CONTEXT ctx{};
  // Hooks run only after the backend call, with its result stored in the context. If hook setup
  // fails, the hooks are skipped and the create result is still returned.
  if (KIVOSchedHookInit(&ctx, "task_create", nullptr, task) == 0) {
    ctx.result = result;
    if (KIVOSchedHookRun(&ctx, KIVO_SCHED_HOOK_POST) < 0)
      SYSLOG(LOG_ERR, "Fail to execute task plugin (POST)");
    if (KIVOSchedHookExit(&ctx) < 0)
      SYSLOG(LOG_ERR, "Fail to do plugin exit" NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
  }
  return result;
}

int KIVOSchedTaskEdit(PKIVO_SCHED_TASK task) {
  if (!task) return BadTask();
  // The stored copy holds the task as it was before the change, for the hooks; the guard frees it
  // on every return path.
  auto* stored = static_cast<PKIVO_SCHED_TASK>(calloc(1, sizeof(KIVO_SCHED_TASK)));
  if (!stored) {
    NLIBC_ERR_SET(NLIBC_ERR_OUT_OF_MEMORY);
    return -1;
  }
  struct Guard {
    PKIVO_SCHED_TASK t;
    ~Guard() { free(t); }
  } guard{stored};
  if (KIVOSchedTaskGetByID(task->id, stored) < 0) {
    SYSLOG(LOG_ERR, "get task failed. id:[%ld] " NLIBC_ERR_FMT, task->id, NLIBC_ERR_ARGS);
    return -1;
  }
  KIVO_SCHED_HOOK_CONTEXT ctx{};
  // Unlike create, a hook setup failure here stops before the backend edit. A PRE hook failure is
  // only logged, and the edit still runs.
  if (KIVOSchedHookInit(&ctx, "task_edit", stored, task) < 0) {
    SYSLOG(LOG_ERR, "Fail to do plugin init" NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
    return -1;
  }
  if (KIVOSchedHookRun(&ctx, KIVO_SCHED_HOOK_PRE) < 0)
    SYSLOG(LOG_ERR, "Fail to execute task plugin (PRE)");
  int result = InitBackends() < 0 ? -1 : CallFor(task, &KIVO_SCHED_BACKEND::edit, "edit");
  ctx.result = result;
  if (KIVOSchedHookRun(&ctx, KIVO_SCHED_HOOK_POST) < 0)
    SYSLOG(LOG_ERR, "Fail to execute task plugin (POST)");
  if (KIVOSchedHookExit(&ctx) < 0)
    SYSLOG(LOG_ERR, "Fail to do plugin exit" NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
  return result;
}

int KIVOSchedTaskLoad(long id, PKIVO_SCHED_TASK task) {
  // Ids below -1 are refused. An id of -1 gives backend defaults for a new task; any other id
  // loads that task.
  if (!task || id < -1) return BadTask();
  if (id == -1) {
    if (KIVOSchedTaskGetDefault(task) < 0) {
      SYSLOG(LOG_ERR, "get default task failed. " NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
      return -1;
    }
    return 0;
  }
  if (KIVOSchedTaskGetByID(id, task) < 0) {
    SYSLOG(LOG_ERR, "get task failed. [%ld] " NLIBC_ERR_FMT, id, NLIBC_ERR_ARGS);
    return -1;
  }
  return 0;
}

int KIVOSchedTaskSave(PKIVO_SCHED_TASK task) {
  if (!task) return BadTask();
  // A record still marked new is created and any other is edited in place; for example, a record
  // filled by KIVOSchedTaskLoad(-1, ...) goes to create.
  if (task->id == -1) {
    if (KIVOSchedTaskCreate(task) < 0) {
      SYSLOG(LOG_ERR, "Add task failed. " NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
      return -1;
    }
    return 0;
  }
  if (KIVOSchedTaskEdit(task) < 0) {
    SYSLOG(LOG_ERR, "Set task failed. [%ld] " NLIBC_ERR_FMT, task->id, NLIBC_ERR_ARGS);
    return -1;
  }
  return 0;
}

}  // extern "C"
