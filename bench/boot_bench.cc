// The boot-time configuration upgrade (`updater -c STAGE -p VERSION`) at each of the four stages
// of the boot sequence on a sandbox appliance, for two cases:
//   every_boot  -p names the VERSION of the running build: nothing to migrate, only the rows that
//               run at every start;
//   oldest      -p names a VERSION of the oldest build the appliance builder makes: every row.
// Figures per run:
//   wall_ms, cpu_ms   the updater and its children (CPU time is user + system, which a loaded
//                     machine disturbs far less than the wall clock);
//   procs, fsyncs     processes the run started (successful execve beyond the updater's own) and
//                     fsync/fdatasync calls, counted once under strace -f;
//   rewritten         files of the appliance whose inode or mtime the run changed;
//   floor_ms, floor_cpu_ms   one `cat` of every appliance file the run opened (counted once under
//                     strace), i.e. reading each file the run touches once in one process;
//   ratio, cpu_ratio  the run against its floor.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "appliance/builder.h"
#include "testsupport/sandbox.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kCurrentBuild = 3828;  // newer than every numbered migration row
constexpr int kOldestBuild = 1000;   // the appliance builder's default installed build

const char* const kStages[] = {"before_network_start", "before_space_assemble", "before_scemd_start",
                               "before_service_start"};

std::string BinDir() {
  fs::path exe = fs::read_symlink("/proc/self/exe");
  return (exe.parent_path().parent_path() / "bin").string();
}

double ChildrenCpu() {
  rusage ru{};
  getrusage(RUSAGE_CHILDREN, &ru);
  auto secs = [](const timeval& tv) {
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
  };
  return secs(ru.ru_utime) + secs(ru.ru_stime);
}

// Runs argv with `env` added, output to /dev/null (or `out`); returns the exit code.
int Run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
        const char* out = "/dev/null") {
  pid_t pid = fork();
  if (pid == 0) {
    for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int fd = open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int null = open("/dev/null", O_WRONLY);
    dup2(fd, 1);
    dup2(null, 2);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Stamp {
  ino_t ino;
  int64_t mtime_ns;
};

std::map<std::string, Stamp> Snapshot(const std::string& root) {
  std::map<std::string, Stamp> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    struct stat st {};
    if (lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    out[it->path().string()] = {st.st_ino,
                                static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
  }
  return out;
}

int Changed(const std::map<std::string, Stamp>& before, const std::map<std::string, Stamp>& after) {
  int n = 0;
  for (const auto& [path, s] : after) {
    auto it = before.find(path);
    if (it == before.end() || it->second.ino != s.ino || it->second.mtime_ns != s.mtime_ns) ++n;
  }
  return n;
}

struct Counts {
  long procs = 0, fsyncs = 0;
  std::vector<std::string> files;  // appliance files the run opened
};

// One run under strace: processes started, fsync calls and the appliance files opened.
Counts Trace(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             const std::string& root, const std::string& scratch) {
  Counts c;
  const std::string log = scratch + "/strace.log";
  std::vector<std::string> traced{
      "strace", "-f",          "-qq", "-e", "trace=execve,fsync,fdatasync,openat,open",
      "-e",     "signal=none", "-o",  log};
  traced.insert(traced.end(), argv.begin(), argv.end());
  Run(traced, env);
  std::ifstream in(log);
  std::set<std::string> seen;
  for (std::string line; std::getline(in, line);) {
    bool failed = line.find("= -1 ") != std::string::npos;
    if (line.find("execve(") != std::string::npos && !failed) ++c.procs;
    if ((line.find("fsync(") != std::string::npos || line.find("fdatasync(") != std::string::npos) && !failed)
      ++c.fsyncs;
    if (line.find("open") != std::string::npos && !failed) {
      auto q = line.find('"');
      auto e = q == std::string::npos ? q : line.find('"', q + 1);
      if (e == std::string::npos) continue;
      std::string path = line.substr(q + 1, e - q - 1);
      struct stat st {};
      if (path.rfind(root + "/", 0) == 0 && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          seen.insert(path).second)
        c.files.push_back(path);
    }
  }
  if (c.procs > 0) --c.procs;  // the updater's own exec
  return c;
}

void BM_Boot(benchmark::State& state, bool oldest, const char* stage) {
  const std::string bin = BinDir();
  appliance::Options o;
  o.missing = {"zImage", "rd.bin", "hda1.tgz", "packages", "indexdb.tgz"};
  o.installed.build = kCurrentBuild;
  testsupport::TempDir scratch;
  double wall = 0, cpu = 0, floorWall = 0, floorCpu = 0;
  Counts counts;
  int rewritten = 0;
  bool traced = false;
  for (auto _ : state) {
    testsupport::TempDir box;
    if (appliance::Build(box.path(), o) != "") {
      state.SkipWithError("cannot build the appliance");
      return;
    }
    std::string version = box.path() + "/etc.defaults/VERSION";
    if (oldest) {
      version = box.path() + "/tmp/VERSION.old";
      std::ofstream(version) << "majorversion=\"4\"\nminorversion=\"0\"\nbuildnumber=\"" << kOldestBuild
                             << "\"\n";
    }
    const std::vector<std::string> env{"UPDATER_ROOT=" + box.path()};
    const std::vector<std::string> argv{bin + "/updater", "-c", stage, "-p", version};
    // A first run settles what the very first boot after building the appliance may write; the
    // every-boot figures are those of the runs after it.
    if (!oldest) Run(argv, env);
    auto before = Snapshot(box.path());
    double c0 = ChildrenCpu();
    auto t0 = Clock::now();
    Run(argv, env);
    auto t1 = Clock::now();
    double c1 = ChildrenCpu();
    auto after = Snapshot(box.path());
    rewritten = std::max(rewritten, Changed(before, after));
    if (!traced) {
      // Counting on a fresh appliance of the same case, so the oldest-build run migrates again.
      testsupport::TempDir box2;
      appliance::Build(box2.path(), o);
      std::string v2 = version;
      v2.replace(0, box.path().size(), box2.path());
      if (oldest)
        std::ofstream(v2) << "majorversion=\"4\"\nminorversion=\"0\"\nbuildnumber=\"" << kOldestBuild
                          << "\"\n";
      const std::vector<std::string> env2{"UPDATER_ROOT=" + box2.path()};
      const std::vector<std::string> argv2{bin + "/updater", "-c", stage, "-p", v2};
      if (!oldest) Run(argv2, env2);
      counts = Trace(argv2, env2, box2.path(), scratch.path());
      for (auto& f : counts.files) f.replace(0, box2.path().size(), box.path());
      traced = true;
    }
    // The floor: one process reading each touched file once (files the run removed are gone).
    std::vector<std::string> cat{"cat"};
    for (const auto& f : counts.files)
      if (fs::exists(f)) cat.push_back(f);
    double c2 = ChildrenCpu();
    auto t2 = Clock::now();
    Run(cat, {});
    auto t3 = Clock::now();
    double c3 = ChildrenCpu();
    const double w = std::chrono::duration<double>(t1 - t0).count();
    state.SetIterationTime(w);
    wall += w;
    cpu += c1 - c0;
    floorWall += std::chrono::duration<double>(t3 - t2).count();
    floorCpu += c3 - c2;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["wall_ms"] = wall / n * 1e3;
  state.counters["cpu_ms"] = cpu / n * 1e3;
  state.counters["floor_ms"] = floorWall / n * 1e3;
  state.counters["floor_cpu_ms"] = floorCpu / n * 1e3;
  state.counters["ratio"] = wall / floorWall;
  state.counters["cpu_ratio"] = floorCpu > 0 ? cpu / floorCpu : 0;
  state.counters["procs"] = static_cast<double>(counts.procs);
  state.counters["fsyncs"] = static_cast<double>(counts.fsyncs);
  state.counters["files"] = static_cast<double>(counts.files.size());
  state.counters["rewritten"] = rewritten;
}

int Register() {
  for (bool oldest : {false, true})
    for (const char* stage : kStages)
      benchmark::RegisterBenchmark((std::string(oldest ? "oldest/" : "every_boot/") + stage).c_str(),
                                   [oldest, stage](benchmark::State& s) { BM_Boot(s, oldest, stage); })
          ->UseManualTime()
          ->Iterations(5)
          ->Unit(benchmark::kMillisecond);
  return 0;
}
const int registered = Register();

}  // namespace

BENCHMARK_MAIN();
