// The atomic save (with its syncs), the deep copy and the load path on
// synthetic documents of 1,000 to 100,000 care events, and the load path on
// the long histories years of use leave.
#include <benchmark/benchmark.h>

#include <filesystem>

#include <stdlib.h>
#include <sys/resource.h>

#include "store/load.h"
#include "store/store.h"
#include "synthetic_document.h"

namespace tide {
namespace {

std::filesystem::path fresh_dir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "tide-bench-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
  return tmpl;
}

void BM_StoreSave(benchmark::State& state) {
  const auto dir = fresh_dir();
  Store store(dir / "tide-well.json", bench::synthetic_document(static_cast<int>(state.range(0))));
  auto doc = store.lock();
  for (auto _ : state) {
    auto saved = store_save(store, *doc);
    if (!saved) state.SkipWithError(saved.error().c_str());
  }
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(store.path()));
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_StoreSave)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_StoreDataClone(benchmark::State& state) {
  const StoreData d = bench::synthetic_document(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    StoreData copy = store_data_clone(d);
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_StoreDataClone)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The start-up load of `d` saved as the program saves it.
void run_load_path(benchmark::State& state, StoreData d) {
  const auto dir = fresh_dir();
  Store store(dir / "tide-well.json", std::move(d));
  {
    auto doc = store.lock();
    if (!store_save(store, *doc)) std::abort();
  }
  for (auto _ : state) {
    LoadOutcome out = load_store_data(store.path(), 1);
    if (!out.loaded) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(out);
  }
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(store.path()));
  // The process's peak: run one load benchmark alone (--benchmark_filter) to read the load's.
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["maxRssMiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  std::filesystem::remove_all(dir);
}

void BM_LoadPath(benchmark::State& state) {
  run_load_path(state, bench::synthetic_document(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_LoadPath)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Care events over ten years, with goals, notes, trips and receipts in proportion;
// 250,000 of them (ten heavy years, or a few merged backups) make a file of
// about 265 MiB, which the program saves and so reads back.
void BM_LoadPath_History(benchmark::State& state) {
  run_load_path(state, bench::history_document(static_cast<int>(state.range(0)), 10, 1'767'225'600'000));
}
BENCHMARK(BM_LoadPath_History)->Arg(10000)->Arg(100000)->Arg(250000)->Unit(benchmark::kMillisecond);

void BM_WriteAndVerify(benchmark::State& state) {
  const StoreData d = bench::synthetic_document(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::string text = write_pretty(d);
    auto back = read_text<StoreData>(text);
    benchmark::DoNotOptimize(back);
  }
}
BENCHMARK(BM_WriteAndVerify)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tide
