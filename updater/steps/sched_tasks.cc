// Scheduled-task conversion steps.
#include "steps/sched_tasks.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "backend.h"
#include "corelib/nlibc_err.h"
#include "corelib/nlibc_list.h"
#include "corelib/nlibc_section.h"
#include "kivocrontab.h"
#include "kivoschedgetter.h"
#include "kivoschedsetter.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/root.h"
#include "platform/shellword.h"
#include "storage/disk.h"

namespace {

constexpr char kSectionValueFormat[] = "\t%s=\"%s\"\n";
// Every crontab line of one command is removed one call at a time; this bounds a file that
// keeps matching (a line the removal cannot take away).
constexpr int kMaxLines = 1000;

// Turns a path constant into the path actually opened; every file access in this file goes through
// it.
std::string Path(const char* p) { return platform::SysPath(p); }

// Bit i of the mask sets character i of a seven-character string of '0' and '1'. For example, mask
// 0x05 gives "1010000" and 0x7f gives "1111111".
std::string WeekText(unsigned mask) {
  std::string week(7, '0');
  for (int i = 0; i < 7; ++i)
    if (mask & (1u << i)) week[static_cast<size_t>(i)] = '1';
  return week;
}

// Words from the old disk-test file go into a command line and a JSON text: only plain words.
bool PlainWord(std::string_view w) {
  // An empty word is rejected. So is any character outside letters, digits, '/', '_', '-' and '.',
  // which rules out spaces, quotes and shell characters.
  if (w.empty()) return false;
  for (char c : w)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
          c == '/' || c == '_' || c == '-' || c == '.'))
      return false;
  return true;
}

// Builds the display name from what disk_path_parse reports. An internal disk gives "Test on disk
// N". An external unit gives "Test on <unit name> disk N". eSATA gives a fixed name. An unparsed
// path, or an unknown kind, falls back to "Test on <disk>".
std::string DiskTestName(const char* disk) {
  DISK_PATH_INFO info{};
  char name[256];
  if (disk_path_parse(disk, &info) == 0) {
    if (info.diskKind == DISK_KIND_INTERNAL) {
      snprintf(name, sizeof name, "Test on disk %d", info.diskNumber);
      return name;
    }
    if (info.diskKind == DISK_KIND_EUNIT) {
      char unit[128] = "";
      // The unit-name lookup is given a /dev path. A bare device name gets "/dev/" put in front; a
      // name that already starts with it is passed unchanged.
      std::string dev = std::string_view(disk).substr(0, 5) == "/dev/" ? disk
                                                                        : std::string("/dev/") + disk;
      disk_eunit_name_get(dev.c_str(), unit, sizeof unit);
      snprintf(name, sizeof name, "Test on %s disk %d", unit, info.diskNumber);
      return name;
    }
    if (info.diskKind == DISK_KIND_ESATA) return "Test on eSata";
  }
  snprintf(name, sizeof name, "Test on %s", disk);
  return name;
}

// Owns one scheduler task and frees it when the holder leaves scope, so every early return
// releases it.
struct TaskHolder {
  PKIVO_SCHED_TASK task = nullptr;
  ~TaskHolder() {
    if (task) KIVOSchedTaskFree(task);
  }
};

// Owns one string list and passes it to NLIBCSzListFree when the holder leaves scope.
struct ListHolder {
  NLIBC_SZLIST* list = nullptr;
  ~ListHolder() { NLIBCSzListFree(list); }
};

// Converts each line of the old disk-test file into a saved scheduler task. It returns -1 at once
// if a default task can't be loaded or a task can't be saved. Lines that are malformed, not plain
// words, or out of range are logged or skipped, and the rest carry on.
int ConvertSmartLines(FILE* f, PKIVO_SCHED_TASK task) {
  char line[4096];
  while (!feof(f)) {
    // The task is reset to the defaults (id -1) before every line, so no field set for one disk
    // test carries into the next.
    if (KIVOSchedTaskLoad(-1, task) < 0) {
      SYSLOG(LOG_ERR, "Load default task failed. " NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
      return -1;
    }
    if (!fgets(line, sizeof line, f)) continue;
    char disk[4096] = "", type[4096] = "";
    unsigned mask = 0;
    int hour = 0, minute = 0;
    // A line needs five tab-separated fields: disk, test type, a hex weekday mask, and
    // hour:minute, e.g. "sda\tquick\t7f\t3:30". Any line with fewer fields is skipped.
    if (sscanf(line, "%4095s\t%4095s\t%x\t%d:%d", disk, type, &mask, &hour, &minute) != 5)
      continue;
    if (!PlainWord(disk) || !PlainWord(type)) {
      SYSLOG(LOG_ERR, "Disk test [%s] [%s] is not converted: not a disk name or test type", disk,
             type);
      continue;
    }
    std::string name = DiskTestName(disk);
    // The hour with negatives raised to 0; it is used only as the last work hour below.
    auto h = static_cast<unsigned long>(hour < 0 ? 0 : hour);
    // A mask of 0x7f has all seven day bits set, so the test becomes daily; any other mask becomes
    // weekly with the days taken from WeekText.
    if (mask == 0x7f) {
      KIVOSchedTaskSetDaily(task);
    } else {
      KIVOSchedTaskSetWeekly(task);
    }
    KIVOSchedTaskSetName(task, name.c_str());
    KIVOSchedTaskSetEnabled(task, 1);
    KIVOSchedTaskSetOwner(task, 0);
    KIVOSchedTaskSetWeek(task, WeekText(mask).c_str());
    KIVOSchedTaskSetRunHour(task, static_cast<unsigned long>(hour));
    KIVOSchedTaskSetRunMin(task, static_cast<unsigned long>(minute));
    KIVOSchedTaskSetRepeatHour(task, 0);
    KIVOSchedTaskSetLastWorkHour(task, h);
    KIVOSchedTaskSetSimpleEditForm(task, 0);
    KIVOSchedTaskSetCanEditName(task, 1);
    KIVOSchedTaskSetCanEditOwner(task, 0);
    KIVOSchedTaskSetCanRunAppSameTime(task, 1);
    KIVOSchedTaskSetCanRunFromUi(task, 1);
    KIVOSchedTaskSetListable(task, 1);
    KIVOSchedTaskSetApp(task, "KIVO.VRT.TaskScheduler.SMART");
    KIVOSchedTaskSetAppName(task, "#smart:smart_toolbar_smart_test#");
    // disk and type have passed PlainWord, so pasting them into the JSON string needs no escaping.
    std::string args = std::string("{\"selected_disks\":\"") + disk +
                       "\",\"test_range\":\"sel\",\"test_style\":\"" + type + "\"}";
    KIVOSchedTaskSetAppArgs(task, args.c_str());
    // Only the type "quick" gets the quick-test description; every other type is described as
    // extended.
    KIVOSchedTaskSetAction(task, strcmp(type, "quick") == 0 ? "\"#smart:smart_desc_quick_sel#\""
                                                           : "\"#smart:smart_desc_extend_sel#\"");
    std::string cmd = std::string(paths::kSmartTestProgram) + " --type=" + type +
                      " --disk=sel " + disk;
    KIVOSchedTaskSetCmd(task, cmd.c_str());
    // A time crontab cannot hold would make the save fail and end the whole conversion: that one
    // test is left out, the others are still converted.
    if (KIVOSchedTaskCheckRange(task) < 0) {
      SYSLOG(LOG_ERR, "Disk test [%s] [%s] is not converted: time %d:%02d out of range", disk, type, hour,
             minute);
      continue;
    }
    if (KIVOSchedTaskSave(task) < 0) {
      SYSLOG(LOG_ERR, "Save task failed. " NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
      return -1;
    }
  }
  KIVOSCHEDULE s{};
  // Once the tasks are saved, every crontab line for smartctl is removed, one per call. The loop
  // stops when none is left, when a removal fails, or after kMaxLines rounds. The result of this
  // cleanup does not change the return value.
  for (int i = 0; i < kMaxLines && KIVOScheduleGet(paths::kSmartctl, &s) == 1; ++i)
    if (KIVOScheduleRemoveNoHup(paths::kSmartctl) < 0) break;
  return 0;
}

// The backup kinds: file, program, option of the command, app and action of the task.
struct BackupKind {
  const char* file;
  const char* program;
  const char* option;
  const char* app;
  const char* action;
};
// The program, option, app and action of each backup kind. The two LUN kinds share a file,
// program, option and app, and differ only in the action text.
constexpr BackupKind kLocal{paths::kLocalBkpConf, paths::kLocalBkpProgram, "-a",
                            "KIVO.VRT.BackupApp.LocalBackup", "#tree:leaf_usbbkp#"};
constexpr BackupKind kNetwork{paths::kNetBkpConf, paths::kNetBkpProgram, "-a",
                              "KIVO.VRT.BackupApp.NetBackup", "#netbackup:netbkp_subject#"};
constexpr BackupKind kCloud{paths::kNetBkpS3Conf, paths::kNetBkpS3Program, "--s3add",
                            "KIVO.VRT.BackupApp.S3Backup", "#netbackup:netbkp_s3_main_subject#"};
constexpr BackupKind kLunLocal{paths::kLunBkpTaskConf, paths::kLunBkpProgram, "--eq",
                               "KIVO.VRT.BackupApp.LUNBackup", "#lunbkp:local_lunbkp#"};
constexpr BackupKind kLunNetwork{paths::kLunBkpTaskConf, paths::kLunBkpProgram, "--eq",
                                 "KIVO.VRT.BackupApp.LUNBackup", "#lunbkp:net_lunbkp#"};
// Indexed by the type number 0 to 4 used by UpdateBackupTaskToSched, so this order must match
// those numbers.
const BackupKind* const kKinds[] = {&kLocal, &kNetwork, &kCloud, &kLunLocal, &kLunNetwork};

// The command as the old builds wrote it: program, option, the task name in double quotes.
std::string OldCommand(const char* program, const char* option, const char* name) {
  // For example, program P, option "-a" and name "daily" give P -a "daily". The crontab lookup
  // needs this exact text to find the old line.
  return std::string(program) + " " + option + " \"" + name + "\"";
}

// The command the task runs. A name that the shell would expand inside double quotes (or that
// breaks the line) is single-quoted instead, so it stays one literal argument.
std::string SafeCommand(const char* program, const char* option, const char* name) {
  // A name with none of ", $, `, \, newline or carriage return is written in the old double-quoted
  // form. Such names keep the same command text as before.
  if (!strpbrk(name, "\"$`\\\n\r")) return OldCommand(program, option, name);
  return std::string(program) + " " + option + " " + platform::ShellWord(name);
}

// The option of a pattern "%s <option> \"%s\"".
std::string OptionOf(const char* pattern) {
  // The option is the text between the first and second spaces. "%s --s3add \"%s\"" gives
  // "--s3add". A pattern with fewer than two spaces gives an empty option.
  std::string p(pattern);
  size_t start = p.find(' ');
  size_t end = p.find(' ', start + 1);
  return start == std::string::npos || end == std::string::npos ? ""
                                                                : p.substr(start + 1, end - start - 1);
}

// A LUN backup section counts as network when either bkp_server or bkp_ip holds a non-empty value;
// otherwise it is local.
bool LunTaskIsNetwork(const char* section) {
  std::string file = Path(paths::kLunBkpTaskConf);
  for (const char* key : {"bkp_server", "bkp_ip"}) {
    char value[1024] = "";
    if (NLIBCFileGetSectionValue(file.c_str(), section, key, value, sizeof value) == 0 && *value)
      return true;
  }
  return false;
}

// Moves the crontab entry of each section in one backup file into the scheduler. It returns -1
// only when the list can't be allocated. A missing or unreadable file counts as nothing to
// convert, and a failure for one section does not stop the others.
int ConvertKind(const BackupKind& kind, int type) {
  ListHolder sections;
  sections.list = NLIBCSzListAlloc(1024);
  if (!sections.list) return -1;
  std::string file = Path(kind.file);
  if (access(file.c_str(), F_OK) != 0) return 0;
  if (NLIBCFileEnumSection(file.c_str(), &sections.list) < 0) return 0;
  for (int i = 0; i < sections.list->count; ++i) {
    const char* section = NLIBCSzListGet(sections.list, i);
    if (!section) continue;
    int t = type;
    // For LUN tasks (type 3), each section is checked and sent on as type 3 (local) or type 4
    // (network). A section is skipped only when reading lunname fails with the section-empty
    // error.
    if (type == 3) {
      char probe[1024];
      if (NLIBCFileGetSectionValue(file.c_str(), section, "lunname", probe, sizeof probe) < 0 &&
          NLIBCErrGet() == NLIBC_ERR_SECTION_EMPTY) {
        SYSLOG(LOG_ERR, "Failed to get task config, task = %s", section);
        continue;
      }
      t = LunTaskIsNetwork(section) ? 4 : 3;
    }
    // The old double-quoted command is what the crontab holds, so it is used as the lookup key;
    // the scheduler task gets the SafeCommand form.
    std::string command = OldCommand(kind.program, kind.option, section);
    UpdateBackupTaskToSched(command.c_str(), kind.file, section, t);
  }
  return 0;
}

}  // namespace

// Missing info file means nothing to convert. The file is deleted after any attempt, successful or
// not, so a later run does not convert it again.
extern "C" int UpdateSmartTasks(void) {
  std::string info = Path(paths::kSmartTasksInfo);
  FILE* f = fopen(info.c_str(), "r");
  if (!f) return 0;
  int rc = 0;
  {
    TaskHolder holder;
    holder.task = KIVOSchedTaskAlloc();
    if (!holder.task) {
      SYSLOG(LOG_ERR, "Failed to new task. " NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
      rc = -1;
    } else {
      rc = ConvertSmartLines(f, holder.task);
    }
  }
  fclose(f);
  unlink(info.c_str());
  if (rc < 0) {
    SYSLOG(LOG_ERR, "Failed to move smarttasks.info to task scheduler");
    return -1;
  }
  return 0;
}

extern "C" int UpdatePoweroffTask(void) {
  KIVOSCHEDULE s{};
  int rc = 0;
  // Each round takes the first remaining poweroff crontab line, adds a copy that runs the check
  // program with the same timing, then removes the original. The loop ends when the lookup returns
  // anything other than 1, or after kMaxLines rounds. In that last case rc is still 1 and the
  // function returns 0.
  for (int i = 0; i < kMaxLines && (rc = KIVOScheduleGet(paths::kSbinPoweroff, &s)) == 1; ++i) {
    // The new line goes in before the old one goes, so a refusal loses nothing.
    KIVOSCHEDULE moved = s;
    KIVOSchedCopyText(moved.command, sizeof(moved.command), paths::kPoweroffCheck);
    if (KIVOScheduleSetNoHup(&moved, 1) < 0 || KIVOScheduleRemoveNoHup(paths::kSbinPoweroff) < 0) {
      SYSLOG(LOG_ERR, "Failed to move poweroff task " NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
      return -1;
    }
    s = KIVOSCHEDULE{};
  }
  if (rc < 0) {
    SYSLOG(LOG_ERR, "Failed to get poweroff task");
    return -1;
  }
  return 0;
}

// Moves the crontab line matching command into a scheduler task, then records the new task id in
// the section as schedule_id. The type must be 0 to 4 and picks the BackupKind from kKinds.
extern "C" int UpdateBackupTaskToSched(const char* command, const char* file, const char* section,
                                       int type) {
  if (!command || !file || !section || type < 0 || type > 4) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  const BackupKind& kind = *kKinds[type];
  // Stays -1 when no crontab line matches. The -1 is still written to the section, and
  // UpdateBackupSchedSetting later skips ids below 1.
  long schedule_id = -1;
  KIVOSCHEDULE s{};
  TaskHolder holder;
  if (KIVOScheduleGet(command, &s) == 1) {
    holder.task = KIVOSchedTaskAlloc();
    if (!holder.task) {
      SYSLOG(LOG_ERR, "Failed to new task. " NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
      return -1;
    }
    PKIVO_SCHED_TASK t = holder.task;
    std::string run = SafeCommand(kind.program, kind.option, section);
    KIVOSchedTaskSetID(t, -1);
    KIVOSchedTaskSetCmd(t, run.c_str());
    KIVOSchedTaskSetEnabled(t, 1);
    KIVOSchedTaskSetName(t, section);
    KIVOSchedTaskSetAppName(t, "#backup:app_name#");
    KIVOSchedTaskSetApp(t, kind.app);
    KIVOSchedTaskSetAction(t, kind.action);
    // The task is always weekly; the days come straight from the crontab weekday mask.
    KIVOSchedTaskSetWeek(t, WeekText(s.weekdays).c_str());
    KIVOSchedTaskSetWeekly(t);
    KIVOSchedTaskSetRunHour(t, static_cast<unsigned long>(s.hour));
    KIVOSchedTaskSetRunMin(t, static_cast<unsigned long>(s.minute));
    // A last hour or repeat interval of 0 leaves the default that KIVOSchedTaskAlloc gave the
    // task.
    if (s.lastHour > 0) KIVOSchedTaskSetLastWorkHour(t, static_cast<unsigned long>(s.lastHour));
    if (s.interval > 0) KIVOSchedTaskSetRepeatHour(t, static_cast<unsigned long>(s.interval));
    KIVOSchedTaskSetCanRunAppSameTime(t, 1);
    KIVOSchedTaskSetCanRunTaskSameTime(t, 1);
    KIVOSchedTaskSetCanRunFromUi(t, 0);
    KIVOSchedTaskSetOwner(t, 0);
    KIVOSchedTaskSetCanEditName(t, 0);
    KIVOSchedTaskSetCanEditOwner(t, 0);
    if (KIVOSchedTaskSave(t) < 0) {
      SYSLOG(LOG_ERR, "Save task failed. " NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
      return -1;
    }
    // The id is read back only after the save, since that is when the scheduler has assigned it.
    if (KIVOSchedTaskGetID(&schedule_id, t) < 0) {
      SYSLOG(LOG_ERR, "Get schedule id failed. " NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
      return -1;
    }
    // The crontab line is removed only after the task is saved and its id is known; the result of
    // the removal is not checked.
    KIVOScheduleRemove(command);
  }
  std::string path = Path(file);
  char id_text[32];
  snprintf(id_text, sizeof id_text, "%ld", schedule_id);
  if (NLIBCFileSetSectionValue(path.c_str(), section, "schedule_id", id_text,
                               kSectionValueFormat) < 0) {
    SYSLOG(LOG_ERR, "NLIBCFileSetSectionValue() failed!! task=[%s], kivoerr=[0x%04X]", section,
           NLIBCErrGet());
    return -1;
  }
  // LUN sections also get dest_type: "0" for local (type 3) and "1" for network (type 4). A
  // failure here is only logged and does not change the return value.
  if ((type == 3 || type == 4) &&
      NLIBCFileSetSectionValue(path.c_str(), section, "dest_type", type == 3 ? "0" : "1",
                               kSectionValueFormat) < 0)
    SYSLOG(LOG_ERR, "NLIBCFileSetSectionValue() failed!! task=[%s], kivoerr=[0x%04X]", section,
           NLIBCErrGet());
  return 0;
}

// Stops at the first kind that fails. Network LUN tasks are converted inside the type-3 call,
// which switches each section to type 4 as needed.
extern "C" int UpdateBackupTasks(void) {
  if (ConvertKind(kLocal, 0) < 0 || ConvertKind(kNetwork, 1) < 0 || ConvertKind(kCloud, 2) < 0 ||
      ConvertKind(kLunLocal, 3) < 0)
    return -1;
  return 0;
}

// Rewrites the command of every scheduler task already linked from a section by schedule_id. The
// new command uses SafeCommand, with the option taken from pattern. A missing file returns 0, but
// a file whose sections can't be listed returns -1.
extern "C" int UpdateBackupSchedSetting(const char* file, const char* program,
                                        const char* pattern) {
  if (!file || !program || !pattern) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  ListHolder sections;
  sections.list = NLIBCSzListAlloc(1024);
  if (!sections.list) {
    SYSLOG(LOG_ERR, "Out of memory.");
    return -1;
  }
  std::string path = Path(file);
  if (access(path.c_str(), F_OK) != 0) return 0;
  if (NLIBCFileEnumSection(path.c_str(), &sections.list) < 0) return -1;
  std::string option = OptionOf(pattern);
  for (int i = 0; i < sections.list->count; ++i) {
    const char* section = NLIBCSzListGet(sections.list, i);
    char value[1024];
    if (!section || NLIBCFileGetSectionValue(path.c_str(), section, "schedule_id", value,
                                             sizeof value) < 0)
      continue;
    // A non-numeric value parses as 0. It and the -1 left by a failed conversion are both skipped,
    // since only ids of 1 and above name a task.
    long id = strtol(value, nullptr, 10);
    if (id < 1) continue;
    TaskHolder holder;
    holder.task = KIVOSchedTaskAlloc();
    if (!holder.task) {
      SYSLOG(LOG_ERR, "Failed to malloc task");
      return -1;
    }
    if (KIVOSchedTaskLoad(id, holder.task) < 0) {
      SYSLOG(LOG_ERR, "Failed to load schedule.");
      return -1;
    }
    std::string command = SafeCommand(program, option.c_str(), section);
    KIVOSchedTaskSetCmd(holder.task, command.c_str());
    KIVOSchedTaskSetCanRunAppSameTime(holder.task, 1);
    KIVOSchedTaskSetCanRunTaskSameTime(holder.task, 1);
    // A failed save is only logged; the remaining sections are still processed.
    if (KIVOSchedTaskSave(holder.task) < 0)
      SYSLOG(LOG_ERR, "Save task failed. " NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
  }
  return 0;
}

// Each backup kind is updated independently; a failure is logged and the next kind still runs, so
// this always returns 0.
extern "C" int UpdateBackupSchedCommands(void) {
  if (UpdateBackupSchedSetting(paths::kLocalBkpConf, paths::kLocalBkpProgram, "%s -a \"%s\"") < 0)
    SYSLOG(LOG_ERR, "UpdateBackupSchedSetting() failed, local backup.");
  if (UpdateBackupSchedSetting(paths::kNetBkpConf, paths::kNetBkpProgram, "%s -a \"%s\"") < 0)
    SYSLOG(LOG_ERR, "UpdateBackupSchedSetting() failed, network backup.");
  if (UpdateBackupSchedSetting(paths::kNetBkpS3Conf, paths::kNetBkpS3Program,
                               "%s --s3add \"%s\"") < 0)
    SYSLOG(LOG_ERR, "UpdateBackupSchedSetting() failed, s3 backup");
  if (UpdateBackupSchedSetting(paths::kLunBkpTaskConf, paths::kLunBkpProgram, "%s --eq \"%s\"") <
      0)
    SYSLOG(LOG_ERR, "UpdateBackupSchedSetting() failed, lun backup");
  return 0;
}

// Returns 0 when no autoupdate crontab line exists. Otherwise it keeps that line's timing and
// swaps its command for the fetch-all command.
extern "C" int UpdateAutoUpdateSched(void) {
  KIVOSCHEDULE s{};
  if (KIVOScheduleGet(paths::kAutoUpdatePhp, &s) != 1) return 0;
  // The old line is removed before the new one is set. s still holds the old timing fields, so
  // only the command changes.
  if (KIVOScheduleRemove(paths::kAutoUpdatePhp) < 0) {
    SYSLOG(LOG_ERR, "Fail to remove autoupdate schedule. " NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
    return -1;
  }
  KIVOSchedCopyText(s.command, sizeof(s.command), paths::kKivoUpgradeFetchAll);
  if (KIVOScheduleSet(&s, 0) < 0) {
    SYSLOG(LOG_ERR, "Fail to set autoupdate schedule. " NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
    return -1;
  }
  return 0;
}
