// Hook scripts of other packages ("task_edit", "task_create"): selection by interface version,
// the variables they receive, and running them with a time limit.
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "corelib/nlibc_err.h"
#include "corelib/nlibc_exec.h"
#include "kivoschedhook.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/root.h"

namespace {

// A script is used only when its version reply parses as "major.minor" with major 1 and minor at
// most 0, such as "1.0"; "1.1" and "2.0" are skipped.
constexpr int kMajor = 1;
constexpr int kMinor = 0;
// The same limit bounds the version query and each hook run.
constexpr unsigned long kLimitSeconds = 2;
constexpr size_t kValueLimit = 31;
constexpr char kHookPath[] =
    "/sbin:/bin:/usr/sbin:/usr/bin:/usr/kivo/sbin:/usr/kivo/bin:/usr/local/sbin:/usr/local/bin";

using Scripts = std::vector<std::string>;
using Variables = std::vector<std::pair<std::string, std::string>>;

// Runs `script --sdk-mod-ver` (no shell) and reads its first line, within the hook limit.
std::string AskVersion(const std::string& script) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return {};
  }
  if (pid == 0) {
    // The new session lets kill(-pid) below reach anything the script started.
    setsid();
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    // execl uses no shell; if exec fails the child exits 255, and the empty output selects
    // nothing.
    execl(script.c_str(), script.c_str(), "--sdk-mod-ver", static_cast<char*>(nullptr));
    _exit(255);
  }
  close(fds[1]);
  std::string out;
  const int limit_ms = static_cast<int>(kLimitSeconds * 1000);
  int waited_ms = 0;
  // waited_ms grows only on idle 100 ms polls, so time spent receiving data does not count toward
  // the limit. End of file or a read error stops the loop early.
  while (out.find('\n') == std::string::npos && waited_ms < limit_ms) {
    pollfd p{fds[0], POLLIN, 0};
    int rc = poll(&p, 1, 100);
    if (rc < 0) break;
    if (rc == 0) {
      waited_ms += 100;
      continue;
    }
    char buf[256];
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  kill(-pid, SIGKILL);  // its session: a query that hangs does not outlive the limit
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  // Without a newline, find returns npos and the whole output is returned.
  return out.substr(0, out.find('\n'));
}

bool Selected(const std::string& script) {
  int major = 0, minor = 0;
  std::string version = AskVersion(script);
  return sscanf(version.c_str(), "%d.%d", &major, &minor) == 2 && major == kMajor &&
         minor <= kMinor;
}

// A missing directory adds nothing. Names are sorted, so scripts run in name order, and every
// entry except "." and ".." is queried for its version.
void CollectScripts(const char* dir, const char* event, Scripts* scripts) {
  std::string path = platform::SysPath(std::string(dir) + "/" + event);
  DIR* d = opendir(path.c_str());
  if (!d) return;
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    names.emplace_back(e->d_name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    std::string script = path + "/" + name;
    if (Selected(script)) scripts->push_back(script);
  }
}

// Values are cut to 31 characters; a line break would split the value for a script that
// reads its environment line by line, so it becomes a blank.
std::string Value(std::string text) {
  text = text.substr(0, kValueLimit);
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

// A null task adds no variables. Each name gets the prefix, for example "ORG_TASK_ID". WEEK is
// read only up to the member's size.
void AddTask(Variables* vars, const char* prefix, const KIVO_SCHED_TASK* t) {
  if (!t) return;
  auto add = [&](const char* name, std::string value) {
    vars->emplace_back(std::string(prefix) + name, Value(std::move(value)));
  };
  add("TASK_ID", std::to_string(t->id));
  add("BACKEND", std::to_string(t->backend));
  add("OWNER", std::to_string(t->owner));
  add("NAME", t->name);
  add("STATE", std::to_string(t->state));
  add("TYPE", std::to_string(t->type));
  add("APP", t->app);
  add("YEAR", std::to_string(t->startYear));
  add("MONTH", std::to_string(t->startMonth));
  add("DAY", std::to_string(t->startDay));
  add("HOUR", std::to_string(t->runHour));
  add("MIN", std::to_string(t->runMin));
  add("REPEAT_HOUR", std::to_string(t->repeatHour));
  add("LAST_WORK_HOUR", std::to_string(t->lastWorkHour));
  add("WEEK", std::string(t->week, strnlen(t->week, sizeof(t->week))));
}

}  // namespace

extern "C" int KIVOSchedHookInit(KIVO_SCHED_HOOK_CONTEXT* ctx, const char* event,
                                 const KIVO_SCHED_TASK* oldTask,
                                 const KIVO_SCHED_TASK* newTask) {
  if (!ctx || !event) {
    SYSLOG(LOG_ERR, "Bad parameters");
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  *ctx = KIVO_SCHED_HOOK_CONTEXT{};
  // From a successful init until KIVOSchedHookExit, the context owns both vectors.
  auto* scripts = new (std::nothrow) Scripts;
  auto* vars = new (std::nothrow) Variables;
  if (!scripts || !vars) {
    delete scripts;
    delete vars;
    NLIBC_ERR_SET(NLIBC_ERR_OUT_OF_MEMORY);
    SYSLOG(LOG_ERR, "Fail to do plugin init" NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
    return -1;
  }
  try {
    CollectScripts(paths::kSchedHookDir, event, scripts);
    CollectScripts(paths::kSchedLocalHookDir, event, scripts);
  } catch (const std::bad_alloc&) {
    delete scripts;
    delete vars;
    NLIBC_ERR_SET(NLIBC_ERR_OUT_OF_MEMORY);
    return -1;
  }
  ctx->hook.blInit = 1;
  ctx->hook.scripts = scripts;
  ctx->hook.variables = vars;
  ctx->oldTask = oldTask;
  ctx->newTask = newTask;
  return 0;
}

// Rebuilds the variables, stores a copy in the context, then forks one child. The child runs every
// script in turn with "--pre" or "--post", each under the time limit, while the parent waits for
// it. RESULT is 0 in the pre phase and ctx->result otherwise.
extern "C" int KIVOSchedHookRun(KIVO_SCHED_HOOK_CONTEXT* ctx, int phase) {
  if (!ctx || !ctx->hook.blInit) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  const auto& scripts = *static_cast<Scripts*>(ctx->hook.scripts);
  // With no scripts there is no fork, and the stored variables keep their previous value.
  if (scripts.empty()) return 0;
  Variables vars;
  try {
    vars.emplace_back("RESULT", std::to_string(phase == KIVO_SCHED_HOOK_PRE ? 0 : ctx->result));
    AddTask(&vars, "ORG_", ctx->oldTask);
    AddTask(&vars, "NEW_", ctx->newTask);
    *static_cast<Variables*>(ctx->hook.variables) = vars;
  } catch (const std::bad_alloc&) {
    NLIBC_ERR_SET(NLIBC_ERR_OUT_OF_MEMORY);
    return -1;
  }
  const char* arg = phase == KIVO_SCHED_HOOK_PRE ? "--pre" : "--post";

  pid_t pid = fork();
  if (pid < 0) {
    NLIBC_ERR_SET(NLIBC_ERR_CHILD);
    SYSLOG(LOG_ERR, "Plugin action Failed " NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
    return -1;
  }
  if (pid == 0) {
    // The child ends here, whatever happens: an exception must never carry it back into the
    // caller's code.
    try {
      clearenv();
      if (setenv("PATH", kHookPath, 1) != 0) _exit(1);
      for (const auto& [name, value] : vars)
        if (setenv(name.c_str(), value.c_str(), 1) != 0) _exit(1);
      for (const auto& script : scripts) {
        // A failing script is only logged; the remaining scripts still run and the child still
        // exits 0.
        if (NLIBCTimedExecWithEnv(kLimitSeconds, script.c_str(), arg, nullptr) < 0)
          SYSLOG(LOG_ERR, "Fail to execute service plugin script (%s %d) " NLIBC_ERR_FMT, script.c_str(),
                 phase, NLIBC_ERR_ARGS);
      }
    } catch (...) {
      _exit(1);
    }
    _exit(0);
  }
  int status = 0;
  // waitpid is retried only when a signal interrupts it.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child killed by a signal or exiting non-zero (setenv failure, exception) counts as failure.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    NLIBC_ERR_SET(NLIBC_ERR_CHILD);
    SYSLOG(LOG_ERR, "Plugin action Failed " NLIBC_ERR_FMT, NLIBC_ERR_ARGS);
    return -1;
  }
  return 0;
}

extern "C" int KIVOSchedHookExit(KIVO_SCHED_HOOK_CONTEXT* ctx) {
  if (!ctx) {
    NLIBC_ERR_SET(NLIBC_ERR_BAD_PARAMETER);
    return -1;
  }
  // Deleting null is a no-op, so Exit also works on a context reset by a failed init. Zeroing
  // clears blInit, so a later Run fails with a bad-parameter error.
  delete static_cast<Scripts*>(ctx->hook.scripts);
  delete static_cast<Variables*>(ctx->hook.variables);
  *ctx = KIVO_SCHED_HOOK_CONTEXT{};
  return 0;
}
