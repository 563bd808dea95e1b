// Import preview of a 10,000-event backup against a 10,000-event document
// (half the ids shared, a tenth of those changed), and backup validation;
// the preview and the merge of a 10,000-event backup into a 50,000-event
// document, which should cost about the same.
#include <benchmark/benchmark.h>

#include "host/settings/import_merge.h"
#include "store/backup_import.h"
#include "synthetic_document.h"

namespace tide {
namespace {

struct Fixture {
  std::string bytes;
  StoreData local;
};

// A document of `n` events and a backup of the first `m` of them, changed as above.
Fixture make_fixture(int n, int m) {
  Fixture f;
  f.local = bench::synthetic_document(n);
  StoreData incoming = n == m ? f.local : bench::synthetic_document(m);
  for (int i = 0; i < m; ++i) {
    CareEvent& e = incoming.events[static_cast<std::size_t>(i)];
    if (i % 2 == 1)
      e.id = "import_" + e.id;  // new
    else if (i % 20 == 0)
      e.note = "改过的备注";  // conflicting
  }
  f.bytes = backup_payload_write(build_backup_payload(incoming, 1));
  return f;
}
Fixture make_fixture(int n) { return make_fixture(n, n); }

void run_preview(benchmark::State& state, const Fixture& f) {
  Store store("/nonexistent/tide-well.json", f.local);
  PendingImport pending;
  for (auto _ : state) {
    auto p = backup_import_preview(store, pending, f.bytes);
    if (!p) state.SkipWithError("preview failed");
    benchmark::DoNotOptimize(p);
  }
}

void BM_ImportPreview(benchmark::State& state) {
  run_preview(state, make_fixture(static_cast<int>(state.range(0))));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ImportPreview)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();

// Local events × imported events.
void BM_ImportPreviewInto(benchmark::State& state) {
  run_preview(state, make_fixture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))));
}
BENCHMARK(BM_ImportPreviewInto)->Args({50000, 10000})->Unit(benchmark::kMillisecond);

// What the import commit does under the document lock for a merge: the
// conflicts found again, each taken from the backup, the merged document.
void BM_ImportMerge(benchmark::State& state) {
  const Fixture f = make_fixture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  auto incoming = validate_backup(f.bytes);
  if (!incoming) {
    state.SkipWithError("backup invalid");
    return;
  }
  for (auto _ : state) {
    const auto conflicts = find_import_conflicts(f.local.events, incoming->data.events);
    std::vector<ConflictChoice> choices;
    for (const auto& id : conflicts) choices.push_back({id, "useImport"});
    auto merged = resolve_import_conflicts(f.local, incoming->data, choices, conflicts);
    if (!merged) state.SkipWithError("merge failed");
    benchmark::DoNotOptimize(merged);
  }
}
BENCHMARK(BM_ImportMerge)->Args({10000, 10000})->Args({50000, 10000})->Unit(benchmark::kMillisecond);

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
