// A full system update against two floors of work it cannot avoid, done by plain tools on the
// same machine and file system:
//   images   copying zImage and rd.bin once and "xz -cd hda1.tgz > file";
//   io       all the I/O the update sequence does: the dd backup of every flash partition, the
//            image writes and their read-back (dd + cmp), the copies of the package files into
//            the system partition's boot folder and "xz -cd hda1.tgz > file", in one shell line;
//            the update's ratio to it is the program's own overhead.
// The updater's peak memory is that of the updater program alone (see RunProgram).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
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

// Runs argv (in `cwd`, with `env` added) and waits; returns the exit status, the peak memory of
// the program argv names in KB (VmHWM) and the peak of its anonymous memory (RssAnon, sampled):
// the latter leaves out the file-backed pages, i.e. the libraries and the simulated flash chip,
// which the sandbox maps from a file where the board has the MTD driver.
//
// Only the exec'd program is measured. Between fork() and execv() the child is a copy of this
// bench, whose resident pages count as its own; that memory is also why the child's ru_maxrss
// (wait4, getrusage) cannot serve: exec folds the old image's high-water mark into it. So the
// child runs under ptrace: its stop after a successful execv starts the sampling (a fresh
// address space, whose VmHWM starts from zero), and a stop at its exit, while the address space
// still exists, gives the final VmHWM exactly. Children of the program are not traced.
int RunProgram(const std::vector<std::string>& argv, const std::string& cwd,
               const std::vector<std::string>& env, long* peakKb, long* peakAnonKb) {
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
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(125);
    execv(args[0], args.data());
    _exit(127);
  }
  std::atomic<long> peak{0}, peakAnon{0};
  std::atomic<bool> execd{false}, done{false};
  auto raise = [](std::atomic<long>& max, long now) {
    for (long old = max.load(); now > old && !max.compare_exchange_weak(old, now);) {
    }
  };
  auto sample = [&] {
    raise(peak, StatusKb(pid, "VmHWM"));
    raise(peakAnon, StatusKb(pid, "RssAnon"));
  };
  std::thread sampler([&] {
    while (!done.load()) {
      if (execd.load()) sample();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  int status = 0;
  while (waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
    int forward = 0;
    if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      sample();  // the last moment the program's address space exists
      done.store(true);
    } else if (WSTOPSIG(status) == SIGTRAP && !execd.load()) {
      ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
      execd.store(true);
    } else {
      forward = WSTOPSIG(status);  // a signal for the program (SIGCHLD of its children)
    }
    ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(forward)));
  }
  done.store(true);
  sampler.join();
  if (peakKb) *peakKb = peak.load();
  if (peakAnonKb) *peakAnonKb = peakAnon.load();
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int Shell(const std::string& cmd) { return std::system(cmd.c_str()); }

// CPU seconds (user + system) of every child waited for so far: a figure that a busy machine
// disturbs less than the wall clock.
double ChildrenCpu() {
  rusage ru{};
  getrusage(RUSAGE_CHILDREN, &ru);
  auto secs = [](const timeval& tv) {
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
  };
  return secs(ru.ru_utime) + secs(ru.ru_stime);
}

// Wall and CPU seconds (the latter of the children waited for) of one piece of work.
struct Cost {
  double wall = 0, cpu = 0;
};

template <typename Work>
Cost Measure(Work work) {
  const double c0 = ChildrenCpu();
  const auto t0 = Clock::now();
  work();
  return {std::chrono::duration<double>(Clock::now() - t0).count(), ChildrenCpu() - c0};
}

void BM_SystemUpdate(benchmark::State& state) {
  const std::string bin = BinDir();
  Cost update, images, io;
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
    const std::string s = scratch.path();

    // The floors, on the same file system, before the update changes the appliance.
    int floorFailed = 0;
    const Cost i = Measure([&] {
      floorFailed |= Shell("cat '" + pkg + "/zImage' > '" + s + "/mtd1' && cat '" + pkg + "/rd.bin' > '" + s +
                           "/mtd2' && xz -cd '" + pkg + "/hda1.tgz' > '" + s + "/KivoUpgrade.tar'");
    });
    // The default appliance has six flash partitions; zImage goes to mtd1, rd.bin to mtd2.
    const Cost f = Measure([&] {
      floorFailed |= Shell(
          "cd '" + pkg + "' && mkdir '" + s + "/backup' '" + s +
          "/boot' && for n in 0 1 2 3 4 5; do dd if='" + box.path() + "/dev/mtd'$n of='" + s +
          "/backup/mtd_'$n bs=16384 status=none || exit 1; done && " + "dd if=zImage of='" + s +
          "/io_mtd1' bs=16k status=none && cmp zImage '" + s + "/io_mtd1' && " + "dd if=rd.bin of='" + s +
          "/io_mtd2' bs=16k status=none && cmp rd.bin '" + s + "/io_mtd2' && " +
          "cp -f zImage rd.bin updater VERSION '" + s + "/boot/' && xz -cd hda1.tgz > '" + s + "/io.tar'");
    });
    if (floorFailed != 0) {
      state.SkipWithError("a floor command failed");
      return;
    }

    long peak = 0, peakAnon = 0;
    int code = 0;
    const Cost u = Measure([&] {
      code = RunProgram({pkg + "/updater"}, pkg, {"UPDATER_ROOT=" + box.path()}, &peak, &peakAnon);
    });
    if (code != 0) {
      state.SkipWithError("the update failed");
      return;
    }
    state.SetIterationTime(u.wall);
    for (auto [sum, one] : {std::pair{&update, u}, std::pair{&images, i}, std::pair{&io, f}}) {
      sum->wall += one.wall;
      sum->cpu += one.cpu;
    }
    peakKb = std::max(peakKb, peak);
    peakAnonKb = std::max(peakAnonKb, peakAnon);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["update_s"] = update.wall / n;
  state.counters["update_cpu_s"] = update.cpu / n;
  state.counters["images_s"] = images.wall / n;
  state.counters["images_cpu_s"] = images.cpu / n;
  state.counters["io_s"] = io.wall / n;
  state.counters["io_cpu_s"] = io.cpu / n;
  state.counters["ratio_images"] = update.wall / images.wall;
  state.counters["cpu_ratio_images"] = update.cpu / images.cpu;
  state.counters["ratio_io"] = update.wall / io.wall;
  state.counters["cpu_ratio_io"] = update.cpu / io.cpu;
  state.counters["peak_rss_kb"] = static_cast<double>(peakKb);
  state.counters["peak_anon_kb"] = static_cast<double>(peakAnonKb);
}

BENCHMARK(BM_SystemUpdate)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
