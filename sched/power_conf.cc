// The power schedule file "/etc/power_sched.conf" and the task ids derived from its entries.
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "backends/backend_kivoautopower.h"
#include "corelib/nlibc_err.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/root.h"
#include "platform/safe_file.h"
#include "store_internal.h"

namespace {

const char* SectionName(int kind) {
  return kind == KIVO_POWER_ON ? "Power On schedule" : "Power Off schedule";
}

unsigned long Pack(const KIVO_POWER_SCHED& e) {
  return (static_cast<unsigned long>(e.enabled & 0x1u) << 24) |
         (static_cast<unsigned long>(e.weekdays & 0x7fu) << 16) |
         (static_cast<unsigned long>(e.hour & 0x1fu) << 8) | (e.minute & 0x3fu);
}

KIVO_POWER_SCHED Unpack(unsigned long n) {
  KIVO_POWER_SCHED e{};
  e.enabled = static_cast<unsigned char>((n >> 24) & 0xff);
  e.weekdays = static_cast<unsigned char>((n >> 16) & 0xff);
  e.hour = static_cast<unsigned char>((n >> 8) & 0xff);
  e.minute = static_cast<unsigned char>(n & 0xff);
  return e;
}

std::string RightTrimmed(const char* line) {
  std::string s(line);
  while (!s.empty() && isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  return s;
}

}  // namespace

extern "C" int KIVOAutoPowerConfGet(int kind, int max, PKIVO_POWER_SCHED entries) {
  if ((kind != KIVO_POWER_ON && kind != KIVO_POWER_OFF) || max < 0 || (!entries && max > 0)) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  std::string path = platform::SysPath(paths::kPowerSched);
  FILE* f = fopen(path.c_str(), "r");
  if (!f) {
    if (errno == ENOENT) return 0;
    NLIBC_ERR_SET(NLIBC_ERR_OPEN);
    return -1;
  }
  const std::string header = std::string("[") + SectionName(kind) + "]";
  char* line = nullptr;
  size_t cap = 0;
  bool found = false;
  while (getline(&line, &cap, f) > 0) {
    if (RightTrimmed(line) == header) {
      found = true;
      break;
    }
  }
  int count = -1;
  if (found) {
    count = 0;
    while (count < max) {
      long pos = ftell(f);
      if (getline(&line, &cap, f) <= 0) break;
      if (line[0] == '[') {
        fseek(f, pos, SEEK_SET);
        break;
      }
      if (!isdigit(static_cast<unsigned char>(line[0]))) continue;
      entries[count++] = Unpack(strtoul(line, nullptr, 10));
    }
  }
  free(line);
  fclose(f);
  return count;
}

extern "C" int KIVOAutoPowerConfSet(int kind, int count, const KIVO_POWER_SCHED* entries) {
  if ((kind != KIVO_POWER_ON && kind != KIVO_POWER_OFF) || count < 0 ||
      count > KIVO_POWER_SCHED_MAX || (!entries && count > 0)) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  int other_kind = kind == KIVO_POWER_ON ? KIVO_POWER_OFF : KIVO_POWER_ON;
  KIVO_POWER_SCHED other[KIVO_POWER_SCHED_MAX];
  int other_count = KIVOAutoPowerConfGet(other_kind, KIVO_POWER_SCHED_MAX, other);
  if (other_count < 0) other_count = 0;

  // A unique name, created exclusively: /tmp is open to every user.
  platform::UniqueTemp tmp(platform::SysPath(paths::kPowerSchedTmp));
  const int fd = tmp.created() ? dup(tmp.fd()) : -1;
  FILE* f = fd >= 0 ? fdopen(fd, "w") : nullptr;
  if (!f) {
    if (fd >= 0) close(fd);
    NLIBC_ERR_SET(NLIBC_ERR_OPEN);
    return -1;
  }
  const KIVO_POWER_SCHED* lists[2];
  int counts[2];
  lists[kind] = entries;
  counts[kind] = count;
  lists[other_kind] = other;
  counts[other_kind] = other_count;
  bool ok = true;
  for (int k = KIVO_POWER_ON; k <= KIVO_POWER_OFF; ++k) {
    ok = ok && fprintf(f, "[%s]\n", SectionName(k)) > 0;
    for (int i = 0; i < counts[k]; ++i)
      ok = ok && fprintf(f, "%d\n", static_cast<int>(Pack(lists[k][i]))) > 0;
  }
  ok = fclose(f) == 0 && ok;
  if (!ok) {
    NLIBC_ERR_SET(NLIBC_ERR_WRITE);
    return -1;
  }
  // Replaced whole rather than copied over in place (no shell line either): a failed write
  // leaves the old schedule, and a failure is reported.
  std::string conf = platform::SysPath(paths::kPowerSched);
  if (SchedReplaceFile(tmp.name(), conf) != 0) return -1;
  return count + other_count;
}

extern "C" long kivoautopower_get_from_psched(const KIVO_POWER_SCHED* entry, int kind) {
  // The id carries each number in its own decimal digits: the stored hour and minute (up to 31
  // and 63 from the file's bit fields) fit their two digits and every weekday byte its four.
  // Only numbers that would spill into a neighbour's digits, or into the kind's, give no id.
  if (!entry || entry->enabled > 1 || entry->hour > 99 || entry->minute > 99) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  long base = kind == KIVO_POWER_ON ? 60000000L : 80000000L;
  return base + entry->enabled * 10000000L + entry->weekdays * 10000L + entry->hour * 100L +
         entry->minute;
}

extern "C" int kivoautopower_owns_id(long id) {
  long k = id / 10000000L;
  return id >= 0 && k >= 6 && k <= 9 ? 1 : 0;
}
