// String hash and string list against the standard containers a C++ program would use, at 100,
// 10000 and 100000 keys (1000x): items_per_second counts keys, so a cost that grows faster than
// the number of keys shows as a falling rate at the larger sizes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "corelib/nlibc_list.h"

namespace {

// Size of the shared key pool, and the largest size any benchmark asks for. Keys(n) slices this
// pool, so n must not exceed it.
constexpr int kKeys = 100000;

// Keys shaped like configuration keys and share names.
std::vector<std::string> MakeKeys(int n) {
  std::vector<std::string> keys;
  keys.reserve(static_cast<std::size_t>(n));
  // The fixed seed gives the same keys on every run. The index suffix keeps each key distinct even
  // if two random numbers repeat, e.g. key_<number>_7.
  std::mt19937 rng(42);
  for (int i = 0; i < n; ++i) keys.push_back("key_" + std::to_string(rng()) + "_" + std::to_string(i));
  return keys;
}

const std::vector<std::string>& AllKeys() {
  // Generated once, on first use; every benchmark draws its keys from this one vector.
  static const std::vector<std::string> keys = MakeKeys(kKeys);
  return keys;
}

// The first n keys.
std::vector<std::string> Keys(int64_t n) {
  // Copies the first n keys, so the smaller sizes are prefixes of the larger ones.
  return {AllKeys().begin(), AllKeys().begin() + static_cast<std::ptrdiff_t>(n)};
}

void Sizes(benchmark::internal::Benchmark* b) { b->Arg(100)->Arg(10000)->Arg(100000); }

void BM_HashSet(benchmark::State& state) {
  const std::vector<std::string> keys = Keys(state.range(0));
  for (auto _ : state) {
    // Allocation, every insert and the free all sit inside the timed loop. This matches the map
    // benchmark below, which builds and destroys its map in each iteration. The address is passed
    // so that the set call can replace the pointer.
    NLIBC_SZHASH* hash = NLIBCSzHashAlloc(0);
    for (const auto& k : keys) NLIBCSzHashSetValue(&hash, k.c_str(), k.c_str());
    benchmark::DoNotOptimize(hash);
    NLIBCSzHashFree(hash);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_HashSet)->Apply(Sizes)->Unit(benchmark::kMillisecond);

void BM_UnorderedMapSet(benchmark::State& state) {
  const std::vector<std::string> keys = Keys(state.range(0));
  for (auto _ : state) {
    std::unordered_map<std::string, std::string> map;
    for (const auto& k : keys) map[k] = k;
    benchmark::DoNotOptimize(map);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_UnorderedMapSet)->Apply(Sizes)->Unit(benchmark::kMillisecond);

void BM_HashGet(benchmark::State& state) {
  const std::vector<std::string> keys = Keys(state.range(0));
  NLIBC_SZHASH* hash = NLIBCSzHashAlloc(0);
  // Filled once, before timing, so the loop measures look-ups only, each of a key that is present.
  for (const auto& k : keys) NLIBCSzHashSetValue(&hash, k.c_str(), k.c_str());
  for (auto _ : state) {
    for (const auto& k : keys) benchmark::DoNotOptimize(NLIBCSzHashGetValue(hash, k.c_str()));
  }
  NLIBCSzHashFree(hash);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_HashGet)->Apply(Sizes)->Unit(benchmark::kMillisecond);

void BM_UnorderedMapGet(benchmark::State& state) {
  const std::vector<std::string> keys = Keys(state.range(0));
  std::unordered_map<std::string, std::string> map;
  for (const auto& k : keys) map[k] = k;
  for (auto _ : state) {
    for (const auto& k : keys) benchmark::DoNotOptimize(map.find(k));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_UnorderedMapGet)->Apply(Sizes)->Unit(benchmark::kMillisecond);

void BM_ListPush(benchmark::State& state) {
  const std::vector<std::string> keys = Keys(state.range(0));
  for (auto _ : state) {
    // As with the hash, allocation, pushes and the free are all timed. The vector benchmark below
    // pays for its own destruction at the end of each iteration.
    NLIBC_SZLIST* list = NLIBCSzListAlloc(0);
    for (const auto& k : keys) NLIBCSzListPush(&list, k.c_str());
    benchmark::DoNotOptimize(list);
    NLIBCSzListFree(list);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ListPush)->Apply(Sizes)->Unit(benchmark::kMillisecond);

void BM_VectorPush(benchmark::State& state) {
  const std::vector<std::string> keys = Keys(state.range(0));
  for (auto _ : state) {
    std::vector<std::string> v;
    for (const auto& k : keys) v.push_back(k);
    benchmark::DoNotOptimize(v);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_VectorPush)->Apply(Sizes)->Unit(benchmark::kMillisecond);

NLIBC_SZLIST* FilledList(int64_t n) {
  NLIBC_SZLIST* list = NLIBCSzListAlloc(0);
  for (const auto& k : Keys(n)) NLIBCSzListPush(&list, k.c_str());
  return list;
}

void BM_ListSort(benchmark::State& state) {
  // range(0) is the sort mode and range(1) the list size, drawn from the product of the two modes
  // and the three sizes.
  const int mode = static_cast<int>(state.range(0));
  for (auto _ : state) {
    // A fresh unsorted list is built with timing paused. Each iteration therefore sorts the same
    // unsorted input, not the previous iteration's sorted result.
    state.PauseTiming();
    NLIBC_SZLIST* list = FilledList(state.range(1));
    state.ResumeTiming();
    NLIBCSzListSort(list, mode);
    state.PauseTiming();
    NLIBCSzListFree(list);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(1));
}
BENCHMARK(BM_ListSort)
    ->ArgsProduct({{NLIBC_LIST_SORT_BYTE, NLIBC_LIST_SORT_CASE}, {100, 10000, 100000}})
    ->Unit(benchmark::kMillisecond);

void BM_VectorSort(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    // The copy is made untimed, for the same reason as in the list sort.
    std::vector<std::string> v(Keys(state.range(0)));
    state.ResumeTiming();
    std::sort(v.begin(), v.end());
    benchmark::DoNotOptimize(v);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_VectorSort)->Apply(Sizes)->Unit(benchmark::kMillisecond);

// 1000 look-ups in a list of n keys: bisection on a sorted list (log n each), a linear walk on
// an unsorted one (n each, as a find in an unsorted sequence must be).
constexpr int kLookups = 1000;

void BM_ListFind(benchmark::State& state) {
  const bool sorted = state.range(0) != 0;
  const int64_t n = state.range(1);
  NLIBC_SZLIST* list = FilledList(n);
  if (sorted) NLIBCSzListSort(list, NLIBC_LIST_SORT_BYTE);
  for (auto _ : state) {
    for (int i = 0; i < kLookups; ++i) {
      // The index i*97 % n spreads the look-ups over the list: for n=100, i=3 gives 291 % 100 =
      // 91. Since 97 shares no factor with 100, 10000 or 100000, the 1000 look-ups visit each key
      // ten times for n=100 and hit 1000 distinct keys for the larger n. Every index is below n,
      // so each key searched is in the list.
      benchmark::DoNotOptimize(NLIBCSzListFind(list, AllKeys()[static_cast<std::size_t>(i * 97 % n)].c_str()));
    }
  }
  NLIBCSzListFree(list);
  // Items count look-ups, not list size, so the cost of a longer list shows as a lower rate.
  state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_ListFind)->ArgsProduct({{1, 0}, {100, 10000, 100000}})->Unit(benchmark::kMicrosecond);

void BM_VectorFind(benchmark::State& state) {
  const bool sorted = state.range(0) != 0;
  const int64_t n = state.range(1);
  std::vector<std::string> v(Keys(n));
  if (sorted) std::sort(v.begin(), v.end());
  for (auto _ : state) {
    for (int i = 0; i < kLookups; ++i) {
      const std::string& k = AllKeys()[static_cast<std::size_t>(i * 97 % n)];
      if (sorted) {
        // The sorted case bisects with lower_bound and the unsorted case walks with std::find,
        // mirroring the two list cases.
        benchmark::DoNotOptimize(std::lower_bound(v.begin(), v.end(), k));
      } else {
        benchmark::DoNotOptimize(std::find(v.begin(), v.end(), k));
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_VectorFind)->ArgsProduct({{1, 0}, {100, 10000, 100000}})->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
