// Runs one file writer of the system, for the fault-injection walk: the writer's calls are the
// only ones counted (fault_arm is called right before it). Exit status 0 when the writer
// reported success, 1 when it reported failure, 2 for a usage error.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "corelib/nlibc_file.h"
#include "corelib/nlibc_section.h"
#include "backend.h"
#include "backends/backend_kivoautopower.h"
#include "kivocrontab.h"
#include "kivoschedsetter.h"
#include "platform/clock.h"
#include "records/kivo_share.h"
#include "updater/status.h"

namespace {

using Args = std::vector<std::string>;

struct Op {
  size_t arity;
  std::function<int(const Args&)> run;  // 0 on success
};

const std::map<std::string, Op>& Ops() {
  static const std::map<std::string, Op> ops = {
      {"kv-set",
       {3, [](const Args& a) {
          return NLIBCFileSetKeyValue(a[0].c_str(), a[1].c_str(), a[2].c_str(), "%s=\"%s\"\n") < 0;
        }}},
      {"kv-remove", {2, [](const Args& a) { return NLIBCFileRemoveKey(a[0].c_str(), a[1].c_str()) < 0; }}},
      {"section-set",
       {4, [](const Args& a) {
          return NLIBCFileSetSectionValue(a[0].c_str(), a[1].c_str(), a[2].c_str(), a[3].c_str(),
                                          "%s=%s\n") < 0;
        }}},
      {"section-remove",
       {2, [](const Args& a) { return NLIBCFileRemoveSection(a[0].c_str(), a[1].c_str()) < 0; }}},
      // The scheduler's files live under the system root ($UPDATER_ROOT).
      {"crontab-update",
       {2, [](const Args& a) { return KIVOCrontabUpdate(a[0].c_str(), a[1].c_str(), 0) < 0; }}},
      {"crontab-sync", {0, [](const Args&) { return kivoschedule_sync() < 0; }}},
      {"task-save",
       {1, [](const Args& a) {
          PKIVO_SCHED_TASK task = KIVOSchedTaskAlloc();
          if (!task) return true;
          KIVOSchedTaskSetName(task, a[0].c_str());
          KIVOSchedTaskSetEnabled(task, 1);
          KIVOSchedTaskSetRunHour(task, 3);
          KIVOSchedTaskSetCmd(task, "echo ok");
          bool failed = KIVOSchedTaskSave(task) < 0;
          KIVOSchedTaskFree(task);
          return failed;
        }}},
      {"power-off-set",
       {0, [](const Args&) {
          const KIVO_POWER_SCHED entry{1, 0x3e, 23, 15};  // weekdays at 23:15
          return KIVOAutoPowerConfSet(KIVO_POWER_OFF, 1, &entry) < 0;
        }}},
      {"share-recycle", {1, [](const Args& a) { return KIVOShareRecycleStatusSet(a[0].c_str(), 1) < 0; }}},
      // The update's status files: the progress value, the user's sentence, the update log.
      {"progress",
       {2, [](const Args& a) {
          return UPDTStatusFileWrite(a[0].c_str(), a[1].c_str(), 1) != 0;
        }}},
      {"extramsg", {1, [](const Args& a) { return UPDTExtraMsgSet(a[0].c_str()) < 0; }}},
      {"update-log",
       {1, [](const Args& a) {
          UPDTLogCheckSize();
          UPDTLogWrite(a[0].c_str());
          return false;  // best effort: nothing is reported
        }}},
  };
  return ops;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || !Ops().count(argv[1])) {
    fprintf(stderr, "usage: fault_driver OP ARGS...\n");
    return 2;
  }
  const Op& op = Ops().at(argv[1]);
  Args args(argv + 2, argv + argc);
  if (args.size() != op.arity) return 2;
  // Every run of a scenario sees the same clock, so that stamped output compares.
  setenv("TZ", "UTC0", 1);
  tzset();
  platform::SetClock(1741000000);
  using ArmFn = void (*)();
  if (auto arm = reinterpret_cast<ArmFn>(dlsym(RTLD_DEFAULT, "fault_arm"))) arm();
  return op.run(args) ? 1 : 0;
}
