// The power backend: entries as tasks, the power schedule file, the firmware record, standby.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "backend.h"
#include "backends/backend_kivoautopower.h"
#include "corelib/nlibc_err.h"
#include "kivoschedsetter.h"
#include "sched_fixture.h"

namespace {

// The fields are, in order: enabled, weekdays, hour and minute. 127 sets all seven day bits.
constexpr KIVO_POWER_SCHED kDaily0730{1, 127, 7, 30};

// The power-on entries come first, then the power-off entries, each entry on a line of its own.
std::string PowerFile(const std::string& on, const std::string& off) {
  return "[Power On schedule]\n" + on + "[Power Off schedule]\n" + off;
}
// Packs enabled, weekdays, hour and minute into bytes 3 to 0. For kDaily0730 that is 16777216 +
// 8323072 + 1792 + 30 = 25102110.
std::string Packed(const KIVO_POWER_SCHED& e) {
  return std::to_string((e.enabled << 24) | (e.weekdays << 16) | (e.hour << 8) | e.minute) + "\n";
}

TEST(PowerIds, DerivedFromTheEntry) {
  KIVO_POWER_SCHED disabled = kDaily0730;
  disabled.enabled = 0;
  // An id is one kind digit (7 for power on, 6 when disabled, 9 for power off, 8 when disabled),
  // then the weekdays in three digits, the hour in two and the minute in two: 7, 127, 07, 30.
  EXPECT_EQ(kivoautopower_get_from_psched(&kDaily0730, KIVO_POWER_ON), 71270730);
  EXPECT_EQ(kivoautopower_get_from_psched(&disabled, KIVO_POWER_ON), 61270730);
  EXPECT_EQ(kivoautopower_get_from_psched(&kDaily0730, KIVO_POWER_OFF), 91270730);
  EXPECT_EQ(kivoautopower_get_from_psched(nullptr, KIVO_POWER_ON), -1);
  // The file's bit fields hold hours up to 31 and minutes up to 63: their ids are formed as for
  // any other entry. Numbers that would spill into another field's digits give none.
  struct Case {
    KIVO_POWER_SCHED entry;
    int kind;
    long id;
  } cases[] = {
      {{1, 127, 31, 63}, KIVO_POWER_ON, 71273163},  {{0, 0x01, 24, 60}, KIVO_POWER_OFF, 80012460},
      {{1, 0xff, 23, 59}, KIVO_POWER_ON, 72552359}, {{2, 127, 7, 30}, KIVO_POWER_ON, -1},
      {{1, 127, 100, 0}, KIVO_POWER_ON, -1},        {{1, 127, 7, 100}, KIVO_POWER_ON, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kivoautopower_get_from_psched(&c.entry, c.kind), c.id) << c.id;
  }
  // Ids below 60000000, and 100000000, are not claimed by the power backend.
  EXPECT_EQ(kivoautopower_owns_id(59999999), 0);
  EXPECT_EQ(kivoautopower_owns_id(100000000), 0);
  EXPECT_EQ(kivoautopower_owns_id(60000000), 1);
}

TEST(PowerFirmware, LocalTimeBecomesUtcAcrossMidnight) {
  // EET-2 is UTC+2. Monday 01:30 is Sunday 23:30 in UTC, so mask 0x02 becomes 0x01, while 12:15
  // only moves to 10:15 on the same days.
  setenv("TZ", "EET-2", 1);  // two hours east of UTC, no daylight saving
  tzset();
  KIVO_POWER_SCHED entries[] = {{1, 0x02, 1, 30},   // Monday 01:30
                                {0, 0x7f, 5, 0},    // disabled: not copied
                                {1, 0x41, 12, 15}}; // Saturday and Sunday 12:15
  KIVO_POWER_ON_RECORD record{};
  KIVOAutoPowerRecordBuild(entries, 3, &record);
  static_assert(sizeof(record) == 308);
  EXPECT_EQ(record.count, 2u);
  EXPECT_EQ(record.flag, 1u);
  KIVOAutoPowerRecordToUTC(&record);
  // Each slot holds the minute, the hour and the weekday mask, in that order.
  EXPECT_EQ(record.slots[0][1], 23);   // hour
  EXPECT_EQ(record.slots[0][0], 30);   // minute
  EXPECT_EQ(record.slots[0][2], 0x01); // Sunday
  EXPECT_EQ(record.slots[1][1], 10);
  EXPECT_EQ(record.slots[1][2], 0x41);
  // Leaves the zone at UTC0 rather than at its earlier value.
  setenv("TZ", "UTC0", 1);
  tzset();
}

using PowerBackend = SchedSandbox;

TEST_F(PowerBackend, EntriesReadAsTasksInListsAndById) {
  root_.Write("/etc/power_sched.conf", PowerFile(Packed(kDaily0730), ""));
  PKIVO_SCHED_BACKEND backend = KIVOSchedBackendGet(KIVO_SCHED_BACKEND_KIVOAUTOPOWER);
  ASSERT_NE(backend, nullptr);
  PKIVO_SCHED_TASK list = nullptr;
  ASSERT_EQ(backend->list_get(&list, nullptr), 1);
  EXPECT_EQ(list->id, 71270730);
  EXPECT_STREQ(list->name, "PowerOn task 0");
  EXPECT_EQ(list->type, KIVO_SCHED_TYPE_DAILY);
  EXPECT_EQ(list->runHour * 100 + list->runMin, 730u);
  EXPECT_STREQ(list->appArgs, "poweron");
  // The list names the entry "PowerOn task 0", while a read by id names it "Poweron 0".
  EXPECT_STREQ(list->nextTriggerTime, "2025-03-04 07:30");
  KIVOSchedTaskListFree(&list);

  // Read by id: the task file is asked first, then the power backend.
  KIVO_SCHED_TASK task{};
  ASSERT_EQ(KIVOSchedTaskGetByID(71270730, &task), 0);
  EXPECT_STREQ(task.name, "Poweron 0");
  EXPECT_EQ(task.backend, KIVO_SCHED_BACKEND_KIVOAUTOPOWER);
  // The file holds only the enabled entry, so the disabled id 61270730 is not found.
  EXPECT_EQ(KIVOSchedTaskGetByID(61270730, &task), -1);
  EXPECT_EQ(NLIBCErrGet(), 0x2000);

  int status = 0;
  char comment[4];
  ASSERT_EQ(backend->run(&task, &status, comment, sizeof comment), 0);
  EXPECT_EQ(status, 3);  // a power-on task runs nothing
}

TEST_F(PowerBackend, CreatePowerOffWritesCrontabAndPowerOnReachesTheFirmware) {
  root_.Write("/etc/power_sched.conf", PowerFile("", ""));
  root_.Write("/dev/kivobios", "eup_mode=0\nsuperio_4_250=1\n");
  root_.Write("/etc.defaults/kivoinfo.conf", "supportuart2=\"yes\"\nmaxlanport=\"2\"\n");

  PKIVO_SCHED_TASK off = KIVOSchedTaskAlloc();
  KIVOSchedTaskSetBackend(off, KIVO_SCHED_BACKEND_KIVOAUTOPOWER);
  ASSERT_EQ(KIVOSchedTaskLoad(-1, off), 0);
  KIVOSchedTaskSetAppArgs(off, "poweroff");
  KIVOSchedTaskSetWeek(off, "0111110");
  KIVOSchedTaskSetRunHour(off, 23);
  KIVOSchedTaskSetRunMin(off, 0);
  ASSERT_EQ(KIVOSchedTaskSave(off), 0);
  // "0111110" is mask 62 (0x3e). An enabled power-off entry at 23:00 therefore gets 90622300.
  EXPECT_EQ(off->id, 80000000 + 10000000 + 62 * 10000 + 2300);
  EXPECT_EQ(Crontab(), std::string(kForeign) +
                           "0\t23\t*\t*\t1,2,3,4,5\troot\t/usr/kivo/bin/kivo_poweroff_feasible_check\n");

  PKIVO_SCHED_TASK on = KIVOSchedTaskAlloc();
  KIVOSchedTaskSetBackend(on, KIVO_SCHED_BACKEND_KIVOAUTOPOWER);
  ASSERT_EQ(KIVOSchedTaskLoad(-1, on), 0);
  KIVOSchedTaskSetAppArgs(on, "poweron");
  KIVOSchedTaskSetWeek(on, "0100000");
  KIVOSchedTaskSetRunHour(on, 7);
  KIVOSchedTaskSetRunMin(on, 5);
  ASSERT_EQ(KIVOSchedTaskSave(on), 0);
  std::string board = root_.Read("/.board/powerboard.log");
  // Saving a power-on entry passes the count, the flag and each time with its weekday mask to the
  // board. The board's serial line receives a trailing 's'.
  EXPECT_NE(board.find("set_poweron count=1 flag=1 07:05/0x02"), std::string::npos) << board;
  EXPECT_EQ(root_.Read("/.board/ttyS1").back(), 's');
  // Standby stays allowed in mode 0 (no wake-on-LAN): bits 0x12 set on top of the old value.
  EXPECT_NE(root_.Read("/.board/superio").find("superio_4_250=19"), std::string::npos);

  // Removing the power-off entry removes its crontab line.
  PKIVO_SCHED_BACKEND backend = KIVOSchedBackendGet(KIVO_SCHED_BACKEND_KIVOAUTOPOWER);
  // Removal gives 1 the first time and 0 once the entry is gone, as with task lines.
  EXPECT_EQ(backend->remove(off->id), 1);
  EXPECT_EQ(Crontab(), kForeign);
  EXPECT_EQ(backend->remove(off->id), 0);
  KIVOSchedTaskFree(off);
  KIVOSchedTaskFree(on);
}

TEST_F(PowerBackend, PowerOffWithoutWeekdaysIsStoredButCannotSync) {
  root_.Write("/etc/power_sched.conf", PowerFile("", ""));
  root_.Write("/dev/kivobios", "eup_mode=2\n");
  PKIVO_SCHED_TASK off = KIVOSchedTaskAlloc();
  KIVOSchedTaskSetBackend(off, KIVO_SCHED_BACKEND_KIVOAUTOPOWER);
  ASSERT_EQ(KIVOSchedTaskLoad(-1, off), 0);
  KIVOSchedTaskSetAppArgs(off, "poweroff");
  KIVOSchedTaskSetWeek(off, "0000000");
  // The entry is written to the file with mask 0 at 00:00, but it has no crontab line, so the save
  // fails with 0x0D00.
  EXPECT_EQ(KIVOSchedTaskSave(off), -1);
  EXPECT_EQ(NLIBCErrGet(), 0x0D00);
  EXPECT_EQ(root_.Read("/etc/power_sched.conf"),
            PowerFile("", Packed(KIVO_POWER_SCHED{1, 0, 0, 0})));
  KIVOSchedTaskSetRunHour(off, 25);  // out of range: refused before anything is written
  KIVOSchedTaskSetWeek(off, "1111111");
  EXPECT_EQ(KIVOSchedTaskSave(off), -1);
  EXPECT_EQ(root_.Read("/etc/power_sched.conf"),
            PowerFile("", Packed(KIVO_POWER_SCHED{1, 0, 0, 0})));
  KIVOSchedTaskFree(off);
}

// The register starts at 0x01. Allowing standby adds 0x12 to give 0x13, and forbidding leaves
// 0x01. "g" on eth1 counts as wake-on-LAN, "d" on eth0 does not, and mode 1 forbids standby once a
// power-on entry exists.
TEST_F(PowerBackend, StandbyFollowsWakeOnLanAndPowerOnTimes) {
  struct {
    const char* name;
    int mode;
    bool wol;
    bool power_on;
    int expected;  // register value after the adjustment, from 0x01
  } cases[] = {
      {"mode0 allowed", 0, false, true, 0x13},
      {"wake-on-lan forbids", 0, true, false, 0x01},
      {"mode1 with power-on forbids", 1, false, true, 0x01},
      {"mode1 without power-on allows", 1, false, false, 0x13},
  };
  for (const auto& c : cases) {
    root_.Write("/.board/superio", "superio_4_250=1\n");
    root_.Write("/dev/kivobios", "eup_mode=" + std::to_string(c.mode) + "\n");
    root_.Write("/etc.defaults/kivoinfo.conf", "support_wol=\"yes\"\nmaxlanport=\"2\"\n");
    root_.Write("/etc/kivoinfo.conf", c.wol ? "eth1_wol_options=\"g\"\n" : "eth0_wol_options=\"d\"\n");
    root_.Write("/etc/power_sched.conf", PowerFile(c.power_on ? Packed(kDaily0730) : "", ""));
    ASSERT_EQ(KIVOAutoPowerStandbyAdjust(), 0) << c.name;
    EXPECT_EQ(root_.Read("/.board/superio"), "superio_4_250=" + std::to_string(c.expected) + "\n")
        << c.name;
  }
}

TEST_F(PowerBackend, EveryEntryTheFileCanHoldStaysReadable) {
  // Hour 24, and hour 31 with minute 63, still fit two digits each, so both entries get ids. Hour
  // 200 does not fit, so that entry is left out and logged by its index, 1.
  const KIVO_POWER_SCHED late{1, 0x3e, 24, 0};  // 70622400
  const KIVO_POWER_SCHED odd{0, 0x01, 31, 63};  // power off: 80013163
  // Written by hand: hour 200 has no id of its own and is left out.
  const std::string handWritten = std::to_string((1u << 24) | (127u << 16) | (200u << 8) | 30u) + "\n";
  root_.Write("/etc/power_sched.conf",
              PowerFile(Packed(late) + handWritten + Packed(kDaily0730), Packed(odd)));
  PKIVO_SCHED_BACKEND backend = KIVOSchedBackendGet(KIVO_SCHED_BACKEND_KIVOAUTOPOWER);
  ASSERT_NE(backend, nullptr);
  PKIVO_SCHED_TASK list = nullptr;
  ASSERT_EQ(backend->list_get(&list, nullptr), 3);
  std::set<long> ids;
  for (PKIVO_SCHED_TASK t = list; t; t = t->next) ids.insert(t->id);
  KIVOSchedTaskListFree(&list);
  EXPECT_EQ(ids, (std::set<long>{70622400, 71270730, 80013163}));
  EXPECT_TRUE(log_.Contains("PowerOn entry 1 is left out of the task list."));

  struct Case {
    long id;
    const char* name;
    unsigned long hour, minute;
  } cases[] = {
      {70622400, "Poweron 0", 24, 0}, {71270730, "Poweron 2", 7, 30}, {80013163, "Poweroff 0", 31, 63}};
  for (const auto& c : cases) {
    KIVO_SCHED_TASK task{};
    ASSERT_EQ(KIVOSchedTaskGetByID(c.id, &task), 0) << c.id;
    EXPECT_STREQ(task.name, c.name);
    EXPECT_EQ(task.runHour, c.hour) << c.id;
    EXPECT_EQ(task.runMin, c.minute) << c.id;
  }
}

// A register file that cannot be read is the adjustment's failure (it used to end the process
// with an uncaught stream exception).
TEST_F(PowerBackend, UnreadableRegistersFailTheStandbyAdjustment) {
  root_.Write("/dev/kivobios", "eup_mode=0\n");
  root_.Write("/etc.defaults/kivoinfo.conf", "support_wol=\"yes\"\nmaxlanport=\"1\"\n");
  root_.Write("/etc/power_sched.conf", PowerFile("", ""));
  // A directory in place of the register file makes the read fail, giving -1 and NLIBC_ERR_READ.
  testsupport::MakeDirs(root_.Path("/.board/superio"));
  EXPECT_EQ(KIVOAutoPowerStandbyAdjust(), -1);
  EXPECT_EQ(NLIBCErrGet(), NLIBC_ERR_READ);
}

TEST_F(PowerBackend, MissingSectionFailsThatKindOnly) {
  root_.Write("/etc/power_sched.conf", "[Power On schedule]\n" + Packed(kDaily0730));
  KIVO_POWER_SCHED e[100];
  // A missing power-off section fails that kind only, and a missing file gives 0 entries of either
  // kind.
  EXPECT_EQ(KIVOAutoPowerConfGet(KIVO_POWER_ON, 100, e), 1);
  EXPECT_EQ(KIVOAutoPowerConfGet(KIVO_POWER_OFF, 100, e), -1);
  unlink(root_.Path("/etc/power_sched.conf").c_str());
  EXPECT_EQ(KIVOAutoPowerConfGet(KIVO_POWER_OFF, 100, e), 0);
}

}  // namespace
