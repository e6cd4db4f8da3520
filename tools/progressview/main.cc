// progressview: draws the progress bar that the web installer shows, from the progress file of a
// running update (usage below). On a terminal the bar is redrawn in place; otherwise one line is
// printed per new value.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "tools/out_of_memory.h"

namespace {

constexpr char kUsage[] =
    "usage: progressview [--wait SECONDS] PROGRESS_FILE [PID]\n"
    "Draws the progress bar of a system update from its progress file (/tmp/update.progress of\n"
    "the appliance: \"<letter>:<number>:\" at its start), one bar for the whole run: A checking\n"
    "the package 0-10 %, P writing the flash 10-70 %, C copying the package 70-100 %, R done; a\n"
    "negative number is the exit code of a failed update.\n"
    "  PID             stop when process PID has ended; without it, stop at R or a negative number\n"
    "                  (so a file left by an earlier run ends it at once)\n"
    "  --wait SECONDS  how long to wait for the first value when the file is missing or empty\n"
    "                  (default 30; 0 waits as long as PID runs, or for ever without PID)\n"
    "  -h, --help      this text\n"
    "Exit status: 0 when the update has ended (whatever its result), 1 when no value came, 2 on a\n"
    "bad argument, 23 out of memory.\n";

// A bad argument: one line, and the pointer to the usage.
int BadArgument(const std::string& what) {
  std::fprintf(stderr, "progressview: %s (progressview --help shows the usage)\n", what.c_str());
  return 2;
}

// Only text that starts with a digit is accepted, so a sign, a blank or an empty string is
// refused. An overflow (errno set by strtol) or trailing characters also fail, and out keeps its
// old value on any failure.
bool ParsePositive(const char* text, long& out) {
  if (*text < '0' || *text > '9') return false;
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0') return false;
  out = v;
  return true;
}

// One progress value: the stage letter and its number. Equality compares both, so a repeated value
// is not drawn again.
struct Value {
  char stage = 0;
  int number = 0;
  bool operator==(const Value&) const = default;
};

// Only the first line counts. A missing file, an empty file or a first line that does not start as
// a character, a colon and a number returns false and leaves v as it was.
bool Read(const char* path, Value& v) {
  std::ifstream in(path);
  std::string text;
  if (!std::getline(in, text)) return false;
  char stage = 0;
  int number = 0;
  if (std::sscanf(text.c_str(), "%c:%d:", &stage, &number) != 2) return false;
  v = {stage, number};
  return true;
}

const char* StageName(char stage) {
  switch (stage) {
    case 'A':
      return "checking the package";
    case 'P':
      return "writing the flash";
    case 'C':
      return "copying the package";
    case 'R':
      return "done";
    default:
      return "?";
  }
}

// The whole run as one bar: analysis 0-10 %, flash 10-70 %, copy 70-100 %.
int Overall(const Value& v) {
  // The number is first clamped to 0..100. For example, P:50 gives 10 + 50 * 60 / 100 = 40 %, and
  // C:50 gives 70 + 50 * 30 / 100 = 85 %.
  int n = v.number < 0 ? 0 : v.number > 100 ? 100 : v.number;
  switch (v.stage) {
    case 'A':
      return n / 10;
    case 'P':
      return 10 + n * 60 / 100;
    case 'C':
      return 70 + n * 30 / 100;
    case 'R':
      return 100;
    default:
      return 0;
  }
}

void Draw(const Value& v, bool tty) {
  const int width = 40;
  int percent = Overall(v);
  // The '#' count scales the percent to 40 columns, so 40 % gives 16 '#' and 24 '.'.
  std::string bar(static_cast<size_t>(percent * width / 100), '#');
  bar.resize(width, '.');
  // A negative number is shown as an exit code instead of a percent. On a terminal the line starts
  // with \r and has no newline, so the next draw overwrites it; the padded stage name clears a
  // longer earlier one.
  if (v.number < 0)
    std::printf("%s[%s] %c:%d  failed with exit code %d%s", tty ? "\r" : "", bar.c_str(), v.stage, v.number,
                -v.number, tty ? "" : "\n");
  else
    std::printf("%s[%s] %3d%%  %c:%-4d %-22s%s", tty ? "\r" : "", bar.c_str(), percent, v.stage, v.number,
                StageName(v.stage), tty ? "" : "\n");
  std::fflush(stdout);
}

// Signal 0 only probes the process. EPERM means it exists under another user, so it still counts
// as running.
bool Alive(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace

int main(int argc, char** argv) try {
  long wait_seconds = 30;
  std::vector<const char*> operands;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--wait") == 0) {
      if (i + 1 >= argc || !ParsePositive(argv[i + 1], wait_seconds))
        return BadArgument("--wait needs a number of seconds");
      ++i;
    } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
      return BadArgument(std::string("unknown option ") + argv[i]);
    } else {
      operands.push_back(argv[i]);
    }
  }
  if (operands.empty() || operands.size() > 2)
    return BadArgument("give the progress file and, optionally, a process id");
  const char* path = operands[0];
  long pid_value = 0;
  // ParsePositive accepts 0, so 0 is refused here. The upper bound keeps the value within pid_t.
  if (operands.size() == 2 &&
      (!ParsePositive(operands[1], pid_value) || pid_value <= 0 || pid_value > INT32_MAX))
    return BadArgument(std::string("\"") + operands[1] + "\" is not a process id");
  const auto pid = static_cast<pid_t>(pid_value);
  const bool tty = isatty(STDOUT_FILENO);
  const auto start = std::chrono::steady_clock::now();
  Value last{}, now{};
  bool shown = false;
  bool waiting_said = false;
  for (;;) {
    // Liveness is sampled before the file is read. A value written just before the process ended
    // is still drawn on this pass before the loop stops.
    bool running = pid > 0 ? Alive(pid) : true;
    // The first value is always drawn; after that, only a changed value is drawn.
    if (Read(path, now) && (!shown || !(now == last))) {
      Draw(now, tty);
      last = now;
      shown = true;
    }
    if (!shown) {
      const auto waited = std::chrono::steady_clock::now() - start;
      if (!waiting_said && waited >= std::chrono::seconds(1)) {
        std::fprintf(stderr,
                     "progressview: waiting for the first value in %s (the updater writes it as it starts)\n",
                     path);
        waiting_said = true;
      }
      if (pid > 0 && !running) {
        std::fprintf(stderr, "progressview: process %d ended without a value in %s\n", static_cast<int>(pid),
                     path);
        return 1;
      }
      // A wait of 0 turns this limit off.
      if (wait_seconds > 0 && waited >= std::chrono::seconds(wait_seconds)) {
        std::fprintf(stderr, "progressview: no value in %s after %ld s\n", path, wait_seconds);
        return 1;
      }
    }
    // With a PID, only the end of the process stops the loop, even after R. Without one, R or a
    // negative number stops it.
    if (pid > 0 && !running) break;
    if (pid <= 0 && shown && (last.stage == 'R' || last.number < 0)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Ends the line that was being redrawn in place.
  if (tty) std::printf("\n");
  return 0;
} catch (const std::bad_alloc&) {
  return tools::OutOfMemory("progressview");
}
