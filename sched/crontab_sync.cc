// Task lines of "/etc/crontab": one line per enabled task of the task file, rewritten whole.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "backends/backend_kivoschedule.h"
#include "corelib/nlibc_err.h"
#include "kivocrontab.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/pidsignal.h"
#include "platform/root.h"

namespace {

// week holds one character per weekday from index 0; a day is selected when its character exists
// and is not '0', e.g. "0100010" selects days 1 and 5. strnlen keeps the read within
// KIVO_SCHED_WEEK_SIZE characters.
bool WeekSelects(const char* week, int wday) {
  size_t len = strnlen(week, KIVO_SCHED_WEEK_SIZE);
  return static_cast<size_t>(wday) < len && week[wday] != '0';
}

// Appends "%s%d" items: "" before the first, "," before the others.
void AppendItem(std::string* list, unsigned long value) {
  if (!list->empty()) *list += ',';
  *list += std::to_string(value);
}

}  // namespace

// Minute and hours have only upper bounds; month 1 to 12 applies to once and yearly tasks, day 1
// to 31 to those and to monthly ones, and a type outside the ONCE to YEARLY span fails.
extern "C" int KIVOSchedTaskCheckRange(const KIVO_SCHED_TASK* task) {
  if (!task) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  bool ok = task->runMin <= 59 && task->runHour <= 23 && task->repeatHour <= 23 &&
            task->lastWorkHour <= 23;
  if (task->type == KIVO_SCHED_TYPE_ONCE || task->type == KIVO_SCHED_TYPE_YEARLY)
    ok = ok && task->startMonth >= 1 && task->startMonth <= 12;
  if (task->type == KIVO_SCHED_TYPE_ONCE || task->type == KIVO_SCHED_TYPE_YEARLY ||
      task->type == KIVO_SCHED_TYPE_MONTHLY)
    ok = ok && task->startDay >= 1 && task->startDay <= 31;
  if (task->type < KIVO_SCHED_TYPE_ONCE || task->type > KIVO_SCHED_TYPE_YEARLY) ok = false;
  if (!ok) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  return 0;
}

// Builds "min hours dom month dow root launcher --run id=N" with tabs. Returns -1 and leaves buf
// untouched when the range check fails, a weekly task selects no day, or the line and its
// terminator do not fit in size bytes.
extern "C" int kivoschedule_to_cronline(const KIVO_SCHED_TASK* task, char* buf, int size) {
  if (!task || !buf || size <= 0) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  // A line with a number cron does not accept, or an empty field, would be misread by cron
  // (fields run together); such a task gets no line.
  if (KIVOSchedTaskCheckRange(task) < 0) return -1;
  std::string line = std::to_string(task->runMin) + "\t";
  if (task->repeatHour == 0) {
    line += std::to_string(task->runHour) + "\t";
  } else {
    std::string hours;
    // Hours run from runHour in steps of repeatHour up to lastWorkHour: 6, 18 and 4 give
    // "6,10,14,18"; a lastWorkHour below runHour yields runHour alone. The list is cut at 127
    // characters.
    unsigned long last = std::max(task->runHour, task->lastWorkHour);
    for (unsigned long h = task->runHour; h <= last; h += task->repeatHour) AppendItem(&hours, h);
    line += hours.substr(0, 127) + "\t";
  }
  // Once and yearly tasks both get day and month fields, e.g. "15 3 *"; monthly gets only the day,
  // "15 * *"; weekly gets the weekday list; any other type runs every day.
  switch (task->type) {
    case KIVO_SCHED_TYPE_ONCE:
    case KIVO_SCHED_TYPE_YEARLY:
      line += std::to_string(task->startDay) + "\t" + std::to_string(task->startMonth) + "\t*\t";
      break;
    case KIVO_SCHED_TYPE_MONTHLY:
      line += std::to_string(task->startDay) + "\t*\t*\t";
      break;
    case KIVO_SCHED_TYPE_WEEKLY: {
      std::string days;
      for (int i = 0; i < 7; ++i)
        if (WeekSelects(task->week, i)) AppendItem(&days, static_cast<unsigned long>(i));
      if (days.empty()) {
        NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
        return -1;
      }
      line += "*\t*\t" + days + "\t";
      break;
    }
    default:
      line += "*\t*\t*\t";
      break;
  }
  char tail[128];
  // The launcher path in this tail is what kivoschedule_sync looks for when it drops old task
  // lines, so every task line is rebuilt on each sync.
  snprintf(tail, sizeof tail, "root\t%s --run id=%ld", paths::kSchedTaskLauncher, task->id);
  line += tail;
  if (line.size() >= static_cast<size_t>(size)) {
    NLIBC_ERR_SET(NLIBC_ERR_BUFFER_SMALL);
    return -1;
  }
  memcpy(buf, line.c_str(), line.size() + 1);
  return 0;
}

// With no pid file it returns 0 without signalling; otherwise the pid in the file gets SIGHUP, and
// a failure sets NLIBC_ERR_SIGNAL.
extern "C" int KIVOCrondHup(void) {
  std::string pid_file = platform::SysPath(paths::kSchedCrondPid);
  if (access(pid_file.c_str(), F_OK) != 0) return 0;
  // The pid is read and signalled here rather than pasted into a shell line.
  if (platform::SignalPidFile(paths::kSchedCrondPid, SIGHUP) != 0) {
    NLIBC_ERR_SET(NLIBC_ERR_SIGNAL);
    return -1;
  }
  return 0;
}

namespace {

// Holds the open input, the temporary output and its path; the destructor closes both and deletes
// the temporary file, so every early return leaves the crontab as it was.
struct SyncFiles {
  FILE* in = nullptr;
  FILE* out = nullptr;
  std::string tmp;
  ~SyncFiles() {
    if (in) fclose(in);
    if (out) fclose(out);
    if (!tmp.empty()) unlink(tmp.c_str());
  }
};

int SyncFail(int code) {
  if (code) NLIBC_ERR_SET(code);
  SYSLOG(LOG_ERR, "sync task list failed. " NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
  return -1;
}

}  // namespace

// Rewrites crontab in four steps: load the tasks and sort them by id, copy every line not naming
// the launcher to a temporary file beside crontab, append one line per enabled task, then put the
// file in place by rename and signal crond.
extern "C" int kivoschedule_sync(void) {
  PKIVO_SCHED_TASK list = nullptr;
  if (kivoschedule_list_get(&list, nullptr) < 0) {
    SYSLOG(LOG_ERR, "get task list failed. " NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
    return -1;
  }
  // Frees the task list on every return below.
  struct ListGuard {
    PKIVO_SCHED_TASK* head;
    ~ListGuard() { KIVOSchedTaskListFree(head); }
  } guard{&list};
  if (KIVOSchedTaskListSort(&list, "id", 1) < 0) {
    SYSLOG(LOG_ERR, "failed to sort task list. " NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
    return -1;
  }

  const std::string crontab = platform::SysPath(paths::kSchedCrontab);
  SyncFiles files;
  files.in = fopen(crontab.c_str(), "r");
  if (!files.in) return SyncFail(NLIBC_ERR_OPEN);
  struct stat st {};
  if (fstat(fileno(files.in), &st) != 0) return SyncFail(NLIBC_ERR_STAT);
  if (S_ISDIR(st.st_mode)) return SyncFail(NLIBC_ERR_OPEN);
  // The temporary file sits in the same directory, so rename replaces crontab in one step.
  std::string tmpl = crontab + ".XXXXXX";
  int fd = mkstemp(tmpl.data());
  if (fd < 0) return SyncFail(NLIBC_ERR_OPEN);
  files.tmp = tmpl;
  files.out = fdopen(fd, "w");
  if (!files.out) {
    close(fd);
    return SyncFail(NLIBC_ERR_OPEN);
  }

  char* line = nullptr;
  size_t cap = 0;
  ssize_t n;
  bool write_ok = true;
  while ((n = getline(&line, &cap, files.in)) > 0) {
    // Every line that holds the launcher path counts as an old task line and is dropped, whatever
    // else it contains.
    if (strstr(line, paths::kSchedTaskLauncher)) continue;
    write_ok = write_ok && fwrite(line, 1, static_cast<size_t>(n), files.out) ==
                               static_cast<size_t>(n);
  }
  free(line);
  // A read error stops the sync before crontab is touched.
  if (ferror(files.in)) return SyncFail(NLIBC_ERR_WRITE);
  // A file whose last line lacks its newline still gets whole lines after it.
  if (st.st_size > 0) {
    char last = 0;
    if (pread(fileno(files.in), &last, 1, st.st_size - 1) == 1 && last != '\n')
      write_ok = write_ok && fputc('\n', files.out) != EOF;
  }
  if (!write_ok) return SyncFail(NLIBC_ERR_WRITE);

  char cron_line[8192];
  for (PKIVO_SCHED_TASK t = list; t; t = t->next) {
    // Disabled tasks get no line; a task whose line cannot be built is logged and skipped, and the
    // sync goes on with the rest.
    if (t->state != KIVO_SCHED_STATE_ENABLED) continue;
    if (kivoschedule_to_cronline(t, cron_line, sizeof cron_line) < 0) {
      SYSLOG(LOG_ERR, "Task [%ld] has a schedule that crontab cannot hold; no line written. "
             NLIBC_ERR_FMT, t->id, NLIBC_ERR_ARGS);
      continue;
    }
    if (fprintf(files.out, "%s\n", cron_line) < 0) return SyncFail(NLIBC_ERR_WRITE);
  }

  // Data is flushed and synced, and the original owner and permission bits are copied, before the
  // new file replaces crontab.
  if (fflush(files.out) != 0 || fsync(fileno(files.out)) != 0 ||
      fchown(fileno(files.out), st.st_uid, st.st_gid) != 0 ||
      fchmod(fileno(files.out), st.st_mode & 07777) != 0)
    return SyncFail(NLIBC_ERR_WRITE);
  // out is cleared before fclose so the destructor does not close the stream a second time.
  FILE* out = files.out;
  files.out = nullptr;
  if (fclose(out) != 0) return SyncFail(NLIBC_ERR_WRITE);
  if (rename(files.tmp.c_str(), crontab.c_str()) != 0) return SyncFail(NLIBC_ERR_RENAME);
  // Clearing the path keeps the destructor from deleting the new crontab.
  files.tmp.clear();

  // A failed hup is only logged; the new file is already in place.
  if (KIVOCrondHup() < 0) SYSLOG(LOG_ERR, "Failed to hup crond.");
  return 0;
}
