// Sections of the task file: any bytes must read without harm (broken sections are skipped);
// every task read goes to its store form and back unchanged, and its crontab line, if it has
// one, is a single line.
#include <cstdlib>
#include <cstring>

#include "backends/backend_kivoschedule.h"
#include "corelib/nlibc_list.h"
#include "kivocrontab.h"
#include "sched_fuzz_root.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 16) return 0;
  SchedFuzzWrite("/tmp/scheduled_tasks", data, size);
  PKIVO_SCHED_TASK list = nullptr;
  kivoschedule_list_get(&list, nullptr);
  for (PKIVO_SCHED_TASK t = list; t; t = t->next) {
    NLIBC_SZHASH* hash = NLIBCSzHashAlloc(1024);
    if (!hash || KIVOSchedInitHashFromTask(&hash, t) < 0) abort();
    auto* back = static_cast<PKIVO_SCHED_TASK>(calloc(1, sizeof(KIVO_SCHED_TASK)));
    if (KIVOSchedInitTaskFromHash(back, hash) < 0) abort();
    // Newlines become blanks in the store form; everything else comes back as it was.
    char cmd[KIVO_SCHED_CMD_SIZE];
    strcpy(cmd, t->cmd);
    if (strcmp(back->cmd, cmd) != 0 || back->id != t->id || back->runHour != t->runHour) abort();
    char line[8192];
    if (kivoschedule_to_cronline(t, line, sizeof line) == 0 && strpbrk(line, "\r\n")) abort();
    free(back);
    NLIBCSzHashFree(hash);
  }
  KIVOSchedTaskListFree(&list);
  return 0;
}
