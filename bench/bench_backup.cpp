// Import preview of a 10,000-event backup against a 10,000-event document
// (half the ids shared, a tenth of those changed), and backup validation.
#include <benchmark/benchmark.h>

#include "store/backup_import.h"
#include "synthetic_document.h"

namespace tide {
namespace {

struct Fixture {
  std::string bytes;
  StoreData local;
};

Fixture make_fixture(int n) {
  Fixture f;
  f.local = bench::synthetic_document(n);
  StoreData incoming = f.local;
  for (int i = 0; i < n; ++i) {
    CareEvent& e = incoming.events[static_cast<std::size_t>(i)];
    if (i % 2 == 1)
      e.id = "import_" + e.id;  // new
    else if (i % 20 == 0)
      e.note = "改过的备注";  // conflicting
  }
  f.bytes = backup_payload_write(build_backup_payload(incoming, 1));
  return f;
}

void BM_ImportPreview(benchmark::State& state) {
  const Fixture f = make_fixture(static_cast<int>(state.range(0)));
  Store store("/nonexistent/tide-well.json", f.local);
  PendingImport pending;
  for (auto _ : state) {
    auto p = backup_import_preview(store, pending, f.bytes);
    if (!p) state.SkipWithError("preview failed");
    benchmark::DoNotOptimize(p);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ImportPreview)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_CompareEvents(benchmark::State& state) {
  const Fixture f = make_fixture(static_cast<int>(state.range(0)));
  auto incoming = validate_backup(f.bytes);
  for (auto _ : state) {
    auto cmp = compare_events(f.local.events, incoming->data.events);
    benchmark::DoNotOptimize(cmp);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CompareEvents)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
}  // namespace tide
