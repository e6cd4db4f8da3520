// The power schedule file: any bytes must read without harm; every entry read has an id (or is
// refused as one that cannot be formed), and each listed task is found again by its id.
#include <cstdlib>

#include "backends/backend_kivoautopower.h"
#include "sched_fuzz_root.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 16) return 0;
  SchedFuzzWrite("/etc/power_sched.conf", data, size);
  for (int kind : {KIVO_POWER_ON, KIVO_POWER_OFF}) {
    KIVO_POWER_SCHED entries[KIVO_POWER_SCHED_MAX];
    int n = KIVOAutoPowerConfGet(kind, KIVO_POWER_SCHED_MAX, entries);
    if (n > KIVO_POWER_SCHED_MAX) abort();
    for (int i = 0; i < n; ++i) {
      long id = kivoautopower_get_from_psched(&entries[i], kind);
      if (id >= 0 && !kivoautopower_owns_id(id)) abort();
    }
  }
  PKIVO_SCHED_TASK list = nullptr;
  if (kivoautopower_list_get(&list, nullptr) > 0) {
    for (PKIVO_SCHED_TASK t = list; t; t = t->next) {
      KIVO_SCHED_TASK again{};
      if (kivoautopower_get_by_id(t->id, &again) != 1 || again.runHour != t->runHour) abort();
    }
  }
  KIVOSchedTaskListFree(&list);
  return 0;
}
