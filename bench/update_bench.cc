// A full system update against the sum of what it cannot avoid doing, on the same machine and
// file system: copying zImage and rd.bin, and "xz -cd hda1.tgz > file". The updater's own peak
// memory is its VmHWM (children are processes of their own and are not counted), sampled until
// it exits.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "appliance/builder.h"
#include "testsupport/sandbox.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr uint64_t kArchiveBytes = 64ull << 20;

std::string BinDir() {
  fs::path exe = fs::read_symlink("/proc/self/exe");
  return (exe.parent_path().parent_path() / "bin").string();
}

// A "Name:   N kB" figure of /proc/PID/status, or -1.
long StatusKb(pid_t pid, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(name + ":", 0) == 0) return std::stol(line.substr(name.size() + 1));
  return -1;
}

// Runs argv (in `cwd`, with `env` added) and waits; returns the exit status, the process's own
// peak memory in KB (VmHWM) and the peak of its anonymous memory (RssAnon, sampled): the latter
// leaves out the file-backed pages, i.e. the libraries and the simulated flash chip, which the
// sandbox maps from a file where the board has the MTD driver.
int RunProgram(const std::vector<std::string>& argv, const std::string& cwd, const std::vector<std::string>& env,
               long* peakKb, long* peakAnonKb) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(126);
    for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    dup2(devnull, 2);
    execv(args[0], args.data());
    _exit(127);
  }
  long peak = 0, peakAnon = 0;
  int status = 0;
  for (;;) {
    long now = StatusKb(pid, "VmHWM");  // readable until the process is reaped
    if (now > peak) peak = now;
    long anon = StatusKb(pid, "RssAnon");
    if (anon > peakAnon) peakAnon = anon;
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (peakKb) *peakKb = peak;
  if (peakAnonKb) *peakAnonKb = peakAnon;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int Shell(const std::string& cmd) { return std::system(cmd.c_str()); }

// CPU seconds (user + system) of every child waited for so far: a figure that a busy machine
// disturbs less than the wall clock.
double ChildrenCpu() {
  rusage ru{};
  getrusage(RUSAGE_CHILDREN, &ru);
  auto secs = [](const timeval& tv) { return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6; };
  return secs(ru.ru_utime) + secs(ru.ru_stime);
}

void BM_SystemUpdate(benchmark::State& state) {
  const std::string bin = BinDir();
  double updateSeconds = 0, baseSeconds = 0, updateCpu = 0, baseCpu = 0;
  long peakKb = 0, peakAnonKb = 0;
  for (auto _ : state) {
    testsupport::TempDir box, scratch;
    appliance::Options o;
    o.updater_binary = bin + "/updater";
    o.hda1_bytes = kArchiveBytes;
    if (appliance::Build(box.path(), o) != "") {
      state.SkipWithError("cannot build the appliance");
      return;
    }
    const std::string pkg = appliance::PackageDir(box.path(), o);

    // The unavoidable work, on the same file system.
    double c0 = ChildrenCpu();
    auto t0 = Clock::now();
    Shell("cat '" + pkg + "/zImage' > '" + scratch.path() + "/mtd1' && cat '" + pkg + "/rd.bin' > '" +
          scratch.path() + "/mtd2' && xz -cd '" + pkg + "/hda1.tgz' > '" + scratch.path() + "/KivoUpgrade.tar'");
    auto t1 = Clock::now();
    double c1 = ChildrenCpu();

    long peak = 0, peakAnon = 0;
    int code = RunProgram({pkg + "/updater"}, pkg, {"UPDATER_ROOT=" + box.path()}, &peak, &peakAnon);
    auto t2 = Clock::now();
    double c2 = ChildrenCpu();
    baseCpu += c1 - c0;
    updateCpu += c2 - c1;
    if (code != 0) {
      state.SkipWithError("the update failed");
      return;
    }
    const double base = std::chrono::duration<double>(t1 - t0).count();
    const double update = std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(update);
    baseSeconds += base;
    updateSeconds += update;
    if (peak > peakKb) peakKb = peak;
    if (peakAnon > peakAnonKb) peakAnonKb = peakAnon;
  }
  state.counters["unavoidable_s"] = baseSeconds / static_cast<double>(state.iterations());
  state.counters["update_s"] = updateSeconds / static_cast<double>(state.iterations());
  state.counters["ratio"] = updateSeconds / baseSeconds;
  state.counters["cpu_ratio"] = updateCpu / baseCpu;
  state.counters["peak_rss_kb"] = static_cast<double>(peakKb);
  state.counters["peak_anon_kb"] = static_cast<double>(peakAnonKb);
}

BENCHMARK(BM_SystemUpdate)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
