// Share database rebuild for 10, 1000 and 10000 shares, and ring-log conversion of rings of
// 64 KiB, 2 MiB and 64 MiB against a plain read of the same file. items_per_second counts shares
// and log records, so a cost that grows faster than the input shows as a falling rate.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "platform/paths.h"
#include "records/kivo_share.h"
#include "steps/logs.h"
#include "testsupport/sandbox.h"

namespace {

void BM_ShareDbRebuild(benchmark::State& state) {
  testsupport::SandboxRoot root;
  testsupport::MakeDirs(root.Path("/tmp"));
  std::string conf = "[global]\n\tworkgroup=WORKGROUP\n\tserver string=NAS\n";
  for (int64_t i = 0; i < state.range(0); ++i) {
    const std::string n = std::to_string(i);
    conf += "[share" + n + "]\n\tcomment=\"Share " + n + "\"\n\tpath=/volume1/share" + n +
            "\n\tguest ok=yes\n\twriteable=no\n\tread list=nobody,alice,bob,nobody\n"
            "\twrite list=nobody,carol,nobody\n\tinvalid users=nobody,nobody\n\tbrowseable=yes\n"
            "\tenable recycle bin=yes\n";
  }
  root.Write(paths::kShareConf, conf);
  for (auto _ : state) {
    if (KIVOShareDBRebuild() != 0) state.SkipWithError("rebuild failed");
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ShareDbRebuild)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

std::string Be16(unsigned v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }
std::string Be32(uint32_t v) { return Be16(v >> 16) + Be16(v & 0xFFFF); }

// A full ring of `kib` KiB of login events with two parameters each, wrapped in the middle.
const std::string& RingFile(int64_t kib) {
  static std::map<int64_t, std::string> files;
  std::string& file = files[kib];
  if (file.empty()) file = [kib] {
    const std::string t2 = "alice", t3 = "alice", t4 = "10.0.0.2";
    const std::string body = Be16(1) + Be32(1700000000) + Be16(0) + Be16(static_cast<unsigned>(t2.size())) +
                             Be32(0x11100001) + Be16(static_cast<unsigned>(t3.size())) +
                             Be16(static_cast<unsigned>(t4.size())) + Be16(0) + Be16(0) + t2 + t3 + t4;
    const std::string record = Be16(static_cast<unsigned>(body.size() + 2)) + body;
    const size_t area = (static_cast<size_t>(kib) << 10) - 16;
    const size_t count = area / record.size();
    std::string records;
    records.reserve(count * record.size());
    for (size_t i = 0; i < count; ++i) records += record;
    const size_t half = (count / 2) * record.size();
    // Newest records first in the area, oldest from the middle on: end below start (one record
    // slot short of it; an end equal to start is an empty ring, which converts nothing).
    return std::string(8, 'H') + Be32(static_cast<uint32_t>(16 + half)) +
           Be32(static_cast<uint32_t>(16 + half - record.size())) + records + std::string(area - records.size(), '\0');
  }();
  return file;
}

struct LogSandbox {
  testsupport::SandboxRoot root;
  LogSandbox() {
    root.Write("/usr/kivo/kivosdk/texts/enu/events", "[11100000]\n11100001=\"@1 logged in from @2\"\n");
    testsupport::MakeDirs(root.Path("/var/log"));
  }
};

// Records converted from a ring of `kib` KiB (each record of the file above is 42 bytes; one
// slot between end and start is not part of the ring).
int64_t RingRecords(int64_t kib) { return ((kib << 10) - 16) / 42 - 1; }

void BM_RingLogConvert(benchmark::State& state) {
  LogSandbox sandbox;
  const std::string& file = RingFile(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    sandbox.root.Write("/var/log/kivosys.log", file);
    state.ResumeTiming();
    if (UpdateLogToText() != 0) state.SkipWithError("conversion failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
  state.SetItemsProcessed(state.iterations() * RingRecords(state.range(0)));
}
BENCHMARK(BM_RingLogConvert)->Arg(64)->Arg(2048)->Arg(65536)->Unit(benchmark::kMillisecond);

void BM_RingLogPlainRead(benchmark::State& state) {
  LogSandbox sandbox;
  const std::string& file = RingFile(state.range(0));
  sandbox.root.Write("/var/log/kivosys.log", file);
  const std::string path = sandbox.root.Path("/var/log/kivosys.log");
  std::string buf(1 << 16, '\0');
  for (auto _ : state) {
    FILE* in = std::fopen(path.c_str(), "r");
    size_t total = 0, n;
    while ((n = std::fread(buf.data(), 1, buf.size(), in)) > 0) total += n;
    std::fclose(in);
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
  state.SetItemsProcessed(state.iterations() * RingRecords(state.range(0)));
}
BENCHMARK(BM_RingLogPlainRead)->Arg(64)->Arg(2048)->Arg(65536)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
