// The task record: field table, converters, enumerations, allocation and list sort.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "backend.h"
#include "corelib/nlibc_err.h"
#include "kivoschedtask.h"
#include "platform/log.h"

namespace {

// Writes the long member in decimal. It returns -1 when snprintf fails or the text would not fit
// with its terminator: 123 in a 3-byte buffer gives n = 3 and therefore -1.
int long_to_str(const void* member, char* buf, int size) {
  int n = snprintf(buf, static_cast<size_t>(size), "%ld", *static_cast<const long*>(member));
  return n < 0 || n >= size ? -1 : 0;
}

// Base 10 without a check: text that is not a number gives its numeric prefix, or 0.
int str_to_long(void* member, const char* text) {
  *static_cast<long*>(member) = strtol(text, nullptr, 10);
  return 0;
}

// Same contract as long_to_str, for the unsigned long members.
int unsigned_to_str(const void* member, char* buf, int size) {
  int n = snprintf(buf, static_cast<size_t>(size), "%lu",
                   *static_cast<const unsigned long*>(member));
  return n < 0 || n >= size ? -1 : 0;
}

// Base 10; the whole text must be the number.
int str_to_unsigned(void* member, const char* text) {
  char* end = nullptr;
  unsigned long value = strtoul(text, &end, 10);
  // Any character left after the digits, as in "12h", sets the line-format error and leaves the
  // member unchanged.
  if (!end || *end != '\0') {
    NLIBC_ERR_SET(NLIBC_ERR_LINE_FORMAT);
    return -1;
  }
  *static_cast<unsigned long*>(member) = value;
  return 0;
}

// Three-way comparison for the numeric rows, normalized to -1, 0 or 1. The sort below only tests
// for a negative result.
template <typename T>
int compare_number(const void* a, const void* b) {
  T x = *static_cast<const T*>(a), y = *static_cast<const T*>(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

// Compares text members that are stored in place in the task, with strcmp's sign normalized to -1,
// 0 or 1.
int compare_text(const void* a, const void* b) {
  int c = strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// OFF gives a member's byte offset inside the task and CAP gives its array size, so each row finds
// its member without naming it. Signed and unsigned rows pair the member with its converters. Text
// rows carry the capacity and no converters. Enum rows carry a name table, always have persist 1
// and required 1, and compare the member as an int.
#define OFF(member) offsetof(KIVO_SCHED_TASK, member)
#define CAP(member) sizeof(KIVO_SCHED_TASK::member)
#define SIGNED_ROW(key, persist, required, def, member) \
  {key, persist, required, def, OFF(member), 0, nullptr, long_to_str, str_to_long, compare_number<long>}
#define UNSIGNED_ROW(key, persist, required, def, member)                                    \
  {key, persist, required, def, OFF(member), 0, nullptr, unsigned_to_str, str_to_unsigned, \
   compare_number<unsigned long>}
#define TEXT_ROW(key, persist, required, def, member) \
  {key, persist, required, def, OFF(member), CAP(member), nullptr, nullptr, nullptr, compare_text}
#define ENUM_ROW(key, def, member, table) \
  {key, 1, 1, def, OFF(member), 0, table, nullptr, nullptr, compare_number<int>}

}  // namespace

extern "C" {

// The value-to-name tables end with {-1, nullptr}, and the lookups stop at the null name.
const KIVO_SCHED_ENUM kivo_sched_state_enum[] = {
    {KIVO_SCHED_STATE_DISABLED, "disabled"},
    {KIVO_SCHED_STATE_ENABLED, "enabled"},
    {KIVO_SCHED_STATE_NOT_EXISTED, "NotExisted"},
    {-1, nullptr},
};

const KIVO_SCHED_ENUM kivo_sched_type_enum[] = {
    {KIVO_SCHED_TYPE_ONCE, "once"},       {KIVO_SCHED_TYPE_DAILY, "daily"},
    {KIVO_SCHED_TYPE_WEEKLY, "weekly"},   {KIVO_SCHED_TYPE_MONTHLY, "monthly"},
    {KIVO_SCHED_TYPE_YEARLY, "yearly"},   {-1, nullptr},
};

// The columns are: key, persist, required, default text, offset, capacity, enum table, to-text
// converter, from-text converter and comparator. A row's index is the row argument of
// KIVOSchedTaskListSortEx. The closing all-null row ends every scan over szKey. "backend" and
// "next trigger time" are the only rows with persist 0.
const KIVO_SCHED_PARM parm_table[] = {
    SIGNED_ROW("id", 1, 1, "-1", id),
    SIGNED_ROW("backend", 0, 0, "-1", backend),
    SIGNED_ROW("can edit owner", 1, 0, "1", canEditOwner),
    SIGNED_ROW("can edit name", 1, 0, "1", canEditName),
    SIGNED_ROW("listable", 1, 0, "1", listable),
    SIGNED_ROW("can run from ui", 1, 0, "1", canRunFromUi),
    SIGNED_ROW("can delete from ui", 1, 0, "1", canDeleteFromUi),
    SIGNED_ROW("can edit from ui", 1, 0, "1", canEditFromUi),
    SIGNED_ROW("can run app same time", 1, 0, "1", canRunAppSameTime),
    SIGNED_ROW("can run task same time", 1, 0, "0", canRunTaskSameTime),
    SIGNED_ROW("simple edit form", 1, 0, "0", simpleEditForm),
    UNSIGNED_ROW("owner", 1, 0, "0", owner),
    UNSIGNED_ROW("start year", 1, 0, "2012", startYear),
    UNSIGNED_ROW("start month", 1, 0, "1", startMonth),
    UNSIGNED_ROW("start day", 1, 0, "1", startDay),
    UNSIGNED_ROW("run hour", 1, 1, "0", runHour),
    UNSIGNED_ROW("run min", 1, 1, "0", runMin),
    UNSIGNED_ROW("repeat hour", 1, 0, "0", repeatHour),
    UNSIGNED_ROW("last work hour", 1, 0, "0", lastWorkHour),
    TEXT_ROW("name", 1, 1, "", name),
    TEXT_ROW("edit form", 1, 0, "", editForm),
    TEXT_ROW("edit dialog", 1, 0, "KIVO.VRT.TaskScheduler.EditDialog", editDialog),
    TEXT_ROW("app", 1, 1, "", app),
    TEXT_ROW("app name", 1, 1, "", appName),
    TEXT_ROW("app args", 1, 0, "", appArgs),
    TEXT_ROW("action", 1, 1, "", action),
    TEXT_ROW("week", 1, 0, "1111111", week),
    TEXT_ROW("cmd", 1, 1, "", cmd),
    TEXT_ROW("next trigger time", 0, 0, "", nextTriggerTime),
    ENUM_ROW("state", "enabled", state, kivo_sched_state_enum),
    ENUM_ROW("type", "daily", type, kivo_sched_type_enum),
    {nullptr, 0, 0, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr},
};

// Copies at most capacity - 1 bytes and always terminates dst. strnlen keeps the read of src
// inside that bound even when src is longer. A capacity of 0 writes nothing.
void KIVOSchedCopyText(char* dst, size_t capacity, const char* src) {
  if (capacity == 0) return;
  size_t n = strnlen(src, capacity - 1);
  memcpy(dst, src, n);
  dst[n] = '\0';
}

// Linear scan of the table. A value that is not in the table, or a null table, sets the not-found
// error and gives nullptr.
const char* KIVOSchedEnumToName(const KIVO_SCHED_ENUM* table, int value) {
  for (const KIVO_SCHED_ENUM* e = table; e && e->name; ++e)
    if (e->value == value) return e->name;
  NLIBC_ERR_SET(NLIBC_ERR_NOT_FOUND);
  return nullptr;
}

// A null table or a null name skips the loop entirely and reports not found with -1.
int KIVOSchedEnumToValue(const KIVO_SCHED_ENUM* table, const char* name) {
  for (const KIVO_SCHED_ENUM* e = table; e && e->name && name; ++e)
    if (strcmp(e->name, name) == 0) return e->value;
  NLIBC_ERR_SET(NLIBC_ERR_NOT_FOUND);
  return -1;
}

PKIVO_SCHED_TASK KIVOSchedTaskAlloc(void) {
  // calloc zeroes every member, including next, before the backend and the table defaults are set.
  // If setting the defaults fails, the half-built task is freed and nullptr is returned.
  auto* task = static_cast<PKIVO_SCHED_TASK>(calloc(1, sizeof(KIVO_SCHED_TASK)));
  if (!task) {
    SYSLOG(LOG_ERR, "Allocate KIVO_SCHED_TASK failed. %m");
    NLIBC_ERR_SET(NLIBC_ERR_OUT_OF_MEMORY);
    return nullptr;
  }
  task->backend = KIVO_SCHED_BACKEND_KIVOSCHEDULE;
  if (KIVOSchedTaskGetDefault(task) < 0) {
    SYSLOG(LOG_ERR, "Init task to default failed. " NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
    free(task);
    return nullptr;
  }
  return task;
}

// Frees this one record only and leaves its next chain alone, so lists go through
// KIVOSchedTaskListFree instead.
int KIVOSchedTaskFree(PKIVO_SCHED_TASK task) {
  if (!task) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  free(task);
  return 0;
}

// Saves next before each free, then clears the caller's head so the freed list cannot be walked
// again.
void KIVOSchedTaskListFree(PKIVO_SCHED_TASK* head) {
  if (!head) return;
  PKIVO_SCHED_TASK task = *head;
  while (task) {
    PKIVO_SCHED_TASK next = task->next;
    free(task);
    task = next;
  }
  *head = nullptr;
}

int KIVOSchedTaskListSortEx(PKIVO_SCHED_TASK* head, int row, int order) {
  // The rows are counted up to the terminator on every call, so a row index past the table is
  // refused together with a null or empty list.
  int rows = 0;
  while (parm_table[rows].szKey) ++rows;
  if (!head || !*head || row < 0 || row >= rows) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  const KIVO_SCHED_PARM& parm = parm_table[row];
  // Sorting a vector of pointers moves no records; the next links are rebuilt from the vector
  // afterwards.
  std::vector<PKIVO_SCHED_TASK> tasks;
  for (PKIVO_SCHED_TASK t = *head; t; t = t->next) tasks.push_back(t);
  auto member = [&](PKIVO_SCHED_TASK t) {
    return reinterpret_cast<const char*>(t) + parm.offset;
  };
  // A stable sort (the order a bubble sort gives: equal records keep their order), in
  // n log n so that large task files still sync quickly.
  std::stable_sort(tasks.begin(), tasks.end(), [&](PKIVO_SCHED_TASK a, PKIVO_SCHED_TASK b) {
    return parm.fnCompare(member(a), member(b)) < 0;
  });
  // Any order other than 1 gives descending order. Reversing the stable result also reverses the
  // relative order of equal records.
  if (order != 1) std::reverse(tasks.begin(), tasks.end());
  // Relinks the records in vector order and ends the last one with nullptr. The front element
  // exists because empty lists were refused above.
  for (size_t i = 0; i < tasks.size(); ++i)
    tasks[i]->next = i + 1 < tasks.size() ? tasks[i + 1] : nullptr;
  *head = tasks.front();
  return 0;
}

// Finds the key's row and passes it to KIVOSchedTaskListSortEx. An unknown key fails even for an
// empty list, while a known key on an empty list returns 0, which SortEx alone would refuse.
int KIVOSchedTaskListSort(PKIVO_SCHED_TASK* head, const char* key, int order) {
  if (!head || !key) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  int row = 0;
  while (parm_table[row].szKey && strcmp(parm_table[row].szKey, key) != 0) ++row;
  if (!parm_table[row].szKey) {
    NLIBC_ERR_SET(NLIBC_ERR_NOT_FOUND);
    return -1;
  }
  if (!*head) return 0;
  return KIVOSchedTaskListSortEx(head, row, order);
}

}  // extern "C"
