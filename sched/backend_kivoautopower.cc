// The power backend: power schedule entries as tasks, and the synchronisation that makes the
// schedule effective (crontab for power off, firmware for power on, standby mode).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "backends/backend_kivoautopower.h"
#include "corelib/nlibc_err.h"
#include "corelib/nlibc_file.h"
#include "kivocrontab.h"
#include "kivoscheddate.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/powerboard.h"
#include "platform/root.h"
#include "store_internal.h"

namespace {

// One of these two codes is sent after the power-on schedule is written: the first when the record
// flag is 1, that is, when at least one enabled entry was kept, and the second otherwise.
constexpr unsigned kScheduleActive = 0x5700;
constexpr unsigned kScheduleInactive = 0x5701;
// Device, register and bit mask of the super I/O setting that KIVOAutoPowerStandbyAdjust sets or
// clears; the other bits of the register are kept.
constexpr uint8_t kEupDevice = 4;
constexpr uint8_t kEupRegister = 0xFA;
constexpr uint8_t kEupBits = 0x12;

// Pairs an entry decoded from an id with its kind, power on or power off.
struct Decoded {
  int kind;
  KIVO_POWER_SCHED entry;
};

// A task id carries the whole entry in its decimal digits. The digits from ten million up give k,
// the next three the weekday bits, then two digits for the hour and two for the minute. For
// 71271530, k is 7, so the entry is power on and enabled, with weekdays 7127 - 7000 = 127, hour 15
// and minute 30. A k of 8 or more means power off, and only 7 and 9 mean enabled.
bool DecodeId(long id, Decoded* out) {
  if (!kivoautopower_owns_id(id)) return false;
  long k = id / 10000000L;
  out->kind = k >= 8 ? KIVO_POWER_OFF : KIVO_POWER_ON;
  out->entry.enabled = (k == 7 || k == 9) ? 1 : 0;
  out->entry.minute = static_cast<unsigned char>(id % 100);
  out->entry.hour = static_cast<unsigned char>((id / 100) % 100);
  out->entry.weekdays = static_cast<unsigned char>(id / 10000 - k * 1000);
  return true;
}

// Fills a record that holds the backend defaults from one entry.
int TaskFromEntry(PKIVO_SCHED_TASK task, const KIVO_POWER_SCHED& e, int kind) {
  task->state = e.enabled == 1 ? KIVO_SCHED_STATE_ENABLED : KIVO_SCHED_STATE_DISABLED;
  // Bit i of the weekdays becomes character i of the week string, so weekdays 5 gives "1010000"
  // and 127 gives "1111111". The value 127 is also the only one reported as daily.
  for (int i = 0; i < 7; ++i) task->week[i] = (e.weekdays & (1u << i)) ? '1' : '0';
  task->week[7] = '\0';
  task->type = e.weekdays == 127 ? KIVO_SCHED_TYPE_DAILY : KIVO_SCHED_TYPE_WEEKLY;
  task->runHour = e.hour;
  // The last work hour equals the run hour and repeatHour is 0, so the entry reads as one run per
  // selected day.
  task->lastWorkHour = e.hour;
  task->runMin = e.minute;
  task->repeatHour = 0;
  task->canEditOwner = 0;
  task->canEditName = 0;
  task->listable = 1;
  task->canRunAppSameTime = 1;
  task->canRunTaskSameTime = 1;
  // Only power-off tasks can be started from the interface, matching kivoautopower_run, which does
  // nothing for power on.
  task->canRunFromUi = kind == KIVO_POWER_OFF ? 1 : 0;
  KIVOSchedCopyText(task->app, sizeof(task->app), "KIVO.VRT.TaskScheduler.AutoPower");
  KIVOSchedCopyText(task->appArgs, sizeof(task->appArgs),
                    kind == KIVO_POWER_OFF ? "poweroff" : "poweron");
  KIVOSchedCopyText(task->appName, sizeof(task->appName), "#schedule:power_on_off#");
  KIVOSchedCopyText(task->action, sizeof(task->action),
                    kind == KIVO_POWER_OFF ? "#schedule:power_off#" : "#schedule:power_on#");
  task->backend = KIVO_SCHED_BACKEND_KIVOAUTOPOWER;
  // Computed last, after every schedule field above is filled, because it reads them from the
  // record.
  if (KIVOSchedNextTriggerTime(task) < 0) {
    SYSLOG(LOG_ERR, "Failed to obtain next trigger time. id:[%ld]. " NLIBC_ERR_FMT, task->id,
           NLIBC_ERR_ARGS);
    return -1;
  }
  return 0;
}

// Refuses times the firmware and crontab cannot hold rather than cutting them to a byte.
int EntryFromTask(const KIVO_SCHED_TASK* task, KIVO_POWER_SCHED* e) {
  // An hour above 23 or a minute above 59 is refused with the bad-parameter code instead of being
  // narrowed to a byte.
  if (!task || task->runHour > 23 || task->runMin > 59) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  *e = KIVO_POWER_SCHED{};
  e->enabled = task->state == KIVO_SCHED_STATE_ENABLED ? 1 : 0;
  // Any character other than '0' in the first seven positions sets that day's bit, and a shorter
  // week string leaves the missing days clear; for example, "0110" gives weekdays 6.
  size_t len = strnlen(task->week, sizeof(task->week));
  for (size_t i = 0; i < 7 && i < len; ++i)
    if (task->week[i] != '0') e->weekdays = static_cast<unsigned char>(e->weekdays | (1u << i));
  e->hour = static_cast<unsigned char>(task->runHour);
  e->minute = static_cast<unsigned char>(task->runMin);
  return 0;
}

const char* KindWord(int kind, bool capital) {
  if (kind == KIVO_POWER_OFF) return capital ? "Off" : "off";
  return capital ? "On" : "on";
}

// True only when the read returns a positive count and the text equals value, so a missing file or
// key reads as false.
bool KeyIs(const char* path, const char* key, const char* value) {
  char buf[256];
  int n = NLIBCFileGetKeyValue(platform::SysPath(path).c_str(), key, buf, sizeof buf, 0);
  return n > 0 && strcmp(buf, value) == 0;
}

int SendCommand(platform::PowerBoard& board, unsigned code) {
  // On boards whose supportuart2 key is yes, the command goes over a serial line as a single
  // letter instead of through the board interface. The send sets step to the stage it reached, so
  // the log can tell an open failure from a write failure.
  if (KeyIs(paths::kDefaultsKivoinfo, "supportuart2", "yes")) {
    const char* step = "open";
    if (platform::PowerSerialSend(code == kScheduleActive ? "s" : "r", &step) < 0) {
      // errno is saved at once so that the logging calls that follow cannot change the value
      // reported.
      int err = errno;
      if (strcmp(step, "open") == 0)
        platform::Log(LOG_ERR, "open uart2 error, error=(%d)%s", err, strerror(err));
      else
        platform::Log(LOG_ERR, "write to uart2 error, error=(%d)%s", err, strerror(err));
      return -1;
    }
    return 0;
  }
  return board.Command(code, 0, "");
}

// Takes the count from the port-count file when it holds a positive integer, then from the
// maxlanport key, and finally falls back to 1. The maxlanport text goes through atoi, so
// non-numeric text gives 0, which KIVOAutoPowerStandbyAdjust refuses.
int InternalPortCount() {
  std::string path = platform::SysPath(paths::kInternalNetifNum);
  if (FILE* f = fopen(path.c_str(), "r")) {
    int n = 0;
    bool ok = fscanf(f, "%d", &n) == 1;
    fclose(f);
    if (ok && n > 0) return n;
  }
  char buf[64];
  if (NLIBCFileGetKeyValue(platform::SysPath(paths::kDefaultsKivoinfo).c_str(), "maxlanport", buf,
                           sizeof buf, 0) > 0)
    return atoi(buf);
  return 1;
}

bool AnyPortWakesOnLan(int ports) {
  if (!KeyIs(paths::kDefaultsKivoinfo, "support_wol", "yes")) return false;
  // Keys are built as eth0_wol_options, eth1_wol_options and so on. Any value other than "d"
  // counts as waking, and a missing key does not.
  for (int i = 0; i < ports; ++i) {
    char key[64], buf[64];
    snprintf(key, sizeof key, "%s%s", ("eth" + std::to_string(i)).c_str(), "_wol_options");
    if (NLIBCFileGetKeyValue(platform::SysPath(paths::kKivoinfo).c_str(), key, buf, sizeof buf,
                             0) > 0 &&
        strcmp(buf, "d") != 0)
      return true;
  }
  return false;
}

int SetPowerOn() {
  // Reads the power-on entries and keeps the enabled ones in the firmware record. Standby
  // adjustment is tried before the write, but its failure does not stop it.
  KIVO_POWER_SCHED entries[KIVO_POWER_SCHED_MAX];
  int n = KIVOAutoPowerConfGet(KIVO_POWER_ON, KIVO_POWER_SCHED_MAX, entries);
  if (n < 0) return -1;
  KIVO_POWER_ON_RECORD record{};
  KIVOAutoPowerRecordBuild(entries, n, &record);
  KIVOAutoPowerStandbyAdjust();  // its result does not stop the schedule

  platform::PowerBoard board;
  if (!board.Open()) {
    NLIBC_ERR_SET(NLIBC_ERR_OPEN);
    SYSLOG(LOG_ERR, "set auto poweron fail");
    return -1;
  }
  // Only a record with entries is shifted to UTC; an empty one is written as it is, together with
  // the inactive code.
  if (record.flag == 1) KIVOAutoPowerRecordToUTC(&record);
  // The schedule is written before the command is sent. If either step fails, the write error is
  // set and -1 is returned.
  if (board.SetPowerOnSchedule(&record, sizeof record) < 0 ||
      SendCommand(board, record.flag == 1 ? kScheduleActive : kScheduleInactive) < 0) {
    NLIBC_ERR_SET(NLIBC_ERR_WRITE);
    SYSLOG(LOG_ERR, "set auto poweron fail");
    return -1;
  }
  return 0;
}

int PowerOffError() {
  SYSLOG(LOG_ERR, "Set Power Off Schedule ERROR! " NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
  return -1;
}

}  // namespace

extern "C" {

// Slots are filled in entry order with minute, hour and weekday bits. Disabled entries are
// skipped, filling stops at the maximum, and flag is 1 when at least one slot was filled.
void KIVOAutoPowerRecordBuild(const KIVO_POWER_SCHED* entries, int count,
                              KIVO_POWER_ON_RECORD* record) {
  *record = KIVO_POWER_ON_RECORD{};
  for (int i = 0; i < count && record->count < KIVO_POWER_SCHED_MAX; ++i) {
    if (entries[i].enabled != 1) continue;
    unsigned char* slot = record->slots[record->count++];
    slot[0] = entries[i].minute;
    slot[1] = entries[i].hour;
    slot[2] = entries[i].weekdays;
  }
  record->flag = record->count != 0 ? 1 : 0;
}

void KIVOAutoPowerRecordToUTC(KIVO_POWER_ON_RECORD* record) {
  tzset();
  time_t now = platform::Now();
  struct tm tm {};
  localtime_r(&now, &tm);
  // d is the negated local UTC offset at the current moment, so the conversion uses today's
  // daylight saving state for every slot.
  long d = -tm.tm_gmtoff;  // seconds west of UTC, daylight saving included
  for (unsigned i = 0; i < record->count && i < KIVO_POWER_SCHED_MAX; ++i) {
    unsigned char* slot = record->slots[i];
    // Minutes shift first and carry into the hour. At UTC+5:30, d is -19800, so a 00:10 slot gets
    // m = 10 - 30 = -20, giving minute 40 and carry -1; then h = 0 - 1 - 5 = -6, giving hour 18.
    long m = slot[0] + (d % 3600) / 60;
    long carry = m < 0 ? -1 : (m >= 60 ? 1 : 0);
    slot[0] = static_cast<unsigned char>((m + 60) % 60);
    long h = slot[1] + carry + d / 3600;
    slot[1] = static_cast<unsigned char>((h + 24) % 24);
    // move is -1, 0 or 1 day, depending on where h fell relative to 0..23. In the example above, h
    // = -6 gives move -1, so each weekday bit moves down one position and bit 0 wraps to bit 6.
    long move = (h + 24) / 24 - 1;
    unsigned days = 0;
    for (long b = 0; b < 7; ++b)
      if (slot[2] & (1u << b)) days |= 1u << ((b + move + 7) % 7);
    slot[2] = static_cast<unsigned char>(days);
  }
}

int KIVOAutoPowerStandbyAdjust(void) {
  platform::PowerBoard probe;
  if (!probe.Open()) {
    NLIBC_ERR_SET(NLIBC_ERR_OPEN);
    return -1;
  }
  // Mode 2 leaves the setting untouched; any other mode goes on to decide whether the bits are
  // set.
  int mode = probe.StandbyMode();
  if (mode < 0) {
    NLIBC_ERR_SET(NLIBC_ERR_READ);
    return -1;
  }
  if (mode == 2) return 0;
  int ports = InternalPortCount();
  if (ports < 1) {
    NLIBC_ERR_SET(NLIBC_ERR_CHILD);
    return -1;
  }
  KIVO_POWER_SCHED entries[KIVO_POWER_SCHED_MAX];
  int n = KIVOAutoPowerConfGet(KIVO_POWER_ON, KIVO_POWER_SCHED_MAX, entries);
  if (n < 0) return -1;
  bool any_on = false;
  for (int i = 0; i < n; ++i) any_on = any_on || entries[i].enabled == 1;
  // The bits are set only when no port wakes on LAN and either the mode is 0 or no power-on entry
  // is enabled; otherwise they are cleared.
  bool allowed = !AnyPortWakesOnLan(ports) && (mode == 0 || !any_on);

  platform::PowerBoard board;
  if (!board.Open()) {
    SYSLOG(LOG_ERR, "open kivobios faild.");
    NLIBC_ERR_SET(NLIBC_ERR_OPEN);
    return -1;
  }
  uint8_t value = 0;
  if (board.SuperIoRead(kEupDevice, kEupRegister, &value) < 0) {
    SYSLOG(LOG_ERR, "superio read faild.");
    NLIBC_ERR_SET(NLIBC_ERR_READ);
    return -1;
  }
  // The register is read, changed and written back, so bits outside kEupBits keep their values.
  value = allowed ? static_cast<uint8_t>(value | kEupBits)
                  : static_cast<uint8_t>(value & ~kEupBits);
  if (board.SuperIoWrite(kEupDevice, kEupRegister, value) < 0) {
    SYSLOG(LOG_ERR, "superio write faild.");
    NLIBC_ERR_SET(NLIBC_ERR_WRITE);
    return -1;
  }
  return 0;
}

int kivoautopower_sync(void) {
  // The power-on schedule is written first, and a failure there skips the power-off crontab work
  // entirely.
  if (SetPowerOn() < 0) {
    SYSLOG(LOG_ERR, "set auto poweron failed. " NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
    return -1;
  }
  KIVO_POWER_SCHED off[KIVO_POWER_SCHED_MAX];
  int n = KIVOAutoPowerConfGet(KIVO_POWER_OFF, KIVO_POWER_SCHED_MAX, off);
  if (n < 0) {
    SYSLOG(LOG_ERR, "get auto power off failed. " NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
    return -1;
  }
  std::string crontab = platform::SysPath(paths::kSchedCrontab);
  // The removal call is repeated until it returns 0, at most 100 times, to clear crontab lines
  // keyed by the power-off check command before new ones are added.
  for (int removed = 0; removed < 100; ++removed) {
    int rc = NLIBCFileSetLine(crontab.c_str(), paths::kPoweroffCheck, nullptr, 0);
    if (rc < 0) {
      SYSLOG(LOG_ERR, "Failed to remove line in crontab (0x%x)", NLIBCErrGet());
      return PowerOffError();
    }
    if (rc == 0) break;
  }
  if (KIVOCrontabUpdate(paths::kPoweroffCheck, nullptr, 1) < 0) {
    SYSLOG(LOG_ERR, "Failed to kill crontab task (0x%x)", NLIBCErrGet());
    return PowerOffError();
  }
  // Adds one schedule line per enabled power-off entry, running at its hour and minute on its
  // weekdays with no repeat interval.
  for (int i = 0; i < n; ++i) {
    if (off[i].enabled == 0) continue;
    KIVOSCHEDULE s{};
    s.weekdays = off[i].weekdays;
    s.hour = off[i].hour;
    s.interval = 0;
    s.lastHour = off[i].hour;
    s.minute = off[i].minute;
    KIVOSchedCopyText(s.command, sizeof(s.command), paths::kPoweroffCheck);
    if (KIVOScheduleSet(&s, 1) < 0) {
      SYSLOG(LOG_ERR, "KIVOScheduleSet Error %d", NLIBCErrGet());
      return PowerOffError();
    }
  }
  return 0;
}

int kivoautopower_get_default(PKIVO_SCHED_TASK task) {
  if (!task) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  // The defaults go through the same hash reader used for stored tasks, starting the record with
  // id -1. The hash is freed whether the filling succeeds or not.
  NLIBC_SZHASH* hash = NLIBCSzHashAlloc(1024);
  if (!hash) {
    SYSLOG(LOG_ERR, "Alloc hash failed. " NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
    return -1;
  }
  const char* pairs[][2] = {
      {"id", "-1"},        {"name", "Power"},  {"run hour", "0"},    {"run min", "0"},
      {"start year", "0"}, {"start month", "0"}, {"start day", "0"}, {"app", ""},
      {"app name", "#schedule:power_on_off#"}, {"action", ""},       {"cmd", ""},
      {"state", "enabled"}, {"type", "daily"},
  };
  int rc = 0;
  for (const auto& p : pairs) {
    if (NLIBCSzHashSetValue(&hash, p[0], p[1]) < 0) {
      SYSLOG(LOG_ERR, "Alloc hash failed. " NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
      rc = -1;
      break;
    }
  }
  if (rc == 0) rc = SchedFillTaskFromHash(task, hash, false);
  NLIBCSzHashFree(hash);
  return rc;
}

int kivoautopower_list_get(PKIVO_SCHED_TASK* head, KIVO_SCHED_FILTER filter) {
  if (!head) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  // New tasks are collected in a private list and attached to *head only after every entry has
  // been read. On any failure the caller's list is untouched and the partial list is freed.
  PKIVO_SCHED_TASK local = nullptr;
  int count = 0;
  for (int kind = KIVO_POWER_ON; kind <= KIVO_POWER_OFF; ++kind) {
    KIVO_POWER_SCHED entries[KIVO_POWER_SCHED_MAX];
    int n = KIVOAutoPowerConfGet(kind, KIVO_POWER_SCHED_MAX, entries);
    if (n < 0) {
      SYSLOG(LOG_ERR, "Get auto poweron conf failed. " NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
      KIVOSchedTaskListFree(&local);
      return -1;
    }
    for (int k = 0; k < n; ++k) {
      // An entry no id can stand for (a hand-edited file) is left out; the others still read.
      const long id = kivoautopower_get_from_psched(&entries[k], kind);
      if (id < 0) {
        SYSLOG(LOG_ERR, "kivoautopower_get_from_psched failed.");
        SYSLOG(LOG_ERR, "Power%s entry %d is left out of the task list.", KindWord(kind, true), k);
        continue;
      }
      auto* task = static_cast<PKIVO_SCHED_TASK>(calloc(1, sizeof(KIVO_SCHED_TASK)));
      if (!task) {
        SYSLOG(LOG_ERR, "malloc KIVO_SCHED_TASK failed.");
        NLIBC_ERR_SET(NLIBC_ERR_OUT_OF_MEMORY);
        KIVOSchedTaskListFree(&local);
        return -1;
      }
      const char* failure = nullptr;
      if (kivoautopower_get_default(task) < 0) {
        SYSLOG(LOG_ERR, "Get default failed. " NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
        failure = "default";
      } else {
        // Names number each entry by its position within its kind, for example "PowerOn task 0"
        // and "PowerOff task 0".
        snprintf(task->name, sizeof(task->name), "Power%s task %d", KindWord(kind, true), k);
        task->id = id;
        if (TaskFromEntry(task, entries[k], kind) < 0) {
          SYSLOG(LOG_ERR, "Get task from Power schedule failed. ");
          failure = "entry";
        }
      }
      if (failure) {
        free(task);
        KIVOSchedTaskListFree(&local);
        return -1;
      }
      // A task the filter rejects is freed and not counted.
      if (filter && !filter(task)) {
        free(task);
        continue;
      }
      // Prepending reverses the order, so the last power-off entry comes first in the appended
      // part.
      task->next = local;
      local = task;
      ++count;
    }
  }
  if (local) {
    // The new tasks go after any tasks already in *head, and the return value counts only the
    // tasks added here.
    PKIVO_SCHED_TASK* tail = head;
    while (*tail) tail = &(*tail)->next;
    *tail = local;
  }
  return count;
}

int kivoautopower_get_by_id(long id, PKIVO_SCHED_TASK task) {
  if (!task) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  // Set before the id check, so the record names this backend even when 0 is returned.
  task->backend = KIVO_SCHED_BACKEND_KIVOAUTOPOWER;
  Decoded d{};
  // Returning 0 means "not found here" and lets the dispatcher try the next backend; -1 is kept
  // for read failures.
  if (!DecodeId(id, &d)) return 0;
  KIVO_POWER_SCHED entries[KIVO_POWER_SCHED_MAX];
  int n = KIVOAutoPowerConfGet(d.kind, KIVO_POWER_SCHED_MAX, entries);
  if (n < 0) {
    SYSLOG(LOG_ERR, "Get auto poweron conf failed. " NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
    return -1;
  }
  int index = -1;
  // The stored entry is found by recomputing each entry's id and comparing; the first match wins.
  for (int i = 0; i < n && index < 0; ++i) {
    long entry_id = kivoautopower_get_from_psched(&entries[i], d.kind);
    if (entry_id < 0) {
      // Passed over, as the writer does: it cannot be the entry asked for.
      SYSLOG(LOG_ERR, "transform power schedule to id failed. ");
      continue;
    }
    if (entry_id == id) index = i;
  }
  if (index < 0) return 0;
  if (kivoautopower_get_default(task) < 0) {
    SYSLOG(LOG_ERR, "Get default failed. " NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
    return -1;
  }
  snprintf(task->name, sizeof(task->name), "Power%s %d", KindWord(d.kind, false), index);
  task->id = id;
  // Fills the record from the entry decoded from the id; the matched index only supplies the name.
  if (TaskFromEntry(task, d.entry, d.kind) < 0) {
    SYSLOG(LOG_ERR, "Get task from Power schedule failed. id:[%ld]", id);
    return -1;
  }
  return 1;
}

int kivoautopower_set_by_id(long id, const KIVO_SCHED_TASK* task) {
  Decoded d{};
  if (!DecodeId(id, &d)) return 0;
  // One slot more than the read maximum, since an append can add an entry. A list already at the
  // maximum is refused before any append.
  KIVO_POWER_SCHED entries[KIVO_POWER_SCHED_MAX + 1];
  int n = KIVOAutoPowerConfGet(d.kind, KIVO_POWER_SCHED_MAX, entries);
  if (n < 0) {
    SYSLOG(LOG_ERR, "Get auto poweron conf failed. " NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
    return -1;
  }
  int index = -1;
  for (int i = 0; i < n && index < 0; ++i) {
    long entry_id = kivoautopower_get_from_psched(&entries[i], d.kind);
    if (entry_id < 0) {
      SYSLOG(LOG_ERR, "wired id in power schedule [%ld] ", entry_id);
      continue;
    }
    if (entry_id == id) index = i;
  }
  // With a task, the matching entry is replaced or a new one appended. Without a task, the
  // matching entry is removed by shifting the later ones down.
  if (task) {
    KIVO_POWER_SCHED e{};
    if (EntryFromTask(task, &e) < 0) {
      SYSLOG(LOG_ERR, "Convert to autopower schedule failed. ");
      return -1;
    }
    if (index >= 0) {
      entries[index] = e;
    } else if (n >= KIVO_POWER_SCHED_MAX) {
      // A full list refuses another entry rather than dropping one the user set.
      NLIBC_ERR_SET(NLIBC_ERR_BUFFER_SMALL);
      SYSLOG(LOG_ERR, "Power schedule is full. num:[%d] " NLIBC_ERR_FMT, n, NLIBC_ERR_ARGS);
      return -1;
    } else {
      entries[n++] = e;
    }
  } else {
    // Nothing matched, so nothing is written and 0 is returned.
    if (index < 0) return 0;
    memmove(&entries[index], &entries[index + 1],
            static_cast<size_t>(n - index - 1) * sizeof(entries[0]));
    --n;
  }
  // Returns 1 only after the whole list for this kind has been written back.
  if (KIVOAutoPowerConfSet(d.kind, n, entries) < 0) {
    SYSLOG(LOG_ERR, "KIVOAutoPowerConfSet failed. num:[%d] " NLIBC_ERR_FMT, n, NLIBC_ERR_ARGS);
    return -1;
  }
  return 1;
}

int kivoautopower_create(PKIVO_SCHED_TASK task) {
  if (!task) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  KIVO_POWER_SCHED e{};
  if (EntryFromTask(task, &e) < 0) {
    SYSLOG(LOG_ERR, "convert task from power schedule failed. " NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
    return -1;
  }
  int kind;
  // The kind comes only from the app arguments, which must be exactly "poweron" or "poweroff".
  if (strcmp(task->appArgs, "poweron") == 0) {
    kind = KIVO_POWER_ON;
  } else if (strcmp(task->appArgs, "poweroff") == 0) {
    kind = KIVO_POWER_OFF;
  } else {
    SYSLOG(LOG_ERR, "Invalid app args for power [%s]", task->appArgs);
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  // The id is derived from the entry itself. Creating an entry equal to an existing one therefore
  // finds it in kivoautopower_set_by_id and replaces it rather than adding a duplicate.
  long id = kivoautopower_get_from_psched(&e, kind);
  if (id < 0) {
    SYSLOG(LOG_ERR, "wired id in transform [%ld] ", id);
    return -1;
  }
  task->id = id;
  if (task->name[0] == '\0') KIVOSchedCopyText(task->name, sizeof(task->name), "Power task");
  if (kivoautopower_set_by_id(id, task) < 0) {
    SYSLOG(LOG_ERR, "set task failed. [%ld] " NLIBC_ERR_FMT, id, NLIBC_ERR_ARGS);
    return -1;
  }
  // Hardware and crontab are synchronised after each change, so the new entry takes effect only if
  // this succeeds; a sync failure still leaves the entry saved.
  if (kivoautopower_sync() < 0) {
    SYSLOG(LOG_ERR, "sync power hw failed. " NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
    return -1;
  }
  return 0;
}

int kivoautopower_edit(PKIVO_SCHED_TASK task) {
  if (!task) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  // The entry is matched by the record's current id. If no entry matches, the edited values are
  // appended as a new entry.
  if (kivoautopower_set_by_id(task->id, task) < 0) {
    SYSLOG(LOG_ERR, "set task failed. [%ld] " NLIBC_ERR_FMT, task->id, NLIBC_ERR_ARGS);
    return -1;
  }
  if (kivoautopower_sync() < 0) {
    SYSLOG(LOG_ERR, "sync hw autopower failed. " NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
    return -1;
  }
  return 0;
}

int kivoautopower_remove(long id) {
  int rc = kivoautopower_set_by_id(id, nullptr);
  if (rc < 0) {
    SYSLOG(LOG_ERR, "set task failed. [%ld] " NLIBC_ERR_FMT, id, NLIBC_ERR_ARGS);
    return -1;
  }
  // A result of 0 means the id is not owned or no entry matched; the sync is then skipped and 0 is
  // returned.
  if (rc == 0) return 0;
  if (kivoautopower_sync() < 0) {
    SYSLOG(LOG_ERR, "sync power hw failed. " NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
    return -1;
  }
  return 1;
}

int kivoautopower_run(PKIVO_SCHED_TASK task, int* status, char* comment, int size) {
  if (!task || !status || !comment || size <= 0) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  // Only power-off tasks run anything; any other app argument reports success with an empty
  // comment.
  if (strcmp(task->appArgs, "poweroff") != 0) {
    comment[0] = '\0';
    *status = KIVO_SCHED_RUN_OK;
    return 0;
  }
  std::string program = platform::ToolPath(paths::kPoweroffCheck);
  return SchedRunShell(program.c_str(), status, comment, size);
}

int kivoautopower_init(const char* name, PKIVO_SCHED_BACKEND backend) {
  // Accepts only its own name. On success, each operation it provides is wired into the zeroed
  // entry prepared by KIVOSchedBackendInit.
  if (!name || !backend || strcmp(name, "kivoautopower") != 0) {
    SYSLOG(LOG_ERR, "backend name is mismatch for kivoautopower!! [%s]", name ? name : "(null)");
    return -1;
  }
  backend->name = "kivoautopower";
  backend->sync = kivoautopower_sync;
  backend->create = kivoautopower_create;
  backend->edit = kivoautopower_edit;
  backend->remove = kivoautopower_remove;
  backend->get_default = kivoautopower_get_default;
  backend->owns_id = kivoautopower_owns_id;
  backend->get_by_id = kivoautopower_get_by_id;
  backend->run = kivoautopower_run;
  backend->list_get = kivoautopower_list_get;
  return 0;
}

}  // extern "C"
