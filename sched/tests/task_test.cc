// The task record, its store form and the task file.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "backend.h"
#include "backends/backend_kivoschedule.h"
#include "corelib/nlibc_err.h"
#include "kivoschedgetter.h"
#include "kivoschedsetter.h"
#include "sched_fixture.h"

namespace {

using TaskStore = SchedSandbox;

// Lets a TaskPtr hand its record to KIVOSchedTaskFree when it goes out of scope, so the record is
// released whether the test passes or stops early at an ASSERT.
struct TaskDeleter {
  void operator()(PKIVO_SCHED_TASK t) const { KIVOSchedTaskFree(t); }
};
using TaskPtr = std::unique_ptr<KIVO_SCHED_TASK, TaskDeleter>;

// A complete section in store form; `extra` lines replace or add keys.
std::string Section(long id, const std::string& extra = "", const std::string& drop = "") {
  // The ten keys of a complete section. A key named in `drop` is left out, and so is a key that
  // `extra` sets at its start or after a newline, so the line in `extra` replaces it. For example,
  // Section(5, "id=5abc\n") writes "[5]", every default key but id, and then "id=5abc".
  std::vector<std::pair<std::string, std::string>> keys = {
      {"id", std::to_string(id)}, {"name", "Task " + std::to_string(id)},
      {"run hour", "3"},          {"run min", "0"},
      {"app", "app"},             {"app name", "appname"},
      {"action", "act"},          {"cmd", "ZWNobyBoaQ=="},  // "echo hi"
      {"state", "enabled"},       {"type", "daily"},
  };
  // The section header always carries the plain id, even when `extra` overrides the id key.
  std::string text = "[" + std::to_string(id) + "]\n";
  for (const auto& [k, v] : keys)
    if (k != drop && extra.find(k + "=") != 0 && extra.find("\n" + k + "=") == std::string::npos)
      text += k + "=" + v + "\n";
  return text + extra;
}

// Reads the whole list through the store and collects the ids in list order. It frees the list and
// checks that the returned count equals the number of nodes.
std::vector<long> ListIds() {
  PKIVO_SCHED_TASK list = nullptr;
  int n = kivoschedule_list_get(&list, nullptr);
  std::vector<long> ids;
  for (PKIVO_SCHED_TASK t = list; t; t = t->next) ids.push_back(t->id);
  KIVOSchedTaskListFree(&list);
  EXPECT_EQ(n, static_cast<int>(ids.size()));
  return ids;
}

// Works on a zeroed record on the stack, so no task file is involved.
TEST(SchedAccessors, FlagsTextsAndBadArguments) {
  KIVO_SCHED_TASK task{};
  int out = -1;
  ASSERT_EQ(KIVOSchedTaskSetListable(&task, 2), 0);  // only exactly 1 sets a flag
  ASSERT_EQ(KIVOSchedTaskGetListable(&out, &task), 0);
  EXPECT_EQ(out, 0);
  ASSERT_EQ(KIVOSchedTaskSetEnabled(&task, 1), 0);
  EXPECT_EQ(task.state, KIVO_SCHED_STATE_ENABLED);
  ASSERT_EQ(KIVOSchedTaskSetWeekly(&task), 0);
  ASSERT_EQ(KIVOSchedTaskIsWeekly(&out, &task), 0);
  EXPECT_EQ(out, 1);

  ASSERT_EQ(KIVOSchedTaskSetWeek(&task, "1010101XYZ"), 0);  // cut to its 8-byte capacity
  EXPECT_STREQ(task.week, "1010101");
  char small[4];
  // A 4-byte buffer takes three week characters and the terminator.
  ASSERT_EQ(KIVOSchedTaskGetWeek(small, sizeof small, &task), 0);
  EXPECT_STREQ(small, "101");

  // A zero-sized buffer is refused with error 0x0D00. A null task or a null output pointer is
  // refused the same way.
  EXPECT_EQ(KIVOSchedTaskGetWeek(small, 0, &task), -1);
  EXPECT_EQ(NLIBCErrGet(), 0x0D00);
  EXPECT_EQ(KIVOSchedTaskSetName(nullptr, "x"), -1);
  EXPECT_EQ(NLIBCErrGet(), 0x0D00);
  EXPECT_EQ(KIVOSchedTaskGetID(nullptr, &task), -1);
}

// The fixture writes no task file, so the store starts empty and the first save receives id 1.
TEST_F(TaskStore, SavedTaskReadsBackWithNewlinesFlattened) {
  TaskPtr task(KIVOSchedTaskAlloc());
  ASSERT_TRUE(task);
  // A new record has id -1 until it is saved.
  EXPECT_EQ(task->id, -1);
  EXPECT_STREQ(task->name, "Task 1");  // named after the id the next creation receives
  KIVOSchedTaskSetName(task.get(), "two\nlines");
  KIVOSchedTaskSetCmd(task.get(), "echo 'a b' | tr a-z A-Z > /tmp/x\necho $HOME `id`");
  KIVOSchedTaskSetWeekly(task.get());
  KIVOSchedTaskSetWeek(task.get(), "0100000");
  KIVOSchedTaskSetRunHour(task.get(), 5);
  KIVOSchedTaskSetRunMin(task.get(), 7);
  ASSERT_EQ(KIVOSchedTaskSave(task.get()), 0);
  EXPECT_EQ(task->id, 1);

  // Master and working copy hold the same text; no value spans lines.
  std::string master = root_.Read("/usr/kivo/etc/scheduled_tasks");
  EXPECT_EQ(master, root_.Read("/tmp/scheduled_tasks"));
  // The newline in the name is stored as a blank, and the value is stored in quotes.
  EXPECT_NE(master.find("name=\"two lines\"\n"), std::string::npos);
  EXPECT_EQ(master.find("cmd=echo"), std::string::npos);  // stored in Base64

  // Zeroed with calloc so that get_by_id fills a clean record. get_by_id returns 1 when the id is
  // found.
  TaskPtr back(static_cast<PKIVO_SCHED_TASK>(calloc(1, sizeof(KIVO_SCHED_TASK))));
  ASSERT_EQ(kivoschedule_get_by_id(1, back.get()), 1);
  EXPECT_STREQ(back->name, "two lines");
  EXPECT_STREQ(back->cmd, "echo 'a b' | tr a-z A-Z > /tmp/x\necho $HOME `id`");
  EXPECT_EQ(back->type, KIVO_SCHED_TYPE_WEEKLY);
  EXPECT_STREQ(back->week, "0100000");
  EXPECT_EQ(back->runHour, 5u);
  EXPECT_EQ(back->runMin, 7u);
  EXPECT_STREQ(back->editDialog, "KIVO.VRT.TaskScheduler.EditDialog");
  // The fixed clock is a Monday past 05:07, so a week string with only its second position set
  // gives the same time a week later.
  EXPECT_STREQ(back->nextTriggerTime, "2025-03-10 05:07");
  EXPECT_EQ(back->backend, KIVO_SCHED_BACKEND_KIVOSCHEDULE);
}

// KIVO_SCHED_CMD_SIZE - 1 characters is the most the field holds with its terminator. The Base64
// text in the store is about a third longer and must still read back whole.
TEST_F(TaskStore, LongCommandSurvivesTheRoundTrip) {
  TaskPtr task(KIVOSchedTaskAlloc());
  ASSERT_TRUE(task);
  std::string cmd(KIVO_SCHED_CMD_SIZE - 1, 'c');
  KIVOSchedTaskSetCmd(task.get(), cmd.c_str());
  ASSERT_EQ(KIVOSchedTaskSave(task.get()), 0);
  KIVO_SCHED_TASK back{};
  ASSERT_EQ(kivoschedule_get_by_id(task->id, &back), 1);
  EXPECT_EQ(std::string(back.cmd), cmd);
}

// Sections 2, 3 and 4 are dropped. Sections 5, 6 and 7 are kept next to section 1, which gives the
// count of 4 below.
TEST_F(TaskStore, BrokenSectionsAreSkippedAndTheRestRead) {
  root_.Write("/tmp/scheduled_tasks",
              Section(1) +
              Section(2, "cmd=not*base64\n") +       // outside the alphabet
              Section(3, "", "app name") +           // required key missing
              Section(4, "owner=12abc\n") +          // unsigned with trailing letters
              Section(5, "id=5abc\n") +              // signed: reads the leading number
              Section(6, "state=sleeping\n") +       // unknown state: left as it was
              Section(7, "", "week"));               // optional key: default
  PKIVO_SCHED_TASK list = nullptr;
  ASSERT_EQ(kivoschedule_list_get(&list, nullptr), 4);
  std::vector<long> ids;
  for (PKIVO_SCHED_TASK t = list; t; t = t->next) {
    ids.push_back(t->id);
    if (t->id == 6) {
      // In a list node the unknown state keeps the zero it started with.
      EXPECT_EQ(t->state, 0);
    }
    if (t->id == 7) {
      EXPECT_STREQ(t->week, "1111111");
      // No section carries a start year, so 2012 is its default.
      EXPECT_EQ(t->startYear, 2012u);
    }
  }
  KIVOSchedTaskListFree(&list);
  // Each section read is put in front of the list.
  EXPECT_EQ(ids, (std::vector<long>{7, 6, 5, 1}));  // reverse section order

  KIVO_SCHED_TASK one{};
  EXPECT_EQ(kivoschedule_get_by_id(6, &one), 1);
  // get_by_id presets the state to NOT_EXISTED, and an unknown state word leaves that preset in
  // place.
  EXPECT_EQ(one.state, KIVO_SCHED_STATE_NOT_EXISTED);
  // A present but broken section gives -1. An absent id gives 0.
  EXPECT_EQ(kivoschedule_get_by_id(2, &one), -1);
  EXPECT_EQ(kivoschedule_get_by_id(9, &one), 0);
  EXPECT_EQ(one.state, KIVO_SCHED_STATE_NOT_EXISTED);
}

// The next id is the smallest positive id not in use. For example, {5, 6} gives 1 and {1, 2, 4}
// gives 3.
TEST_F(TaskStore, NextIdFillsTheFirstGap) {
  struct {
    std::vector<long> ids;
    long next;
  } cases[] = {
      {{}, 1}, {{1, 2, 3}, 4}, {{2, 3}, 1}, {{1, 3}, 2}, {{5, 6}, 1}, {{1, 2, 4}, 3},
  };
  for (const auto& c : cases) {
    std::string text;
    for (long id : c.ids) text += Section(id);
    // Each case rewrites the working copy, and each call reads it again.
    root_.Write("/tmp/scheduled_tasks", text);
    long next = 0;
    ASSERT_EQ(kivoschedule_next_id_get(&next), 0);
    EXPECT_EQ(next, c.next) << testing::PrintToString(c.ids);
  }
}

TEST_F(TaskStore, RemovingAnAbsentIdTouchesNothing) {
  root_.Write("/tmp/scheduled_tasks", Section(1));
  root_.Write("/usr/kivo/etc/scheduled_tasks", Section(1));
  struct stat before {};
  stat(root_.Path("/usr/kivo/etc/scheduled_tasks").c_str(), &before);
  // Removing an absent id returns 0. The same inode and the same modification time show that the
  // master was neither replaced nor rewritten.
  EXPECT_EQ(kivoschedule_set_by_id(4, nullptr), 0);
  struct stat after {};
  stat(root_.Path("/usr/kivo/etc/scheduled_tasks").c_str(), &after);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
  // Removing a present id returns 1 and leaves an empty list.
  EXPECT_EQ(kivoschedule_set_by_id(1, nullptr), 1);
  EXPECT_EQ(ListIds(), std::vector<long>{});
  // The per-process temporary file in /tmp must be gone after the write.
  EXPECT_FALSE(root_.Exists("/tmp/scheduled_tasks.tmp." + std::to_string(getpid())));
}

TEST_F(TaskStore, FailedWriteLeavesTheWorkingCopyAndNoTemporaryFiles) {
  root_.Write("/tmp/scheduled_tasks", Section(1));
  // A directory at the master's path makes the copy step fail.
  testsupport::MakeDirs(root_.Path("/usr/kivo/etc/scheduled_tasks"));  // cannot be replaced
  KIVO_SCHED_TASK task{};
  ASSERT_EQ(kivoschedule_get_by_id(1, &task), 1);
  KIVOSchedTaskSetName(&task, "renamed");
  EXPECT_EQ(kivoschedule_set_by_id(1, &task), -1);
  EXPECT_TRUE(log_.Contains("Copy sched conf failed."));
  // After the failure the working copy still holds its old text.
  EXPECT_EQ(root_.Read("/tmp/scheduled_tasks"), Section(1));
  DIR* dir = opendir(root_.Path("/usr/kivo/etc").c_str());
  ASSERT_NE(dir, nullptr);
  int entries = 0;
  while (dirent* e = readdir(dir)) entries += e->d_name[0] != '.';
  closedir(dir);
  EXPECT_EQ(entries, 1);  // only the directory standing in the way
  EXPECT_FALSE(root_.Exists("/tmp/scheduled_tasks.tmp." + std::to_string(getpid())));
}

// A folder at the working copy's name is refused and the master is read in its place; a folder
// there too cannot be read: every store function fails with the record set, none throws.
TEST_F(TaskStore, FoldersInPlaceOfTheTaskFilesAreAFailure) {
  testsupport::MakeDirs(root_.Path("/tmp/scheduled_tasks"));
  testsupport::MakeDirs(root_.Path("/usr/kivo/etc/scheduled_tasks"));
  KIVO_SCHED_TASK task{};
  PKIVO_SCHED_TASK list = nullptr;
  long next = 0;
  // Each store call with the error code it must leave. Get reports 0x0900 and the others report
  // 0x0A00.
  const struct {
    const char* call;
    std::function<int()> run;
    int error;
  } cases[] = {
      {"get", [&] { return kivoschedule_get_by_id(1, &task); }, 0x0900},
      {"list", [&] { return kivoschedule_list_get(&list, nullptr); }, 0x0A00},
      {"next id", [&] { return kivoschedule_next_id_get(&next); }, 0x0A00},
      {"remove", [&] { return kivoschedule_set_by_id(1, nullptr); }, 0x0A00},
      {"set", [&] { return kivoschedule_set_by_id(1, &task); }, 0x0A00},
  };
  for (const auto& c : cases) {
    // Clearing the code first makes sure each case's code comes from its own call.
    NLIBCErrSetCode(0);
    EXPECT_EQ(c.run(), -1) << c.call;
    EXPECT_EQ(NLIBCErrGet(), c.error) << c.call;
  }
  // A failed list call leaves the output pointer null.
  EXPECT_EQ(list, nullptr);
  EXPECT_TRUE(log_.Contains("Copy sched conf failed."));
}

TEST_F(TaskStore, SortByKeyAndOrder) {
  // The names are "a", "Z" and "b" for ids 2, 1 and 3.
  root_.Write("/tmp/scheduled_tasks",
              Section(2, "name=a\n") + Section(1, "name=Z\n") + Section(3, "name=b\n"));
  auto ids_of = [](PKIVO_SCHED_TASK l) {
    std::vector<long> ids;
    for (; l; l = l->next) ids.push_back(l->id);
    return ids;
  };
  PKIVO_SCHED_TASK list = nullptr;
  ASSERT_EQ(kivoschedule_list_get(&list, nullptr), 3);
  ASSERT_EQ(KIVOSchedTaskListSort(&list, "id", 1), 0);
  EXPECT_EQ(ids_of(list), (std::vector<long>{1, 2, 3}));
  ASSERT_EQ(KIVOSchedTaskListSort(&list, "id", 0), 0);
  EXPECT_EQ(ids_of(list), (std::vector<long>{3, 2, 1}));
  ASSERT_EQ(KIVOSchedTaskListSort(&list, "name", 1), 0);
  // Names compare by byte value, so upper case sorts before lower case.
  EXPECT_EQ(ids_of(list), (std::vector<long>{1, 2, 3}));  // "Z" before "a"
  // An unknown key is refused with -1.
  EXPECT_EQ(KIVOSchedTaskListSort(&list, "no such key", 1), -1);
  KIVOSchedTaskListFree(&list);
  EXPECT_EQ(list, nullptr);
  // A null, empty list sorts with success.
  EXPECT_EQ(KIVOSchedTaskListSort(&list, "id", 1), 0);  // empty list
}

}  // namespace
