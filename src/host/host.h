// The Host: the one object behind every command, the tray, the window events
// and the tick. It owns the document (through the Store, document lock) and
// the runtime state (runtime lock). Lock order: runtime before document;
// neither is held across a wait on the main thread or outside I/O.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/heap_release.h"
#include "host/quit_deadline.h"
#include "host/runtime.h"
#include "host/snapshot/snapshot.h"
#include "host/shell_port.h"
#include "platform/clock.h"
#include "store/store.h"
#include "store/user_writes.h"
#include "telemetry/telemetry.h"
#include "travel/endpoints.h"

namespace tide {

class TaskPool;
class GeoServices;
class ChildGroups;
struct UpdaterState;
class AiBackends;

inline constexpr std::string_view kAppVersion = "1.0.1";
inline constexpr int64_t kGraceRaiseMs = 60'000;
// Sent to every page when saving starts failing ({"failure": "保存失败，未写入：…"})
// or works again ({"failure": null}).
inline constexpr std::string_view kSaveStateEvent = "tide://save-state";

class Host {
 public:
  struct Parts {
    std::shared_ptr<Store> store;
    ShellPort* shell = nullptr;
    std::shared_ptr<const Clock> clock;
    std::shared_ptr<Telemetry> telemetry;
    TaskPool* pool = nullptr;  // background tasks; may be null in tests (run inline)
    Probes* probes = nullptr;  // the desktop's presence and context signals (the tick)
    // Where the place and weather services live (none: every one unreachable).
    std::optional<GeoEndpoints> geoEndpoints;
    std::shared_ptr<UpdaterState> updater;  // the update check and download (none in some tests)
    std::shared_ptr<ChildGroups> children;  // live agent and npm children (a new set when null)
    std::shared_ptr<AiBackends> ai;         // the AI backends (default_ai_backends() when null)
    // The windows whose pages show none of the record lists: they are sent
    // them empty (megabytes with a year of records, parsed for nothing).
    std::vector<std::string> pagesWithoutRecords;
    // The quit's one deadline, shared with the program's quit watch (a new one when null).
    std::shared_ptr<QuitDeadline> quit;
  };

  // Wires the store's save listener: a background save that fails (or works
  // again) shows in the snapshot's storage status, an event and, with no
  // window shown, a notification.
  Host(Parts parts, HostRuntime runtime);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  Store& store() { return *store_; }
  const std::shared_ptr<Store>& store_ptr() { return store_; }
  ShellPort& shell() { return *shell_; }
  const Clock& clock() const { return *clock_; }
  Probes* probes() { return probes_; }
  Telemetry& telemetry() { return *telemetry_; }
  const std::shared_ptr<Telemetry>& telemetry_ptr() { return telemetry_; }
  int64_t now() const { return clock_->now_ms(); }
  // The place and weather services (blocking: outside-service threads only).
  GeoServices& geo() { return *geo_; }
  // Runs a job in the background (the pool, or inline without one).
  void spawn(std::function<void()> job);
  // Runs a job that waits on an outside service on the pool's threads kept
  // for such work (inline without a pool); the harness's drain covers both.
  void spawn_outside(std::function<void()> job);
  // Set when the program quits: outside-service requests end within about
  // 100 ms and their callers store nothing.
  const std::atomic<bool>& outside_stop() const { return outsideStop_; }
  void stop_outside_work() { outsideStop_.store(true); }
  // A save before leaving was still unfinished at its bound (save_before_exit).
  std::atomic<bool>& exit_save_left() { return exitSaveLeft_; }
  // Every quit path waits until this deadline at most; the first to ask sets it.
  QuitDeadline& quit_deadline() { return *quit_; }
  // The user's own files being written (a backup export): the quit waits for them too.
  UserWrites& user_writes() { return userWrites_; }
  const AiBackends& ai_backends() const { return *ai_; }

  UpdaterState* updater() { return updater_.get(); }
  const std::shared_ptr<UpdaterState>& updater_ptr() { return updater_; }
  // The process groups of the agent and npm children that run now; quitting kills them.
  ChildGroups& children() { return *children_; }
  const std::shared_ptr<ChildGroups>& children_ptr() { return children_; }

  std::unique_lock<std::mutex> lock_runtime() { return std::unique_lock(runtimeMutex_); }
  // The document under the document lock for as long as the result lives.
  Store::Locked lock_store() { return store_->lock(); }
  // Only with the runtime lock held.
  HostRuntime& rt() { return runtime_; }

  // Whether the window's page is sent the record lists.
  bool page_carries_records(std::string_view label) const {
    return std::find(pagesWithoutRecords_.begin(), pagesWithoutRecords_.end(), label) == pagesWithoutRecords_.end();
  }

  // The snapshot's written form, reused block by block; only under the runtime lock.
  SnapshotText snapshotText;
  // The ledger's sums between builds; only under the runtime lock.
  LedgerTally ledgerTally;
  // What the care records hold, between builds and ticks; only under the runtime lock.
  CareHistory careHistory;
  // The user's city as the snapshot last looked it up; only under the runtime lock.
  CityNameMemo cityNameMemo;
  // The commands running now whose page named the snapshot it holds, by the
  // thread that runs each: their emissions write what changed since that
  // snapshot instead of the whole text. Only under the runtime lock.
  std::map<std::thread::id, ReplyBase> replyBases;
  // What each shown window's page was last sent, by label; only under the runtime lock.
  std::map<std::string, PageHeld, std::less<>> pagesHeld;

  // Large transient work, whose freed pages the tick thread hands back.
  HeapRelease heapRelease;

  // Shared with the AI memory refresh and the agent installer (later work).
  std::atomic<bool> memoryRefreshBusy{false};
  std::mutex agentInstallMutex;
  std::shared_ptr<std::atomic<bool>> agentInstallCancel;  // present while an installation runs

 private:
  void on_save_state(const std::optional<SaveFailure>& failure);

  std::shared_ptr<Store> store_;
  ShellPort* shell_;
  std::shared_ptr<const Clock> clock_;
  std::shared_ptr<Telemetry> telemetry_;
  TaskPool* pool_;
  Probes* probes_;
  std::shared_ptr<GeoServices> geo_;
  std::shared_ptr<UpdaterState> updater_;
  std::shared_ptr<ChildGroups> children_;
  std::shared_ptr<AiBackends> ai_;
  std::vector<std::string> pagesWithoutRecords_;
  std::shared_ptr<QuitDeadline> quit_;
  std::atomic<bool> outsideStop_{false};
  std::atomic<bool> exitSaveLeft_{false};
  UserWrites userWrites_;
  std::mutex runtimeMutex_;
  HostRuntime runtime_;
};

// The copy-change-or-roll-back protocol (mutate) under the document lock;
// the save follows in the background.
std::expected<void, std::string> mutate_document(Host& host, const std::function<void(StoreData&)>& change);

// What the save before leaving came to.
struct ExitSave {
  // The save was still inside the file system at the bound: the program
  // leaves without waiting for it. Its rename is atomic: the data file is
  // either the old one or the new one, never half of each.
  bool unfinished = false;
  std::optional<std::string> sentence;  // what the user is told; none when saved
  // The user's own files (a backup export) still being written at the
  // bound, called off: what the user is told of each.
  std::vector<std::string> calledOff;
};

// Saves what is unsaved and lets the user's own writes in flight finish,
// waiting until `deadline` at most; those still unfinished then are called
// off (their temporary files removed). Tells nobody. A save left unfinished
// before answers so at once.
// `counters` (the tick's pending counters marked, mark_pending_counters)
// runs once what was unsaved is on disk. A save still moving at the deadline
// moves it on (QuitDeadline::extend_to).
ExitSave wait_exit_save(Host& host, std::chrono::steady_clock::time_point deadline,
                        const std::function<void()>& counters = {});
// What is said of a save still unfinished at the bound.
ExitSave unfinished_exit_save();
// Says a failed or unfinished save, and each write called off, on standard
// error (without waiting: nobody may be reading it) and in a desktop
// notification; an unfinished save only once (another path, or the quit
// watch, may have said it).
void tell_exit_save(Host& host, const ExitSave& outcome);

// Both, until the quit's deadline (set now when no quit was asked yet);
// false when the save was left unfinished. The quit paths call it (quit_app,
// the tray, a lost display); the application's own quit waits and tells on
// its own to bound the tick's end as well.
bool save_before_exit(Host& host, const std::function<void()>& counters = {});

// Reads settings.access.fontScale under the document lock.
uint32_t read_font_scale(Host& host);

// Creates the data file's folder and writes/removes ".tide-well-write-probe".
bool write_probe(const std::filesystem::path& dataFile);

// Telemetry with the flush rule (flush at 5 or more queued).
void track(Host& host, std::string_view name, std::string_view category, const nlohmann::json& props, int64_t now);

}  // namespace tide
