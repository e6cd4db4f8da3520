// Key/value get and set on files of 10, 1000 and 100000 lines, section read and write on files
// of 10, 1000 and 10000 sections (10 entries each), each beside the obvious baseline: a plain
// read of the same file. A plain atomic replace (read, write a copy, fsync, rename) shows the
// floor of every writer. items_per_second counts lines of the file, so a cost that grows faster
// than the file shows as a falling rate at the larger sizes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "corelib/nlibc_file.h"
#include "corelib/nlibc_list.h"
#include "corelib/nlibc_section.h"
#include "testsupport/sandbox.h"

namespace {

// Every benchmark in the process shares this one temporary directory, created on the first call;
// the function-local static keeps it alive until the program exits.
testsupport::TempDir& Dir() {
  static testsupport::TempDir dir;
  return dir;
}

// Writes `lines` lines of the form key<i>="value number <i>", e.g. 3 gives key0 to key2. The name
// depends only on the count, so each call rewrites the file and undoes any value an earlier set
// benchmark of the same size left in it.
std::string KvFile(long lines) {
  std::string path = Dir() / ("kv" + std::to_string(lines) + ".conf");
  std::string content;
  for (long i = 0; i < lines; ++i) {
    content += "key" + std::to_string(i) + "=\"value number " + std::to_string(i) + "\"\n";
  }
  testsupport::WriteFile(path, content);
  return path;
}

// `sections` sections of 10 entries each (11 lines per section).
std::string SectionFile(long sections) {
  std::string path = Dir() / ("sections" + std::to_string(sections) + ".conf");
  std::string content;
  for (long s = 0; s < sections; ++s) {
    content += "[share" + std::to_string(s) + "]\n";
    for (int k = 0; k < 10; ++k) {
      content += "\tkey" + std::to_string(k) + " = value " + std::to_string(k) + "\n";
    }
  }
  testsupport::WriteFile(path, content);
  return path;
}

// Reserves the size fstat reports so that appending the 64 KiB chunks does not reallocate; the
// loop stops when read returns 0 or a negative value.
std::string PlainRead(const std::string& path) {
  std::string data;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  fstat(fd, &st);
  data.reserve(static_cast<size_t>(st.st_size));
  char chunk[65536];
  ssize_t n;
  while ((n = read(fd, chunk, sizeof chunk)) > 0) data.append(chunk, static_cast<size_t>(n));
  close(fd);
  return data;
}

// Rewrites the file with its own bytes, so its size and content stay the same across iterations.
// The temp file sits beside it, so the rename replaces it within one file system.
void PlainReplace(const std::string& path) {
  std::string data = PlainRead(path);
  std::string temp = path + ".tmp";
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  benchmark::DoNotOptimize(write(fd, data.data(), data.size()));
  fsync(fd);
  close(fd);
  rename(temp.c_str(), path.c_str());
}

void BM_KvPlainRead(benchmark::State& state) {
  std::string path = KvFile(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(PlainRead(path));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_KvGetLastKey(benchmark::State& state) {
  std::string path = KvFile(state.range(0));
  // The last key, e.g. key999 for 1000 lines, so a lookup that walks the file from the top must
  // pass every line.
  std::string key = "key" + std::to_string(state.range(0) - 1);
  char value[64];
  for (auto _ : state) {
    // A positive return counts as found. The 64-byte buffer holds the longest value written here,
    // value number 99999.
    if (NLIBCFileGetKeyValue(path.c_str(), key.c_str(), value, sizeof value, 0) <= 0) {
      state.SkipWithError("get failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_KvPlainReplace(benchmark::State& state) {
  std::string path = KvFile(state.range(0));
  for (auto _ : state) PlainReplace(path);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_KvSetLastKey(benchmark::State& state) {
  std::string path = KvFile(state.range(0));
  std::string key = "key" + std::to_string(state.range(0) - 1);
  int i = 0;
  for (auto _ : state) {
    // Alternates "b" and "a", so every call changes the stored value instead of writing back what
    // is already there; 1 is the expected success result.
    if (NLIBCFileSetKeyValue(path.c_str(), key.c_str(), (i++ % 2) ? "a" : "b", "%s=\"%s\"\n") !=
        1) {
      state.SkipWithError("set failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_SectionPlainRead(benchmark::State& state) {
  std::string path = SectionFile(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(PlainRead(path));
  // Each section is 11 lines, so 1000 sections count as 11000 lines, keeping the rate in lines as
  // for the key/value files.
  state.SetItemsProcessed(state.iterations() * state.range(0) * 11);
}

void BM_SectionRead(benchmark::State& state) {
  std::string path = SectionFile(state.range(0));
  const std::string last = "share" + std::to_string(state.range(0) - 1);
  // Allocated once, outside the timed loop. It is cleared before each read, so the expected count
  // of 10 comes from that read alone. Passing the address lets the call replace the pointer, and
  // the final free uses whatever pointer it then holds.
  NLIBC_SZHASH* hash = NLIBCSzHashAlloc(1024);
  for (auto _ : state) {
    NLIBCSzHashClear(hash);
    if (NLIBCFileGetSection(path.c_str(), last.c_str(), &hash) != 10) state.SkipWithError("read");
  }
  NLIBCSzHashFree(hash);
  state.SetItemsProcessed(state.iterations() * state.range(0) * 11);
}

void BM_SectionPlainReplace(benchmark::State& state) {
  std::string path = SectionFile(state.range(0));
  for (auto _ : state) PlainReplace(path);
  state.SetItemsProcessed(state.iterations() * state.range(0) * 11);
}

void BM_SectionWrite(benchmark::State& state) {
  std::string path = SectionFile(state.range(0));
  const std::string last = "share" + std::to_string(state.range(0) - 1);
  int i = 0;
  for (auto _ : state) {
    // Sets key5 in the last section, alternating its value so each call changes the file; 0 is the
    // expected success result.
    if (NLIBCFileSetSectionValue(path.c_str(), last.c_str(), "key5", (i++ % 2) ? "a" : "b",
                                 "%s=%s\n") != 0) {
      state.SkipWithError("write failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * 11);
}

BENCHMARK(BM_KvPlainRead)->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(BM_KvGetLastKey)->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(BM_KvPlainReplace)->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(BM_KvSetLastKey)->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(BM_SectionPlainRead)->Arg(10)->Arg(1000)->Arg(10000);
BENCHMARK(BM_SectionRead)->Arg(10)->Arg(1000)->Arg(10000);
BENCHMARK(BM_SectionPlainReplace)->Arg(10)->Arg(1000)->Arg(10000);
BENCHMARK(BM_SectionWrite)->Arg(10)->Arg(1000)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
