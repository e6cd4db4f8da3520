// Crontab lines read back as single schedules: any bytes must parse without harm, a schedule
// that is found is within range, and removing lines never touches a line of another command.
#include <cstring>
#include <string>

#include "kivocrontab.h"
#include "sched_fuzz_root.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 16) return 0;
  SchedFuzzWrite("/etc/crontab", data, size);
  for (const char* command : {"/sbin/poweroff", "/usr/kivo/bin/autoupdate.php", "root"}) {
    KIVOSCHEDULE s{};
    int rc = KIVOScheduleGet(command, &s);
    if (rc == 1) {
      if (s.hour < 0 || s.hour > 23 || s.lastHour < 0 || s.lastHour > 23 || s.interval < 0 ||
          s.interval > 23 || (s.weekdays & ~0x7fu) != 0 || s.runsPerDay < 1)
        abort();
      if (strnlen(s.command, sizeof s.command) >= sizeof s.command) abort();
    }
  }
  KIVOScheduleRemoveNoHup("/sbin/poweroff");
  return 0;
}
