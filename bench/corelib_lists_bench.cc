// String hash and string list against the standard containers a C++ program would use.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "corelib/nlibc_list.h"

namespace {

constexpr int kKeys = 100000;

// Keys shaped like configuration keys and share names.
std::vector<std::string> MakeKeys(int n) {
  std::vector<std::string> keys;
  keys.reserve(static_cast<std::size_t>(n));
  std::mt19937 rng(42);
  for (int i = 0; i < n; ++i) keys.push_back("key_" + std::to_string(rng()) + "_" + std::to_string(i));
  return keys;
}

const std::vector<std::string>& Keys() {
  static const std::vector<std::string> keys = MakeKeys(kKeys);
  return keys;
}

void BM_HashSet(benchmark::State& state) {
  for (auto _ : state) {
    NLIBC_SZHASH* hash = NLIBCSzHashAlloc(0);
    for (const auto& k : Keys()) NLIBCSzHashSetValue(&hash, k.c_str(), k.c_str());
    benchmark::DoNotOptimize(hash);
    NLIBCSzHashFree(hash);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_HashSet)->Unit(benchmark::kMillisecond);

void BM_UnorderedMapSet(benchmark::State& state) {
  for (auto _ : state) {
    std::unordered_map<std::string, std::string> map;
    for (const auto& k : Keys()) map[k] = k;
    benchmark::DoNotOptimize(map);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_UnorderedMapSet)->Unit(benchmark::kMillisecond);

void BM_HashGet(benchmark::State& state) {
  NLIBC_SZHASH* hash = NLIBCSzHashAlloc(0);
  for (const auto& k : Keys()) NLIBCSzHashSetValue(&hash, k.c_str(), k.c_str());
  for (auto _ : state) {
    for (const auto& k : Keys()) benchmark::DoNotOptimize(NLIBCSzHashGetValue(hash, k.c_str()));
  }
  NLIBCSzHashFree(hash);
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_HashGet)->Unit(benchmark::kMillisecond);

void BM_UnorderedMapGet(benchmark::State& state) {
  std::unordered_map<std::string, std::string> map;
  for (const auto& k : Keys()) map[k] = k;
  for (auto _ : state) {
    for (const auto& k : Keys()) benchmark::DoNotOptimize(map.find(k));
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_UnorderedMapGet)->Unit(benchmark::kMillisecond);

void BM_ListPush(benchmark::State& state) {
  for (auto _ : state) {
    NLIBC_SZLIST* list = NLIBCSzListAlloc(0);
    for (const auto& k : Keys()) NLIBCSzListPush(&list, k.c_str());
    benchmark::DoNotOptimize(list);
    NLIBCSzListFree(list);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_ListPush)->Unit(benchmark::kMillisecond);

void BM_VectorPush(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<std::string> v;
    for (const auto& k : Keys()) v.push_back(k);
    benchmark::DoNotOptimize(v);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_VectorPush)->Unit(benchmark::kMillisecond);

NLIBC_SZLIST* FilledList() {
  NLIBC_SZLIST* list = NLIBCSzListAlloc(0);
  for (const auto& k : Keys()) NLIBCSzListPush(&list, k.c_str());
  return list;
}

void BM_ListSort(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    NLIBC_SZLIST* list = FilledList();
    state.ResumeTiming();
    NLIBCSzListSort(list, mode);
    state.PauseTiming();
    NLIBCSzListFree(list);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_ListSort)->Arg(NLIBC_LIST_SORT_BYTE)->Arg(NLIBC_LIST_SORT_CASE)
    ->Unit(benchmark::kMillisecond);

void BM_VectorSort(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::string> v(Keys());
    state.ResumeTiming();
    std::sort(v.begin(), v.end());
    benchmark::DoNotOptimize(v);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_VectorSort)->Unit(benchmark::kMillisecond);

// 1000 look-ups: bisection on a sorted list, a linear walk on an unsorted one.
constexpr int kLookups = 1000;

void BM_ListFind(benchmark::State& state) {
  const bool sorted = state.range(0) != 0;
  NLIBC_SZLIST* list = FilledList();
  if (sorted) NLIBCSzListSort(list, NLIBC_LIST_SORT_BYTE);
  for (auto _ : state) {
    for (int i = 0; i < kLookups; ++i) {
      benchmark::DoNotOptimize(NLIBCSzListFind(list, Keys()[static_cast<std::size_t>(i * 97)].c_str()));
    }
  }
  NLIBCSzListFree(list);
  state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_ListFind)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_VectorFind(benchmark::State& state) {
  const bool sorted = state.range(0) != 0;
  std::vector<std::string> v(Keys());
  if (sorted) std::sort(v.begin(), v.end());
  for (auto _ : state) {
    for (int i = 0; i < kLookups; ++i) {
      const std::string& k = Keys()[static_cast<std::size_t>(i * 97)];
      if (sorted) {
        benchmark::DoNotOptimize(std::lower_bound(v.begin(), v.end(), k));
      } else {
        benchmark::DoNotOptimize(std::find(v.begin(), v.end(), k));
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_VectorFind)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
