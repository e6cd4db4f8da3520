// progressview FILE [PID]: draws the progress bar that the web installer shows, from the
// progress file of a running update ("<letter>:<number>:" at the start of FILE), until process
// PID has ended (or, without PID, until the update has reached 'R' or failed). On a terminal the
// bar is redrawn in place; otherwise one line is printed per new value.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

struct Value {
  char stage = 0;
  int number = 0;
  bool operator==(const Value&) const = default;
};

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
    case 'A': return "checking the package";
    case 'P': return "writing the flash";
    case 'C': return "copying the package";
    case 'R': return "done";
    default: return "?";
  }
}

// The whole run as one bar: analysis 0-10 %, flash 10-70 %, copy 70-100 %.
int Overall(const Value& v) {
  int n = v.number < 0 ? 0 : v.number > 100 ? 100 : v.number;
  switch (v.stage) {
    case 'A': return n / 10;
    case 'P': return 10 + n * 60 / 100;
    case 'C': return 70 + n * 30 / 100;
    case 'R': return 100;
    default: return 0;
  }
}

void Draw(const Value& v, bool tty) {
  const int width = 40;
  int percent = Overall(v);
  std::string bar(static_cast<size_t>(percent * width / 100), '#');
  bar.resize(width, '.');
  if (v.number < 0)
    std::printf("%s[%s] %c:%d  failed with exit code %d%s", tty ? "\r" : "", bar.c_str(), v.stage, v.number,
                -v.number, tty ? "" : "\n");
  else
    std::printf("%s[%s] %3d%%  %c:%-4d %-22s%s", tty ? "\r" : "", bar.c_str(), percent, v.stage, v.number,
                StageName(v.stage), tty ? "" : "\n");
  std::fflush(stdout);
}

bool Alive(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: progressview PROGRESS_FILE [PID]\n");
    return 2;
  }
  const pid_t pid = argc == 3 ? static_cast<pid_t>(std::atoi(argv[2])) : 0;
  const bool tty = isatty(STDOUT_FILENO);
  Value last{}, now{};
  bool shown = false;
  for (;;) {
    bool running = pid > 0 ? Alive(pid) : true;
    if (Read(argv[1], now) && (!shown || !(now == last))) {
      Draw(now, tty);
      last = now;
      shown = true;
    }
    if (pid > 0 && !running) break;
    if (pid <= 0 && shown && (last.stage == 'R' || last.number < 0)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (tty) std::printf("\n");
  return 0;
}
