// The task store of the task-file backend: the store form of a task (a string hash), list and
// single reads of the working copy, writes through a temporary copy, id allocation.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "backends/backend_kivoschedule.h"
#include "corelib/nlibc_crypt.h"
#include "corelib/nlibc_err.h"
#include "corelib/nlibc_exec.h"
#include "corelib/nlibc_file.h"
#include "corelib/nlibc_list.h"
#include "corelib/nlibc_section.h"
#include "kivoscheddate.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/read_file.h"
#include "platform/root.h"
#include "platform/safe_file.h"
#include "store_internal.h"

namespace {

constexpr int kNumberText = 4095;
// Values are written in double quotes: the section reader removes one pair of quotes and the
// blanks around a value, so quotes and blanks that belong to a text (an action such as
// "\"#smart:smart_desc_quick_sel#\"", a name ending in a blank) survive the round trip.
constexpr char kValueFormat[] = "%s=\"%s\"\n";
constexpr size_t kEncodedCmdSize = 32768;

struct HashDeleter {
  void operator()(NLIBC_SZHASH* h) const { NLIBCSzHashFree(h); }
};
struct ListDeleter {
  void operator()(NLIBC_SZLIST* l) const { NLIBCSzListFree(l); }
};
using HashPtr = std::unique_ptr<NLIBC_SZHASH, HashDeleter>;

char* Member(PKIVO_SCHED_TASK task, const KIVO_SCHED_PARM& row) {
  return reinterpret_cast<char*>(task) + row.offset;
}
const char* Member(const KIVO_SCHED_TASK* task, const KIVO_SCHED_PARM& row) {
  return reinterpret_cast<const char*>(task) + row.offset;
}

// Standard Base64 of the whole text. The corelib encoder works on a bounded shared area, so the
// text goes through it in pieces of whole 3-byte groups, whose encodings simply concatenate.
bool EncodeBase64(std::string_view text, std::string* out) {
  constexpr size_t kPiece = 2046;  // 3 * 682: encodes to 2728 characters, within the area
  out->clear();
  for (size_t pos = 0; pos < text.size(); pos += kPiece) {
    size_t n = std::min(kPiece, text.size() - pos);
    const char* enc = KIVOEncodingBase64Encode(
        reinterpret_cast<const unsigned char*>(text.data() + pos), static_cast<int>(n), 0);
    if (!enc) return false;
    out->append(enc);
  }
  return out->size() < kEncodedCmdSize;
}

std::string Path(const char* system_path) { return platform::SysPath(system_path); }

}  // namespace

// ---- store form

int SchedFillTaskFromHash(PKIVO_SCHED_TASK task, const NLIBC_SZHASH* hash, bool decode_cmd) {
  if (!task || !hash) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  for (int i = 0; parm_table[i].szKey; ++i) {
    const KIVO_SCHED_PARM& row = parm_table[i];
    if (!row.blPersist) continue;
    const char* value = NLIBCSzHashGetValue(hash, row.szKey);
    if (!value) {
      if (row.blRequired) {
        NLIBC_ERR_SET(NLIBC_ERR_NOT_FOUND);
        SYSLOG(LOG_ERR, "Get hash value failed. key:[%s]. " NLIBC_ERR_FMT, row.szKey,
               NLIBC_ERR_ARGS);
        return -1;
      }
      value = row.szDefault;
    }
    if (row.pEnum) {
      // A name the table does not know leaves the member as it was.
      for (const KIVO_SCHED_ENUM* e = row.pEnum; e->name; ++e) {
        if (strcmp(e->name, value) == 0) {
          *reinterpret_cast<int*>(Member(task, row)) = e->value;
          break;
        }
      }
    } else if (row.fnFromHashStr) {
      if (row.fnFromHashStr(Member(task, row), value) < 0) {
        SYSLOG(LOG_ERR, "parm_table[%d].fnFromHashStr failed.", i);
        return -1;
      }
    } else {
      KIVOSchedCopyText(Member(task, row), row.capacity, value);
    }
  }
  if (!decode_cmd) return 0;

  const char* encoded = NLIBCSzHashGetValue(hash, "cmd");
  size_t len = encoded ? strlen(encoded) : 0;
  std::vector<unsigned char> decoded(len / 4 * 3 + 4);
  int out_len = static_cast<int>(decoded.size());
  if (len > 0 && (KIVOEncodingBase64Decode(encoded, static_cast<int>(len), decoded.data(),
                                           &out_len) < 0 ||
                  out_len < 0 || static_cast<size_t>(out_len) >= sizeof(task->cmd))) {
    if (out_len >= 0 && static_cast<size_t>(out_len) >= sizeof(task->cmd))
      NLIBC_ERR_SET(NLIBC_ERR_BUFFER_SMALL);
    SYSLOG(LOG_ERR, "Base64 decoding failed. [%s] " NLIBC_ERR_FMT, encoded, NLIBC_ERR_ARGS);
    return -1;
  }
  if (len == 0) out_len = 0;
  memcpy(task->cmd, decoded.data(), static_cast<size_t>(out_len));
  task->cmd[out_len] = '\0';
  return 0;
}

extern "C" int KIVOSchedInitTaskFromHash(PKIVO_SCHED_TASK task, const void* hash) {
  return SchedFillTaskFromHash(task, static_cast<const NLIBC_SZHASH*>(hash), true);
}

extern "C" int KIVOSchedInitHashFromTask(void* hashRef, const KIVO_SCHED_TASK* task) {
  auto** ref = static_cast<NLIBC_SZHASH**>(hashRef);
  if (!ref || !*ref || !task) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  NLIBCSzHashClear(*ref);
  // Values are gathered first so that every newline can become a space before anything is
  // stored: a value never spans lines of the task file.
  std::vector<std::pair<const char*, std::string>> pairs;
  for (int i = 0; parm_table[i].szKey; ++i) {
    const KIVO_SCHED_PARM& row = parm_table[i];
    if (!row.blPersist) continue;
    if (row.pEnum) {
      const char* name = nullptr;
      int value = *reinterpret_cast<const int*>(Member(task, row));
      for (const KIVO_SCHED_ENUM* e = row.pEnum; e->name; ++e)
        if (e->value == value) name = e->name;
      if (!name) continue;
      pairs.emplace_back(row.szKey, name);
    } else if (row.fnToHashStr) {
      char buf[kNumberText];
      if (row.fnToHashStr(Member(task, row), buf, sizeof buf) < 0) {
        SYSLOG(LOG_ERR, "parm_table[%d].ToHashStr failed.", i);
        return -1;
      }
      pairs.emplace_back(row.szKey, buf);
    } else if (strcmp(row.szKey, "cmd") == 0) {
      std::string encoded;
      if (!EncodeBase64(task->cmd, &encoded)) {
        SYSLOG(LOG_ERR, "Base64 encoding failed. [%s] " NLIBC_ERR_FMT, task->cmd,
               NLIBC_ERR_ARGS);
        return -1;
      }
      pairs.emplace_back(row.szKey, std::move(encoded));
    } else {
      pairs.emplace_back(row.szKey,
                         std::string(Member(task, row), strnlen(Member(task, row), row.capacity)));
    }
  }
  for (auto& [key, value] : pairs) {
    std::replace(value.begin(), value.end(), '\n', ' ');  // KIVOSchedRemoveNewLine
    if (NLIBCSzHashSetValue(ref, key, value.c_str()) < 0) {
      SYSLOG(LOG_ERR, "Set hash value failed. key:[%s], val:[%s]. " NLIBC_ERR_FMT, key,
             value.c_str(), NLIBC_ERR_ARGS);
      return -1;
    }
  }
  return 0;
}

// ---- reads

namespace {

// One section of the task file as the section reader sees it.
struct Section {
  std::string name;
  std::vector<std::pair<std::string, std::string>> entries;
  bool matched = false;  // the header belongs to the listed name
};

std::string Trimmed(std::string text) {
  std::vector<char> buf(text.begin(), text.end());
  buf.push_back('\0');
  int n = NLIBCStrTrimSpace(buf.data(), nullptr);
  return n < 0 ? std::string() : std::string(buf.data(), static_cast<size_t>(n));
}

// Reads the task file once, with the section grammar of the configuration library: every
// header in file order, each with the entries of the first section of its name. (Reading each
// section separately would read the file once per task.) Running out of memory for the file's
// sections is a failure like a read error (0x0200).
bool ReadSections(const std::string& path, std::vector<Section>* out) try {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    NLIBC_ERR_SET(NLIBC_ERR_OPEN);
    return false;
  }
  std::vector<Section> sections;
  std::unordered_map<std::string, size_t> first;  // name -> index of its first section
  long body = -1;  // index of the section whose body is being read, if any
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '[') {
      body = -1;
      if (!NLIBCFileIsSectionLine(line.c_str(), static_cast<int>(line.size()))) continue;
      std::string t = Trimmed(line);
      size_t open = t.find('['), close = t.rfind(']');
      if (open == std::string::npos || close == std::string::npos || close < open) continue;
      Section s;
      s.name = t.substr(open + 1, close - open - 1);
      bool belongs = NLIBCFileMatchSection(line.c_str(), static_cast<int>(line.size()),
                                           s.name.c_str()) == 1;
      s.matched = belongs && !first.count(s.name);
      if (s.matched) {
        body = static_cast<long>(sections.size());
        first.emplace(s.name, sections.size());
      }
      sections.push_back(std::move(s));
      continue;
    }
    if (body < 0) continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = Trimmed(line.substr(0, eq));
    if (key.empty()) continue;
    sections[static_cast<size_t>(body)].entries.emplace_back(std::move(key),
                                                             Trimmed(line.substr(eq + 1)));
  }
  if (in.bad()) {
    NLIBC_ERR_SET(NLIBC_ERR_READ);
    return false;
  }
  // Headers of a repeated name read the entries of the first section of that name.
  for (auto& s : sections) {
    if (s.matched) continue;
    auto it = first.find(s.name);
    if (it != first.end()) s.entries = sections[it->second].entries;
  }
  *out = std::move(sections);
  return true;
} catch (const std::bad_alloc&) {
  NLIBC_ERR_SET(NLIBC_ERR_OUT_OF_MEMORY);
  return false;
}

// The file the store is read from: the working copy when it exists and can be trusted. The
// copy lives in /tmp, and the tasks it lists are run as root by cron: a working copy that
// another user could have planted or changed is logged and not used; the master file, in a
// folder only root can write, is read in its place (and the next write replaces the copy).
// Empty when there is no working copy: the store is empty.
std::string StoreSource() {
  std::string work = Path(paths::kSchedTasksWork);
  switch (platform::CheckTrusted(work)) {
    case platform::Trust::kMissing:
      return {};
    case platform::Trust::kTrusted:
      return work;
    case platform::Trust::kRefused:
      break;
  }
  std::string master = Path(paths::kSchedTasks);
  return access(master.c_str(), F_OK) == 0 ? master : std::string();
}

}  // namespace

extern "C" int kivoschedule_list_get(PKIVO_SCHED_TASK* head, KIVO_SCHED_FILTER filter) {
  if (!head) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  const std::string work = StoreSource();
  if (work.empty()) return 0;
  std::vector<Section> sections;
  if (!ReadSections(work, &sections)) return -1;

  PKIVO_SCHED_TASK local = nullptr;
  int count = 0;
  HashPtr hash(NLIBCSzHashAlloc(1024));
  if (!hash) return -1;
  for (const Section& s : sections) {
    NLIBCSzHashClear(hash.get());
    NLIBC_SZHASH* h = hash.release();
    bool ok = true;
    for (const auto& [key, value] : s.entries)
      ok = ok && NLIBCSzHashSetValue(&h, key.c_str(), value.c_str()) >= 0;
    hash.reset(h);
    if (!ok) {
      SYSLOG(LOG_ERR, "Get section [%s] from [%s] failed. " NLIBC_ERR_FMT, s.name.c_str(),
             work.c_str(), NLIBC_ERR_ARGS);
      continue;
    }
    auto* task = static_cast<PKIVO_SCHED_TASK>(calloc(1, sizeof(KIVO_SCHED_TASK)));
    if (!task) {
      SYSLOG(LOG_ERR, "malloc KIVO_SCHED_TASK failed. key:[%s]", s.name.c_str());
      NLIBC_ERR_SET(NLIBC_ERR_OUT_OF_MEMORY);
      KIVOSchedTaskListFree(&local);
      return -1;
    }
    if (KIVOSchedInitTaskFromHash(task, hash.get()) < 0) {
      SYSLOG(LOG_ERR, "Init task from hash failed. " NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
      free(task);
      continue;
    }
    if (KIVOSchedNextTriggerTime(task) < 0) {
      SYSLOG(LOG_ERR, "Failed to obtain next trigger time. id:[%ld]. " NLIBC_ERR_FMT, task->id,
             NLIBC_ERR_ARGS);
      free(task);
      continue;
    }
    if (filter && !filter(task)) {
      free(task);
      continue;
    }
    task->backend = KIVO_SCHED_BACKEND_KIVOSCHEDULE;
    task->next = local;
    local = task;
    ++count;
  }
  if (local) {
    PKIVO_SCHED_TASK* tail = head;
    while (*tail) tail = &(*tail)->next;
    *tail = local;
  }
  return count;
}

extern "C" int kivoschedule_get_by_id(long id, PKIVO_SCHED_TASK task) {
  if (!task) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  NLIBC_SZHASH* raw = NLIBCSzHashAlloc(1024);
  if (!raw) return -1;
  task->state = KIVO_SCHED_STATE_NOT_EXISTED;
  task->backend = KIVO_SCHED_BACKEND_KIVOSCHEDULE;
  const std::string work = StoreSource();
  if (work.empty()) {
    NLIBCSzHashFree(raw);
    return 0;
  }
  char section[32];
  snprintf(section, sizeof section, "%ld", id);
  int keys = NLIBCFileGetSection(work.c_str(), section, &raw);
  HashPtr hash(raw);
  if (keys < 0) {
    SYSLOG(LOG_ERR, "Get section [%s] from [%s] failed. " NLIBC_ERR_FMT, section, work.c_str(),
           NLIBC_ERR_ARGS);
    return -1;
  }
  if (keys == 0) return 0;
  if (KIVOSchedInitTaskFromHash(task, hash.get()) < 0) {
    SYSLOG(LOG_ERR, "Init task from hash failed. " NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
    return -1;
  }
  if (KIVOSchedNextTriggerTime(task) < 0) {
    SYSLOG(LOG_ERR, "Failed to obtain next trigger time. id:[%ld]. " NLIBC_ERR_FMT, task->id,
           NLIBC_ERR_ARGS);
    return -1;
  }
  return 1;
}

// ---- writes

namespace {

// The private temporary copy gets a unique name, created exclusively (never a name another user
// could have planted in /tmp), and is filled in the process; the master file and the working
// copy are replaced whole (SchedReplaceFile), so a failed or interrupted write never leaves
// either of them half-written.
bool CopyFile(const std::string& from, const platform::UniqueTemp& to) {
  std::string data;
  const bool read = platform::ReadWholeFile(from, &data) == 0;
  if (!read || !platform::WriteAll(to.fd(), data)) {
    NLIBC_ERR_SET(read ? NLIBC_ERR_WRITE : NLIBC_ERR_READ);
    SYSLOG(LOG_ERR, "Copy sched conf failed. [%s] -> [%s] " NLIBC_ERR_FMT, from.c_str(),
           to.name().c_str(), NLIBC_ERR_ARGS);
    return false;
  }
  return true;
}

bool ReplaceFile(const std::string& from, const std::string& to) {
  if (SchedReplaceFile(from, to) != 0) {
    SYSLOG(LOG_ERR, "Copy sched conf failed. [%s] -> [%s] " NLIBC_ERR_FMT, from.c_str(),
           to.c_str(), NLIBC_ERR_ARGS);
    return false;
  }
  return true;
}

}  // namespace

extern "C" int kivoschedule_set_by_id(long id, const KIVO_SCHED_TASK* task) try {
  char section[32];
  snprintf(section, sizeof section, "%ld", id);
  const std::string work = Path(paths::kSchedTasksWork);
  const std::string master = Path(paths::kSchedTasks);
  const std::string source = StoreSource();
  // Removed on every path; starts empty, which is the store when there is no working copy.
  const platform::UniqueTemp reserved(Path(paths::kSchedTasksTmp) + "." + std::to_string(getpid()));
  if (!reserved.created()) {
    NLIBC_ERR_SET(NLIBC_ERR_OPEN);
    SYSLOG(LOG_ERR, "NLIBCFileTouch [%s] failed. " NLIBC_ERR_FMT, reserved.name().c_str(),
           NLIBC_ERR_ARGS);
    return -1;
  }
  const std::string& tmp = reserved.name();
  const bool have_work = !source.empty();
  if (have_work && !CopyFile(source, reserved)) return -1;

  if (task) {
    NLIBC_SZHASH* raw = NLIBCSzHashAlloc(1024);
    if (!raw) {
      SYSLOG(LOG_ERR, "NLIBCSzHashAlloc failed." NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
      return -1;
    }
    int rc = KIVOSchedInitHashFromTask(&raw, task);
    HashPtr hash(raw);
    if (rc < 0) {
      SYSLOG(LOG_ERR, "Init hash from task failed. " NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
      return -1;
    }
    int set = NLIBCFileSetSection(tmp.c_str(), section, nullptr, hash.get(), kValueFormat);
    if (set < 0) {
      SYSLOG(LOG_ERR, "Save section [%s] to [%s] failed. " NLIBC_ERR_FMT, section,
             tmp.c_str(), NLIBC_ERR_ARGS);
      return -1;
    }
    if (set == 0 && NLIBCFileAddSection(tmp.c_str(), section, hash.get(), kValueFormat) < 0) {
      SYSLOG(LOG_ERR, "Add section [%s] to [%s] failed. " NLIBC_ERR_FMT, section,
             tmp.c_str(), NLIBC_ERR_ARGS);
      return -1;
    }
  } else {
    if (!have_work) return 0;
    int removed = NLIBCFileRemoveSection(tmp.c_str(), section);
    if (removed < 0) {
      SYSLOG(LOG_ERR, "NLIBCFileRemoveSection [%s] from [%s] failed." NLIBC_ERR_FMT, section,
             tmp.c_str(), NLIBC_ERR_ARGS);
      return -1;
    }
    if (removed == 0) return 0;
  }

  if (!ReplaceFile(tmp, master)) return -1;
  if (!ReplaceFile(tmp, work)) return -1;
  return 1;
} catch (const std::bad_alloc&) {
  // The copy of the store is held whole in memory; the temporary file goes with `reserved`.
  NLIBC_ERR_SET(NLIBC_ERR_OUT_OF_MEMORY);
  return -1;
}

extern "C" int kivoschedule_next_id_get(long* id) {
  if (!id) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  PKIVO_SCHED_TASK list = nullptr;
  int n = kivoschedule_list_get(&list, nullptr);
  if (n < 0) return -1;
  std::vector<long> ids;
  for (PKIVO_SCHED_TASK t = list; t; t = t->next) ids.push_back(t->id);
  KIVOSchedTaskListFree(&list);
  if (ids.empty()) {
    *id = 1;
    return 0;
  }
  std::sort(ids.begin(), ids.end());
  if (ids.front() >= 2) {
    *id = 1;
    return 0;
  }
  for (size_t i = 0; i + 1 < ids.size(); ++i) {
    if (ids[i + 1] - ids[i] > 1) {
      *id = ids[i] + 1;
      return 0;
    }
  }
  *id = ids.back() + 1;
  return 0;
}
