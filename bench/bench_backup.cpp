// Import preview of a 10,000-event backup against a 10,000-event document
// (half the ids shared, a tenth of those changed), and backup validation;
// the preview and the merge of a 10,000-event backup into a 50,000-event
// document, which should cost about the same; and the whole commit of that
// merge (and of a replace) on a real host and data folder, answered once its
// result is saved, with how long a snapshot (and a tap) asked meanwhile
// waits, beside a tap's wait during an ordinary save.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

#include "host/care/care_ops.h"
#include "host/emit.h"
#include "host/heap_release.h"
#include "host/settings/settings_ops.h"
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

// The program's allocator, as it runs: its two thresholds fixed before any
// other thread starts, and the freed pages handed back by the tick between
// one piece of work and the next (before each timed step below). Left at the
// C library's own, the thresholds rise after the first large block is freed
// and every iteration after the first reuses the memory the one before it
// kept: a warm heap the program never has.
const bool kProgramHeap = [] {
  keep_freed_heap_returnable();
  return true;
}();
void as_after_a_tick() { release_freed_heap(); }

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

// A host on a fresh data folder that holds `doc`, saved, with the fake shell,
// probes and clock; the folder goes with it.
struct BenchHost {
  explicit BenchHost(const StoreData& doc)
      : dir(std::filesystem::temp_directory_path() / ("tide-bench-backup-" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    {
      Store seed(dir / "tide-well.json", doc);
      auto locked = seed.lock();
      (void)store_save(seed, *locked);
    }
    HostSetup setup;
    setup.dataDir = dir;
    setup.shell = &shell;
    setup.clock = std::make_shared<FakeClock>(1'700'000'000'000 + 400LL * 86'400'000, 0);
    setup.probes = &probes;
    host = setup_host(setup);
    // The page's first snapshot, as the program shows one long before an import.
    (void)host_snapshot(*host);
    (void)host->store().wait_saved();
  }
  ~BenchHost() {
    host.reset();
    std::filesystem::remove_all(dir);
  }
  std::filesystem::path dir;
  FakeShell shell;
  FakeProbes probes;
  std::shared_ptr<Host> host;
};

// Taps every `every` from `first` on a thread of their own (as the page's
// lane sends them) until stopped: the longest any of them waited for its
// answer.
class Tapper {
 public:
  Tapper(Host& host, std::chrono::milliseconds every, std::chrono::steady_clock::time_point first)
      : thread_([this, &host, every, first] {
          std::this_thread::sleep_until(first);
          while (!stop_) {
            const auto asked = std::chrono::steady_clock::now();
            (void)confirm_care_apply(host, {CareType::water}, CareConfirmRequest{});
            longest_ = std::max(longest_, ms_between(asked, std::chrono::steady_clock::now()));
            ++taps_;
            std::this_thread::sleep_until(asked + every);
          }
        }) {}
  double stop() {
    stop_ = true;
    thread_.join();
    return longest_;
  }
  int taps() const { return taps_; }

 private:
  std::atomic<bool> stop_{false};
  double longest_ = 0;
  int taps_ = 0;
  std::thread thread_;
};

// Where a tapper's first tap lands beside the work it waits on, the same for
// the commit and for the ordinary save so that their waits compare: just
// before the work starts (its own answer in flight, the work's copy waits
// for it), just after (on the work's copy of the document under the lock),
// and well into that copy. An iteration takes the next; the work starts
// kTapLead after the tapper is made.
constexpr std::chrono::milliseconds kTapLead{50};
constexpr std::chrono::milliseconds kFirstTapAt[] = {std::chrono::milliseconds(-50), std::chrono::milliseconds(5),
                                                      std::chrono::milliseconds(100)};
std::chrono::milliseconds first_tap_at(int iteration) {
  return kFirstTapAt[static_cast<std::size_t>(iteration) % std::size(kFirstTapAt)];
}

// The commit of the merge above (every conflict taken from the backup; with
// range(3) a replace), from the ask until its answer, which comes once its
// result is saved: the host on a data folder holding the document, a
// snapshot asked every 100 ms meanwhile (its longest wait), and with
// range(2) a tap every 500 ms (the longest wait; the records change under
// the commit), the first at the iteration's place beside the commit's start
// (first_tap_at). Beside it, in the same iteration: the preview of the backup
// and an ordinary save of the document the commit made, and the largest and
// the smallest ratio of the answer to three previews and that save (a
// loaded machine moves them apart).
void BM_ImportCommit(benchmark::State& state) {
  const Fixture f = make_fixture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const bool tap = state.range(2) != 0;
  const std::string mode = state.range(3) != 0 ? "replace" : "merge";
  double snapshotWait = 0, tapWait = 0, answered = 0, saveMs = 0, previewMs = 0, toBound = 0, toBoundBest = 1e9;
  int taps = 0;
  int iteration = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto bench = std::make_unique<BenchHost>(f.local);
    Host& host = *bench->host;
    auto incoming = validate_backup(f.bytes);
    if (!incoming) {
      state.SkipWithError("backup invalid");
      break;
    }

    // The bound it is held to, measured beside it: three previews of the
    // backup and a save of the document the commit makes.
    double preview = 0;
    {
      Store store("/nonexistent/tide-well.json", f.local);
      PendingImport pending;
      const auto p0 = std::chrono::steady_clock::now();
      if (!backup_import_preview(store, pending, f.bytes)) state.SkipWithError("preview failed");
      preview = ms_between(p0, std::chrono::steady_clock::now());
      previewMs = std::max(previewMs, preview);
    }
    as_after_a_tick();
    state.ResumeTiming();

    std::optional<Tapper> tapper;
    if (tap) {
      const auto start = std::chrono::steady_clock::now() + kTapLead;
      tapper.emplace(host, std::chrono::milliseconds(500), start + first_tap_at(iteration++));
      std::this_thread::sleep_until(start);
    }
    const auto t0 = std::chrono::steady_clock::now();
    double answeredNow = 0;
    std::atomic<bool> done{false};
    std::thread commit([&] {
      auto r = import_commit_apply(host, std::move(*incoming), mode, std::string("useImport"), {});
      if (!r) state.SkipWithError("commit failed");
      answeredNow = ms_between(t0, std::chrono::steady_clock::now());
      answered = std::max(answered, answeredNow);
      done = true;
    });
    while (!done) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (done) break;
      const auto asked = std::chrono::steady_clock::now();
      auto snap = host_snapshot(host);
      benchmark::DoNotOptimize(snap.json.data());
      snapshotWait = std::max(snapshotWait, ms_between(asked, std::chrono::steady_clock::now()));
    }
    commit.join();
    if (tapper) {
      tapWait = std::max(tapWait, tapper->stop());
      taps += tapper->taps();
    }
    (void)host.store().wait_saved();
    state.PauseTiming();
    as_after_a_tick();
    host.store().changed();
    (void)host.store().flush();
    const double save = host.store().save_stats().lastSaveMs;
    saveMs = std::max(saveMs, save);
    toBound = std::max(toBound, answeredNow / (3 * preview + save));
    toBoundBest = std::min(toBoundBest, answeredNow / (3 * preview + save));
    bench.reset();
    state.ResumeTiming();
  }
  state.counters["answered_ms"] = answered;
  state.counters["preview_ms"] = previewMs;
  state.counters["save_ms"] = saveMs;
  state.counters["answered_to_bound"] = toBound;
  state.counters["answered_to_bound_best"] = toBoundBest;
  state.counters["snapshot_wait_ms"] = snapshotWait;
  if (tap) {
    state.counters["tap_wait_ms"] = tapWait;
    state.counters["taps"] = taps;
  }
}
BENCHMARK(BM_ImportCommit)
    ->ArgNames({"local", "backup", "tap", "replace"})
    ->Args({50000, 10000, 0, 0})
    ->Args({50000, 10000, 1, 0})
    ->Args({50000, 10000, 1, 1})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// For comparison, an ordinary save of the document the merge above makes
// (60,000 events) with a tap every 500 ms meanwhile, the first placed beside
// the save's start as beside the commit's: the writer's save of a change
// (range(0) 0), and a setting's, which answers after its save (1).
void BM_TapDuringSave(benchmark::State& state) {
  const bool setting = state.range(0) != 0;
  const StoreData doc = bench::synthetic_document(60000);
  double tapWait = 0, saveMs = 0;
  int taps = 0;
  int iteration = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto bench = std::make_unique<BenchHost>(doc);
    Host& host = *bench->host;
    as_after_a_tick();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now() + kTapLead;
    Tapper tapper(host, std::chrono::milliseconds(500), start + first_tap_at(iteration++));
    std::this_thread::sleep_until(start);
    const auto t0 = std::chrono::steady_clock::now();
    if (setting) {
      (void)set_nickname_apply(host, "小獭");
    } else {
      host.store().changed();
      (void)host.store().flush();
    }
    saveMs = std::max(saveMs, ms_between(t0, std::chrono::steady_clock::now()));
    tapWait = std::max(tapWait, tapper.stop());
    taps += tapper.taps();
    (void)host.store().wait_saved();
    state.PauseTiming();
    bench.reset();
    state.ResumeTiming();
  }
  state.counters["save_ms"] = saveMs;
  state.counters["tap_wait_ms"] = tapWait;
  state.counters["taps"] = taps;
}
BENCHMARK(BM_TapDuringSave)
    ->ArgNames({"setting"})
    ->Arg(0)
    ->Arg(1)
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
