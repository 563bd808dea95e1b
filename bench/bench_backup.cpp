// Import preview of a 10,000-event backup against a 10,000-event document
// (half the ids shared, a tenth of those changed), and backup validation;
// the preview and the merge of a 10,000-event backup into a 50,000-event
// document, which should cost about the same; and the whole commit of that
// merge on a real host and data folder, with how long a snapshot (and a tap)
// asked meanwhile waits.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "host/care/care_ops.h"
#include "host/emit.h"
#include "host/settings/import_commit.h"
#include "host/settings/import_merge.h"
#include "host/setup.h"
#include "store/backup_import.h"
#include "synthetic_document.h"
#include "testing/fake_clock.h"
#include "testing/fake_probes.h"
#include "testing/fake_shell.h"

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

double ms_between(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// The commit of the merge above (every conflict taken from the backup), from
// the ask until its answer and its save: the host on a data folder holding
// the document, a snapshot asked every 100 ms meanwhile (its longest wait),
// and with range(2) a tap 300 ms in (its wait; the records change under the
// commit).
void BM_ImportCommit(benchmark::State& state) {
  const Fixture f = make_fixture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const bool tap = state.range(2) != 0;
  const auto dir = std::filesystem::temp_directory_path() / ("tide-bench-commit-" + std::to_string(::getpid()));
  double snapshotWait = 0, tapWait = 0, answered = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    {
      Store seed(dir / "tide-well.json", f.local);
      auto locked = seed.lock();
      (void)store_save(seed, *locked);
    }
    FakeShell shell;
    FakeProbes probes;
    HostSetup setup;
    setup.dataDir = dir;
    setup.shell = &shell;
    setup.clock = std::make_shared<FakeClock>(1'700'000'000'000 + 400LL * 86'400'000, 0);
    setup.probes = &probes;
    auto host = setup_host(setup);
    auto incoming = validate_backup(f.bytes);
    if (!incoming) {
      state.SkipWithError("backup invalid");
      break;
    }
    state.ResumeTiming();

    const auto t0 = std::chrono::steady_clock::now();
    std::atomic<bool> done{false};
    std::thread commit([&] {
      auto r = import_commit_apply(*host, std::move(*incoming), "merge", std::string("useImport"), {});
      if (!r) state.SkipWithError("commit failed");
      answered = std::max(answered, ms_between(t0, std::chrono::steady_clock::now()));
      (void)host->store().wait_saved();
      done = true;
    });
    // The tap on a thread of its own, as the page's lane sends it.
    std::thread tapper([&] {
      if (!tap) return;
      std::this_thread::sleep_until(t0 + std::chrono::milliseconds(300));
      const auto asked = std::chrono::steady_clock::now();
      (void)confirm_care_apply(*host, {CareType::water}, CareConfirmRequest{});
      tapWait = std::max(tapWait, ms_between(asked, std::chrono::steady_clock::now()));
    });
    while (!done) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (done) break;
      const auto asked = std::chrono::steady_clock::now();
      auto snap = host_snapshot(*host);
      benchmark::DoNotOptimize(snap.json.data());
      snapshotWait = std::max(snapshotWait, ms_between(asked, std::chrono::steady_clock::now()));
    }
    tapper.join();
    commit.join();
    state.PauseTiming();
    host.reset();
    std::filesystem::remove_all(dir);
    state.ResumeTiming();
  }
  state.counters["answered_ms"] = answered;
  state.counters["snapshot_wait_ms"] = snapshotWait;
  if (tap) state.counters["tap_wait_ms"] = tapWait;
}
BENCHMARK(BM_ImportCommit)
    ->Args({50000, 10000, 0})
    ->Args({50000, 10000, 1})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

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
