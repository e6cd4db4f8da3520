// Public task operations, the backend table and hook scripts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>

#include "backend.h"
#include "backends/backend_kivoschedule.h"
#include "corelib/nlibc_err.h"
#include "kivoschedsetter.h"
#include "sched_fixture.h"

namespace {

using TaskOperations = SchedSandbox;

// Releases the task through the library's own free call, so unique_ptr frees what
// KIVOSchedTaskAlloc allocated.
struct TaskDeleter {
  void operator()(PKIVO_SCHED_TASK t) const { KIVOSchedTaskFree(t); }
};
using TaskPtr = std::unique_ptr<KIVO_SCHED_TASK, TaskDeleter>;

// The store holds only id 2, so the new task gets id 1, the smallest free id, and its empty name
// becomes "Task 1". The second save keeps id 1 and is an edit: reloading shows the new run hour
// and the kept name.
TEST_F(TaskOperations, SaveCreatesWithSmallestFreeIdThenEdits) {
  root_.Write("/tmp/scheduled_tasks",
              "[2]\nid=2\nname=n\nrun hour=1\nrun min=0\napp=a\napp name=b\naction=c\ncmd=\n"
              "state=enabled\ntype=daily\n");
  TaskPtr task(KIVOSchedTaskAlloc());
  ASSERT_TRUE(task);
  KIVOSchedTaskSetName(task.get(), "");
  ASSERT_EQ(KIVOSchedTaskSave(task.get()), 0);
  EXPECT_EQ(task->id, 1);
  EXPECT_STREQ(task->name, "Task 1");

  KIVOSchedTaskSetRunHour(task.get(), 9);
  ASSERT_EQ(KIVOSchedTaskSave(task.get()), 0);
  TaskPtr back(KIVOSchedTaskAlloc());
  ASSERT_EQ(KIVOSchedTaskLoad(1, back.get()), 0);
  EXPECT_EQ(back->runHour, 9u);
  EXPECT_STREQ(back->name, "Task 1");
}

TEST_F(TaskOperations, UnknownBackendAndUnknownIdAreNotFound) {
  TaskPtr task(KIVOSchedTaskAlloc());
  // Backend -5 has no create entry. The log names the backend and the task's default id -1.
  KIVOSchedTaskSetBackend(task.get(), -5);
  EXPECT_EQ(KIVOSchedTaskSave(task.get()), -1);
  EXPECT_EQ(NLIBCErrGet(), 0x2000);
  EXPECT_TRUE(log_.Contains("No create backend (-5) is found for task [-1] "));

  EXPECT_EQ(KIVOSchedTaskGetByID(7, task.get()), -1);
  EXPECT_EQ(NLIBCErrGet(), 0x2000);
  EXPECT_TRUE(log_.Contains("No get_by_id backend is found for task [7] "));
  // Id -2 is refused with 0x0D00, while the power tests show that loading id -1 succeeds.
  EXPECT_EQ(KIVOSchedTaskLoad(-2, task.get()), -1);
  EXPECT_EQ(NLIBCErrGet(), 0x0D00);
}

TEST_F(TaskOperations, RunReportsHowTheCommandEnded) {
  // The run status reports how the command ended: a clean exit gives 3 with an empty comment, exit
  // code 3 gives 7 with "3", and signal 9 gives 6 with "9". The comment buffer starts as "x" to
  // show that it is always overwritten.
  struct {
    const char* cmd;
    int status;
    const char* comment;
  } cases[] = {
      {"true", 3, ""},
      {"exit 3", 7, "3"},
      {"kill -9 $$", 6, "9"},
  };
  PKIVO_SCHED_BACKEND backend = KIVOSchedBackendGet(KIVO_SCHED_BACKEND_KIVOSCHEDULE);
  ASSERT_NE(backend, nullptr);
  for (const auto& c : cases) {
    KIVO_SCHED_TASK task{};
    KIVOSchedTaskSetCmd(&task, c.cmd);
    int status = 0;
    char comment[4] = "x";
    ASSERT_EQ(backend->run(&task, &status, comment, sizeof comment), 0);
    EXPECT_EQ(status, c.status) << c.cmd;
    EXPECT_STREQ(comment, c.comment) << c.cmd;
  }
}

// Hook scripts: one per interface version, each recording how it was called.
class Hooks : public SchedSandbox {
 protected:
  // The script prints its version when asked with --sdk-mod-ver and otherwise runs body. Mode 0755
  // makes it executable.
  void Script(const std::string& name, const std::string& version, const std::string& body) {
    std::string path = "/usr/libexec/task_edit/" + name;
    root_.Write(path, "#!/bin/sh\nif [ \"$1\" = --sdk-mod-ver ]; then echo " + version +
                          "; exit 0; fi\n" + body + "\n");
    chmod(root_.Path(path).c_str(), 0755);
  }
  std::string Record() const { return testsupport::ReadFile(root_.Path("/hook.log")); }
};

// Only the recording version 1.0 script leaves lines in the log. The versions 2.0 and 1.1 scripts
// write nothing, and the hanging 1.0 script does not hold the save past 10 seconds.
TEST_F(Hooks, SelectedByVersionAndRunWithTheirVariables) {
  std::string log = root_.Path("/hook.log");
  std::string record = "echo \"$1 RESULT=$RESULT ORG_NAME=$ORG_NAME NEW_NAME=$NEW_NAME "
                       "NEW_HOUR=$NEW_HOUR NEW_WEEK=$NEW_WEEK PATH=$PATH\" >> " + log;
  Script("a-v10", "1.0", record);
  Script("b-v20", "2.0", "echo v2 >> " + log);
  Script("c-v11", "1.1", "echo v11 >> " + log);
  Script("d-hangs", "1.0", "sleep 30");

  TaskPtr task(KIVOSchedTaskAlloc());
  KIVOSchedTaskSetName(task.get(), "old");
  ASSERT_EQ(KIVOSchedTaskSave(task.get()), 0);  // creation: no task_create scripts here
  EXPECT_EQ(Record(), "");

  KIVOSchedTaskSetName(task.get(), "line one\nline two is long; $(reboot) `x`");
  KIVOSchedTaskSetRunHour(task.get(), 4);
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(KIVOSchedTaskSave(task.get()), 0);  // a hanging hook does not change the result
  auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 10.0);

  const std::string path = "PATH=/sbin:/bin:/usr/sbin:/usr/bin:/usr/kivo/sbin:/usr/kivo/bin:"
                           "/usr/local/sbin:/usr/local/bin";
  // The hooks get the new name with its line break turned into a space and cut to 31 characters.
  // "$(...)" arrives as plain text. RESULT is 0 in both the --pre call and the --post call, and
  // PATH is the fixed list.
  EXPECT_EQ(Record(),
            "--pre RESULT=0 ORG_NAME=old NEW_NAME=line one line two is long; $(re "
            "NEW_HOUR=4 NEW_WEEK=1111111 " + path + "\n"
            "--post RESULT=0 ORG_NAME=old NEW_NAME=line one line two is long; $(re "
            "NEW_HOUR=4 NEW_WEEK=1111111 " + path + "\n");
}

// Id 3 is not in the store, so the save fails before any hook runs and the log stays empty.
TEST_F(Hooks, EditOfATaskNotStoredFailsBeforeAnyHook) {
  Script("a-v10", "1.0", "echo ran >> " + root_.Path("/hook.log"));
  TaskPtr task(KIVOSchedTaskAlloc());
  KIVOSchedTaskSetID(task.get(), 3);
  EXPECT_EQ(KIVOSchedTaskSave(task.get()), -1);
  EXPECT_EQ(Record(), "");
}

}  // namespace
