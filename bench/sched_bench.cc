// The scheduler's task file with 10, 1000 and 10000 tasks: kivoschedule_list_get (every task
// read, converted and given its next trigger time) and kivoschedule_sync (list, sort, crontab
// rewrite with fsync and rename), beside the baseline of a plain read of the task file. The
// counter "x_plain_read" is each figure divided by the plain read of the same file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <map>
#include <string>

#include "backends/backend_kivoschedule.h"
#include "kivocrontab.h"
#include "platform/root.h"
#include "testsupport/sandbox.h"

namespace {

testsupport::TempDir& Dir() {
  static testsupport::TempDir dir;
  return dir;
}

// A sandbox root per task count, with a task file in store form and a crontab.
std::string Root(long tasks) {
  std::string root = Dir() / ("root" + std::to_string(tasks));
  static std::map<long, bool> built;
  if (!built[tasks]) {
    std::string text;
    for (long i = 1; i <= tasks; ++i) {
      std::string id = std::to_string(i);
      text += "[" + id + "]\nid=\"" + id + "\"\nname=\"Task " + id +
              "\"\nrun hour=\"" + std::to_string(i % 24) + "\"\nrun min=\"" +
              std::to_string(i % 60) + "\"\nrepeat hour=\"0\"\nlast work hour=\"0\"\n"
              "app=\"KIVO.VRT.BackupApp.LocalBackup\"\napp name=\"#backup:app_name#\"\n"
              "action=\"#tree:leaf_usbbkp#\"\ncmd=\"L3Vzci9raXZvL2Jpbi9raXZvbG9jYWxia3AgLWEgImRhaWx5Ig==\"\n"
              "state=\"enabled\"\ntype=\"weekly\"\nweek=\"0111110\"\nowner=\"0\"\n"
              "can run task same time=\"1\"\nedit dialog=\"KIVO.VRT.TaskScheduler.EditDialog\"\n";
    }
    testsupport::WriteFile(root + "/tmp/scheduled_tasks", text);
    testsupport::WriteFile(root + "/etc/crontab", "0\t4\t*\t*\t*\troot\t/usr/bin/logrotate\n");
    built[tasks] = true;
  }
  return root;
}

double Now(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void PlainRead(const std::string& path) {
  std::string data;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  fstat(fd, &st);
  data.reserve(static_cast<size_t>(st.st_size));
  char chunk[65536];
  ssize_t n;
  while ((n = read(fd, chunk, sizeof chunk)) > 0) data.append(chunk, static_cast<size_t>(n));
  close(fd);
  benchmark::DoNotOptimize(data);
}

// Runs `op` under the benchmark's timing and reports its ratio to a plain read of the task file
// measured in the same iterations: by wall-clock time ("x_plain_read") and by the process's CPU
// time ("x_plain_read_cpu", steadier on a busy machine).
template <typename Op>
void AgainstPlainRead(benchmark::State& state, Op op) {
  const long tasks = state.range(0);
  platform::SetRoot(Root(tasks));
  const std::string file = platform::SysPath("/tmp/scheduled_tasks");
  PlainRead(file);  // the file is in the page cache for both
  double op_wall = 0, op_cpu = 0, plain_wall = 0, plain_cpu = 0;
  for (auto _ : state) {
    double w = Now(CLOCK_MONOTONIC), c = Now(CLOCK_PROCESS_CPUTIME_ID);
    op();
    op_wall += Now(CLOCK_MONOTONIC) - w;
    op_cpu += Now(CLOCK_PROCESS_CPUTIME_ID) - c;
    state.PauseTiming();
    w = Now(CLOCK_MONOTONIC);
    c = Now(CLOCK_PROCESS_CPUTIME_ID);
    PlainRead(file);
    plain_wall += Now(CLOCK_MONOTONIC) - w;
    plain_cpu += Now(CLOCK_PROCESS_CPUTIME_ID) - c;
    state.ResumeTiming();
  }
  state.counters["x_plain_read"] = plain_wall > 0 ? op_wall / plain_wall : 0;
  state.counters["x_plain_read_cpu"] = plain_cpu > 0 ? op_cpu / plain_cpu : 0;
  state.counters["tasks"] = static_cast<double>(tasks);
  state.SetItemsProcessed(state.iterations() * tasks);
  platform::SetRoot("");
}

void BM_PlainRead(benchmark::State& state) {
  platform::SetRoot(Root(state.range(0)));
  const std::string file = platform::SysPath("/tmp/scheduled_tasks");
  for (auto _ : state) PlainRead(file);
  state.SetItemsProcessed(state.iterations() * state.range(0));
  platform::SetRoot("");
}

void BM_ListGet(benchmark::State& state) {
  AgainstPlainRead(state, [] {
    PKIVO_SCHED_TASK list = nullptr;
    benchmark::DoNotOptimize(kivoschedule_list_get(&list, nullptr));
    KIVOSchedTaskListFree(&list);
  });
}

void BM_Sync(benchmark::State& state) {
  AgainstPlainRead(state, [] { benchmark::DoNotOptimize(kivoschedule_sync()); });
}

BENCHMARK(BM_PlainRead)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListGet)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sync)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
