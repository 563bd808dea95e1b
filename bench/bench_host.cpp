// Snapshot building and serialising, and one whole mutation (copy, change,
// the writer's save), on a document with 10,000 care events; a tick and one
// command on long histories (10,000 and 100,000 events over one and ten
// years), with the background save they bring reported apart.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>

#include "commands/dispatcher.h"
#include "host/care/quiet.h"
#include "host/emit.h"
#include "testing/fake_shell.h"
#include "host/setup.h"
#include "host/tick/tick.h"
#include "core/schedule.h"
#include "platform/clock.h"
#include "testing/fake_clock.h"
#include "testing/fake_probes.h"
#include "testing/sample_records.h"
#include "store/store.h"
#include "synthetic_document.h"

namespace tide {
namespace {

constexpr int64_t kNow = 1'765'000'000'000;

StoreData big_document(int events) {
  StoreData d = default_store_data(kNow - 40LL * 86'400'000);
  d.onboardingDone = true;
  d.events.reserve(static_cast<std::size_t>(events));
  for (int i = 0; i < events; ++i) {
    d.events.push_back(sample_care_event(kNow - static_cast<int64_t>(events - i) * 240'000, i));
    if (i % 10 == 0) {
      RewardEntry r;
      r.id = d.events.back().id + ":water:energy";
      r.amount = 4;
      r.sourceEventId = d.events.back().id;
      r.createdAt = d.events.back().createdAt;
      d.ledger.push_back(std::move(r));
    }
  }
  for (int i = 0; i < 600; ++i) {
    ActivitySegment s;
    s.id = "seg_" + std::to_string(i);
    s.start = kNow - static_cast<int64_t>(600 - i) * 600'000;
    s.end = s.start + 600'000;
    s.state = i % 4 == 0 ? ActivityState::idle : ActivityState::active;
    d.segments.push_back(std::move(s));
  }
  return d;
}

struct BenchHost {
  explicit BenchHost(std::optional<StoreData> doc = big_document(10'000))
      : clock(std::make_shared<FakeClock>(kNow, 0)) {
    dir = std::filesystem::temp_directory_path() / ("tide-bench-host-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    if (doc) {
      Store seed(dir / "tide-well.json", *doc);
      auto locked = seed.lock();
      (void)store_save(seed, *locked);
    }
    HostSetup setup;
    setup.dataDir = dir;
    setup.shell = &shell;
    setup.clock = clock;
    setup.probes = &probes;
    host = setup_host(setup);
  }
  ~BenchHost() { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
  FakeShell shell;
  std::shared_ptr<FakeClock> clock;
  FakeProbes probes;
  std::shared_ptr<Host> host;
};

void BM_SnapshotBuildAndWrite_10kEvents(benchmark::State& state) {
  BenchHost b;
  for (auto _ : state) {
    auto out = host_snapshot(*b.host);
    benchmark::DoNotOptimize(out.json.data());
  }
}
BENCHMARK(BM_SnapshotBuildAndWrite_10kEvents)->Unit(benchmark::kMillisecond);

void BM_EmitSnapshot_10kEvents(benchmark::State& state) {
  BenchHost b;
  for (auto _ : state) {
    auto out = emit_snapshot(*b.host);
    benchmark::DoNotOptimize(out.json.data());
  }
}
BENCHMARK(BM_EmitSnapshot_10kEvents)->Unit(benchmark::kMillisecond);

void BM_SetPausedMutation_10kEvents(benchmark::State& state) {
  BenchHost b;
  bool paused = false;
  for (auto _ : state) {
    paused = !paused;
    auto r = mutate_document(*b.host, [&](StoreData& d) { d.runtime.paused = paused; });
    benchmark::DoNotOptimize(r);
    (void)b.host->store().wait_saved();
  }
}
BENCHMARK(BM_SetPausedMutation_10kEvents)->Unit(benchmark::kMillisecond);

void BM_SetPausedCommand_10kEvents(benchmark::State& state) {
  BenchHost b;
  bool paused = false;
  for (auto _ : state) {
    paused = !paused;
    auto r = apply_paused(*b.host, paused);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_SetPausedCommand_10kEvents)->Unit(benchmark::kMillisecond);

// One tick with the fake probes, its emission included. Every fifth tick
// also saves a changed document. "ticksWithAWindowShown" says how many of the
// ticks had a window to send the snapshot to.
void run_ticks(benchmark::State& state, std::optional<StoreData> doc) {
  BenchHost b(std::move(doc));
  double shown = 0;
  for (auto _ : state) {
    b.clock->advance(1'000);
    host_tick(*b.host);
    if (!b.shell.shown_windows().empty()) shown += 1;
  }
  state.counters["ticksWithAWindowShown"] = shown;
}

// The document of a user who has seen today's and this week's receipts and
// whose meters ask at the longest interval: the tray is all that shows for
// hours of ticks.
StoreData quiet_document(int events) {
  StoreData d = big_document(events);
  const uint8_t c = capped_cutoff(d.settings.work.dayCutoffHour);
  d.dailySummaryShownOn = logical_day_key(kNow, c);
  d.weeklySummaryShownWeek = week_start_key(kNow, c);
  for (auto& [type, setting] : d.settings.care) setting.intervalMin = 240;
  for (auto& [type, item] : d.care.items) item.intervalMin = 240;
  return d;
}

void BM_Tick_FreshDocument(benchmark::State& state) { run_ticks(state, std::nullopt); }
BENCHMARK(BM_Tick_FreshDocument)->Unit(benchmark::kMicrosecond);

// Every window hidden (the tray only): the tick builds only what the tray and
// the cloud read, and the meters' drain alone waits for its five-minute save.
void BM_Tick_10kEvents(benchmark::State& state) { run_ticks(state, quiet_document(10'000)); }
BENCHMARK(BM_Tick_10kEvents)->Unit(benchmark::kMicrosecond);

// The same with the main window shown: every tick sends it the snapshot,
// whose record lists are written once and then reused.
void BM_Tick_10kEvents_MainShown(benchmark::State& state) {
  BenchHost b;
  (void)b.shell.ensure_main_window();
  for (auto _ : state) {
    b.clock->advance(1'000);
    host_tick(*b.host);
  }
}
BENCHMARK(BM_Tick_10kEvents_MainShown)->Unit(benchmark::kMillisecond);

// The snapshot of a document whose records changed since the last one: the
// lists are written again (the worst case of a shown window).
void BM_SnapshotAfterARecordChange_10kEvents(benchmark::State& state) {
  BenchHost b;
  int64_t n = 0;
  for (auto _ : state) {
    {
      auto doc = b.host->lock_store();
      doc->events.back().createdAt = ++n;
    }
    auto out = host_snapshot(*b.host);
    benchmark::DoNotOptimize(out.json.data());
  }
}
BENCHMARK(BM_SnapshotAfterARecordChange_10kEvents)->Unit(benchmark::kMillisecond);

// The bytes one save of the document writes (the drain alone is saved at most
// every five minutes, other changes every fifth tick).
void BM_SaveSize_10kEvents(benchmark::State& state) {
  BenchHost b;
  for (auto _ : state) {
    b.host->store().mark_dirty();
    (void)b.host->store().flush();
  }
  state.counters["bytesPerSave"] = static_cast<double>(std::filesystem::file_size(b.dir / "tide-well.json"));
}
BENCHMARK(BM_SaveSize_10kEvents)->Unit(benchmark::kMillisecond)->Iterations(5);

// A home with 40 kept places and 1,000 settled trips with their receipts:
// the candidates are evaluated and every receipt is written on each build.
StoreData travelled_document() {
  StoreData d = big_document(1'000);
  bench::add_travels(d, 1'000, [](int i) { return kNow - static_cast<int64_t>(1'000 - i) * 86'400'000; });
  return d;
}

void BM_SnapshotBuildAndWrite_40Places1kTrips(benchmark::State& state) {
  BenchHost b(travelled_document());
  for (auto _ : state) {
    auto out = host_snapshot(*b.host);
    benchmark::DoNotOptimize(out.json.data());
  }
}
BENCHMARK(BM_SnapshotBuildAndWrite_40Places1kTrips)->Unit(benchmark::kMillisecond);

// ---- Long histories --------------------------------------------------------
// Arguments: {care events, years they are spread over}.
void history_sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"events", "years"});
  for (int events : {10'000, 100'000})
    for (int years : {1, 10}) b->Args({events, years});
}

// The writer's saves that one step of a benchmark asked for, waited for
// outside the timed part: their time, the part of it under the document
// lock, and their bytes.
struct SaveSamples {
  std::vector<double> ms;
  std::vector<double> lockMs;
  double bytes = 0;

  void after_step(Store& store) {
    const uint64_t before = seen;
    (void)store.wait_saved();
    const StoreSaveStats s = store.save_stats();
    seen = s.saves;
    if (s.saves == before) return;
    // Coalesced saves report the last one's figures for all.
    ms.push_back(s.lastSaveMs);
    lockMs.push_back(s.lastLockMs);
    bytes += static_cast<double>(s.lastBytes);
  }
  void start(Store& store) {
    (void)store.wait_saved();
    seen = store.save_stats().saves;
  }
  void report(benchmark::State& state, std::size_t steps) {
    state.counters["saves"] = static_cast<double>(ms.size());
    if (ms.empty()) return;
    auto pct = [](std::vector<double> v, std::size_t p) {
      std::sort(v.begin(), v.end());
      return v[std::min(v.size() - 1, v.size() * p / 100)];
    };
    state.counters["saveMsP50"] = pct(ms, 50);
    state.counters["saveMsP95"] = pct(ms, 95);
    state.counters["saveLockMsP95"] = pct(lockMs, 95);
    state.counters["savedBytesPerStep"] = bytes / static_cast<double>(steps);
  }
  uint64_t seen = 0;
};

StoreData quiet_history(int events, int years) {
  StoreData d = bench::history_document(events, years, kNow);
  const uint8_t c = capped_cutoff(d.settings.work.dayCutoffHour);
  d.dailySummaryShownOn = logical_day_key(kNow, c);
  d.weeklySummaryShownWeek = week_start_key(kNow, c);
  for (auto& [type, setting] : d.settings.care) setting.intervalMin = 240;
  for (auto& [type, item] : d.care.items) item.intervalMin = 240;
  return d;
}

double process_cpu_ms() {
  timespec ts{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The tick the program runs, as its tick thread runs it (monitor_step), with
// every window hidden and the user at the desk (the probes answer an idle
// time of 0), on the document of a user who has seen today's receipts. The
// meters' drain is saved every five minutes of ticks, on the store's writer
// or in the meters' file: "cpuUsPerTick" is the process's CPU time over all
// the ticks, those saves included (what the program costs an hour, / 3,600).
void BM_Tick_History(benchmark::State& state) {
  BenchHost b(quiet_history(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))));
  for (int i = 0; i < 5; ++i) {
    b.clock->advance(1'000);
    monitor_step(*b.host);
  }
  std::vector<double> us;
  (void)b.host->store().wait_saved();
  const uint64_t savedBefore = b.host->store().bytes_saved();
  const double cpu0 = process_cpu_ms();
  for (auto _ : state) {
    b.clock->advance(1'000);
    const auto t0 = std::chrono::steady_clock::now();
    monitor_step(*b.host);
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  (void)b.host->store().wait_saved();
  const double ticks = static_cast<double>(us.size());
  state.counters["cpuUsPerTick"] = (process_cpu_ms() - cpu0) * 1e3 / ticks;
  state.counters["windowsShown"] = static_cast<double>(b.shell.shown_windows().size());
  state.counters["savedBytesPerTick"] = static_cast<double>(b.host->store().bytes_saved() - savedBefore) / ticks;
  std::sort(us.begin(), us.end());
  state.counters["p50us"] = us[us.size() / 2];
  state.counters["p99us"] = us[us.size() * 99 / 100];
}
BENCHMARK(BM_Tick_History)->Apply(history_sizes)->Unit(benchmark::kMicrosecond);

// One change command from the dispatcher to its reply, with the main window
// shown and holding the snapshot it was sent, as a page sends it (naming the
// snapshot it holds). Kinds: 0 a water tap, 1 a diary note, 2 a goal ticked.
// Counters: the median and 95th percentile in ms, and the bytes the page is
// sent per command (its events and the reply); the save each command asks
// for is waited for between commands, untimed, and reported apart.
void BM_Command_History(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  BenchHost b(bench::history_document(static_cast<int>(state.range(1)), static_cast<int>(state.range(2)), kNow));
  (void)b.shell.ensure_main_window();
  uint64_t pageBytes = 0;
  b.shell.set_event_sink([&](std::string_view, std::optional<std::string_view> target, std::string_view payload) {
    if (!target || *target == "main") pageBytes += payload.size();
  });
  std::optional<uint64_t> held = emit_snapshot(*b.host).snapshot.version;
  pageBytes = 0;  // the page's first, whole snapshot
  CommandEnv env;
  env.host = b.host;
  env.app = &b.shell;
  std::string goalId;
  {
    auto doc = b.host->lock_store();
    goalId = doc->goals.back().id;
  }
  const std::string today = logical_day_key(kNow, 4);
  std::vector<double> ms;
  SaveSamples saves;
  saves.start(b.host->store());
  uint64_t replyBytes = 0;
  int64_t n = 0;
  for (auto _ : state) {
    b.clock->advance(90'000);
    ++n;
    Call call;
    if (kind == 0) {
      call.name = "confirm_care";
      call.payload = {{"types", {"water"}}, {"amountMl", 250u}, {"operationId", "bench_" + std::to_string(n)}};
    } else if (kind == 1) {
      call.name = "reflection_save";
      call.payload = {{"date", today}, {"text", "今天散步了 " + std::to_string(n) + " 分钟。"}, {"mood", "good"}};
    } else {
      call.name = "goal_done";
      call.payload = {{"id", goalId}, {"done", n % 2 == 1}};
    }
    if (held) call.payload["$snapshot"] = *held;
    const auto t0 = std::chrono::steady_clock::now();
    CommandReply reply = run_command(*find_command(call.name), env, call);
    const auto t1 = std::chrono::steady_clock::now();
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    if (!reply.ok) {
      state.SkipWithError(reply.json.c_str());
      break;
    }
    replyBytes += reply.json.size();
    state.PauseTiming();
    saves.after_step(b.host->store());
    state.ResumeTiming();
    // What the page holds next: the version the reply names.
    const auto at = reply.json.find("\"version\":");
    if (at != std::string::npos) held = std::stoull(reply.json.substr(at + 10, 24));
  }
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  state.counters["p50ms"] = ms[ms.size() / 2];
  state.counters["p95ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
  state.counters["eventBytesPerCmd"] = static_cast<double>(pageBytes) / static_cast<double>(ms.size());
  state.counters["replyBytesPerCmd"] = static_cast<double>(replyBytes) / static_cast<double>(ms.size());
  saves.report(state, ms.size());
}
BENCHMARK(BM_Command_History)
    ->ArgNames({"kind", "events", "years"})
    ->ArgsProduct({{0, 1, 2}, {10'000, 100'000}, {1, 10}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50);

}  // namespace
}  // namespace tide
