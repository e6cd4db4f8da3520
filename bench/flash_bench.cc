// Write + verify of a 32 MiB image: UPDTCopyFile (16 KiB writes) and UPDTVerifyFile (8 KiB
// reads) onto /dev/mtd1 of a simulated chip, against "dd bs=16k" and "cmp" of the same bytes into
// a plain file of the same file system. The erase before each library pass is not timed (dd has
// nothing to erase). With progress on, every chunk also rewrites the progress file, as in an update.
// Each reports cpu_ms, the CPU time (user + system) of one pass: the bench process's own for the
// library, that of the dd and cmp processes for the floor. On a loaded machine the wall time is
// mostly waiting for a core, so the CPU ratio is the figure to compare. A third bench times the
// SHA-256 of the copy loop alone.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <string>

#include "boardsim/board_sim.h"
#include "flash/mtd.h"
#include "flash/write.h"
#include "platform/root.h"
#include "testsupport/sandbox.h"
#include "trust/sha256.h"

namespace {

namespace sim = platform::boardsim;

double Seconds(const timeval& tv) {
  return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
}

// User + system CPU seconds of this process or of its waited-for children.
double Cpu(int who) {
  rusage ru{};
  getrusage(who, &ru);
  return Seconds(ru.ru_utime) + Seconds(ru.ru_stime);
}
constexpr int64_t kImage = 32 << 20;

struct Setup {
  Setup() {
    platform::SetRoot(dir.path());
    testsupport::MakeDirs(dir / "tmp");
    auto layout = sim::DefaultLayout(0x20000, {0x40000, 33 << 20, 1 << 20, 0x80000, 0x20000, 0x20000});
    if (!sim::CreateChip(dir.path(), layout).empty()) abort();
    bytes.assign(static_cast<size_t>(kImage), '\0');
    uint32_t x = 1;
    for (auto& b : bytes) b = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    testsupport::WriteFile(image, bytes);
    testsupport::WriteFile(copy, bytes);  // dd writes over it, as over a device
  }
  testsupport::TempDir dir;
  std::string bytes;
  std::string image = dir / "zImage";
  std::string copy = dir / "copy";
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

void BM_LibraryWriteVerify(benchmark::State& state) {
  Setup& s = Shared();
  double cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (KIVOMTDUnlock("/dev/mtd1") != 0 || KIVOMTDErasePartition("/dev/mtd1") != 0) abort();
    gFlashBytesDone = 0;
    gFlashBytesTotal = state.range(0) ? 2 * kImage : 0;
    state.ResumeTiming();
    const double c0 = Cpu(RUSAGE_SELF);
    if (UPDTCopyFile(s.image.c_str(), "/dev/mtd1", kImage, 16384) != 0) abort();
    if (UPDTVerifyFile(s.image.c_str(), "/dev/mtd1", kImage, 8192) != 0) abort();
    cpu += Cpu(RUSAGE_SELF) - c0;
  }
  state.counters["cpu_ms"] = cpu / static_cast<double>(state.iterations()) * 1e3;
  state.SetBytesProcessed(state.iterations() * kImage);
}
BENCHMARK(BM_LibraryWriteVerify)
    ->ArgName("progress")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_DdAndCmp(benchmark::State& state) {
  Setup& s = Shared();
  std::string cmd = "dd if='" + s.image + "' of='" + s.copy + "' bs=16k conv=notrunc status=none && cmp '" +
                    s.image + "' '" + s.copy + "'";
  const double c0 = Cpu(RUSAGE_CHILDREN);
  for (auto _ : state)
    if (system(cmd.c_str()) != 0) abort();
  state.counters["cpu_ms"] = (Cpu(RUSAGE_CHILDREN) - c0) / static_cast<double>(state.iterations()) * 1e3;
  state.SetBytesProcessed(state.iterations() * kImage);
}
BENCHMARK(BM_DdAndCmp)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

// The SHA-256 the copy loop computes over every byte it writes (checked against the package's
// manifest), alone, over the same bytes in memory and in the same 16 KiB pieces: the part of the
// library's pass that the floor does not do.
void BM_HashAlone(benchmark::State& state) {
  Setup& s = Shared();
  double cpu = 0;
  for (auto _ : state) {
    const double c0 = Cpu(RUSAGE_SELF);
    trust::Sha256 hash;
    for (size_t at = 0; at < s.bytes.size(); at += 16384) hash.Update(s.bytes.data() + at, 16384);
    benchmark::DoNotOptimize(hash.Final());
    cpu += Cpu(RUSAGE_SELF) - c0;
  }
  state.counters["cpu_ms"] = cpu / static_cast<double>(state.iterations()) * 1e3;
  state.SetBytesProcessed(state.iterations() * kImage);
}
BENCHMARK(BM_HashAlone)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
