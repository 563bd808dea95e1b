#include "host/host.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "ai/client.h"
#include "host/emit.h"
#include "host/task_pool.h"
#include "travel/geo_services.h"
#include "platform/child_process.h"
#include "platform/diagnostics.h"
#include "store/file_io.h"

namespace tide {

MomentState default_moment_state() { return MomentState{}; }

HostRuntime new_host_runtime(int64_t now, bool writable, uint32_t schema, std::optional<int64_t> lastBackupAt) {
  HostRuntime rt;
  rt.backup.writable = writable;
  rt.backup.schema = schema;
  rt.backup.lastBackupAt = lastBackupAt;
  if (!writable) rt.backup.storage = "unwritable";
  rt.promptGraceUntil = now + 180'000;
  rt.proactiveNotBefore = now + 10'000;
  rt.memoryRefreshTriedAt = now;
  return rt;
}

void remember_recent_operation(HostRuntime& rt, std::string id) {
  rt.recentOperationIds.push_back(std::move(id));
  while (rt.recentOperationIds.size() > 64) rt.recentOperationIds.pop_front();
}

Host::Host(Parts parts, HostRuntime runtime)
    : store_(std::move(parts.store)),
      shell_(parts.shell),
      clock_(std::move(parts.clock)),
      telemetry_(std::move(parts.telemetry)),
      pool_(parts.pool),
      probes_(parts.probes),
      geo_(std::make_shared<GeoServices>(parts.geoEndpoints.value_or(GeoEndpoints{}), net::shared_client(),
                                         &outsideStop_)),
      updater_(std::move(parts.updater)),
      children_(parts.children ? std::move(parts.children) : std::make_shared<ChildGroups>()),
      ai_(parts.ai ? std::move(parts.ai) : default_ai_backends(children_)),
      pagesWithoutRecords_(std::move(parts.pagesWithoutRecords)),
      quit_(parts.quit ? std::move(parts.quit) : std::make_shared<QuitDeadline>()),
      runtime_(std::move(runtime)) {
  store_->set_save_listener([this](const std::optional<SaveFailure>& failure) { on_save_state(failure); });
}

// The storage status follows the writer: while saving fails, the snapshot
// carries the sentence (the main window keeps it on screen, the tray's
// tooltip shows it), every page hears it as an event, and with the main
// window not shown the desktop notifies once. A save that works clears it all.
void Host::on_save_state(const std::optional<SaveFailure>& failure) {
  const std::optional<std::string> sentence =
      failure ? std::optional<std::string>(save_failed_text(failure->text)) : std::nullopt;
  {
    auto rt = lock_runtime();
    runtime_.backup.writable = !failure;
    runtime_.backup.saveFailure = sentence;
    runtime_.backup.storage =
        !failure ? "ok" : failure->trouble == StorageTrouble::full ? "full" : "unwritable";
  }
  const nlohmann::json state{{"failure", sentence ? nlohmann::json(*sentence) : nlohmann::json()}};
  (void)shell_->emit(kSaveStateEvent, state.dump(), std::nullopt);
  if (sentence) {
    // Only the main window's page shows the sentence; without it the desktop says it once.
    const auto shown = shell_->shown_windows();
    if (std::find(shown.begin(), shown.end(), "main") == shown.end())
      (void)shell_->show_notification("TideMark", *sentence);
  }
  (void)emit_snapshot(*this, {}, false);
}

Host::~Host() { store_->set_save_listener(nullptr); }

void Host::spawn(std::function<void()> job) {
  if (pool_)
    pool_->submit(std::move(job));
  else
    job();
}

void Host::spawn_outside(std::function<void()> job) {
  if (pool_)
    pool_->submit_outside(std::move(job));
  else
    job();
}

std::expected<void, std::string> mutate_document(Host& host, const std::function<void(StoreData&)>& change) {
  return mutate(host.store(), [&](StoreData& d) { change(d); });
}

namespace {

// Waits for everything changed so far to be saved. A save still moving at
// the deadline (a long history on a slow disk) is let finish: the deadline
// moves on with it, up to the larger bound. One whose bytes stop moving is
// stalled, and given up on (kSaveTimedOut).
std::expected<void, std::string> flush_while_moving(Host& host, std::chrono::steady_clock::time_point& deadline) {
  using Clock = std::chrono::steady_clock;
  Store& store = host.store();
  Store::SaveProgress seen = store.save_progress();
  Clock::time_point movedAt = Clock::now();
  for (;;) {
    const Clock::time_point now = Clock::now();
    const Store::SaveProgress progress = store.save_progress();
    if (progress != seen || progress.computing) movedAt = now;
    seen = progress;
    if (now >= deadline) {
      if (now - movedAt >= kSaveStallWindow) return std::unexpected(std::string(kSaveTimedOut));
      deadline = host.quit_deadline().extend_to(movedAt + kSaveStallWindow);
      if (now >= deadline) return std::unexpected(std::string(kSaveTimedOut));
    }
    const auto step = std::clamp(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now),
                                 std::chrono::milliseconds(10), std::chrono::milliseconds(250));
    auto saved = store.flush_within(step);
    if (saved || saved.error() != kSaveTimedOut) return saved;
  }
}

ExitSave wait_data_save(Host& host, std::chrono::steady_clock::time_point& deadline,
                        const std::function<void()>& counters) {
  // Another quit path already waited its bound for the save in flight: it
  // is still stuck, and it was said so.
  if (host.exit_save_left().load()) return {true, std::nullopt, {}};
  // Only what is unsaved is written (a failed save's changes are unsaved
  // still, and tried again): a quit with nothing new leaves the data file as
  // it is, which on years of records is seconds of writing spared. The
  // counters come after the save in flight, so that they go to the meters'
  // small file on top of it rather than into a second whole save.
  auto saved = flush_while_moving(host, deadline);
  if (saved && counters) {
    counters();
    saved = flush_while_moving(host, deadline);
  }
  if (saved) return {};
  if (saved.error() == kSaveTimedOut) {
    host.exit_save_left().store(true);
    return unfinished_exit_save();
  }
  return {false, save_failed_text(saved.error()), {}};
}

std::string export_called_off_text(const std::string& name) {
  return "备份「" + name + "」没有在退出前导出完成，未写入，请重新导出";
}

}  // namespace

ExitSave wait_exit_save(Host& host, std::chrono::steady_clock::time_point deadline,
                        const std::function<void()>& counters) {
  // The deadline moves on with a save still moving.
  ExitSave out = wait_data_save(host, deadline, counters);
  // Only the quit watch reads it: its sentence is for the data file alone.
  host.quit_deadline().note_exit_save(!out.unfinished);
  // An export the user asked for, on a slow disk, has the same bound; past
  // it nothing is left half written in the user's folder.
  for (const auto& name : host.user_writes().finish_by(deadline)) out.calledOff.push_back(export_called_off_text(name));
  return out;
}

ExitSave unfinished_exit_save() {
  // Not "未写入": the save may yet have reached the disk when the program ended.
  return {true, std::string("保存没有在限定的时间内完成，最近的修改可能没有写入"), {}};
}

void tell_exit_save(Host& host, const ExitSave& outcome) {
  for (const auto& text : outcome.calledOff) {
    say_without_waiting("[tide] " + text + "\n");
    (void)host.shell().show_notification("TideMark", text);
  }
  if (!outcome.sentence) return;
  if (outcome.unfinished && !host.quit_deadline().claim_unfinished_sentence()) return;
  say_without_waiting("[tide] 退出前" + *outcome.sentence + "\n");
  (void)host.shell().show_notification("TideMark", *outcome.sentence);
}

bool save_before_exit(Host& host, const std::function<void()>& counters) {
  const ExitSave outcome = wait_exit_save(host, host.quit_deadline().arm(), counters);
  tell_exit_save(host, outcome);
  return !outcome.unfinished;
}

uint32_t read_font_scale(Host& host) {
  auto doc = host.lock_store();
  return doc->settings.access.fontScale;
}

bool write_probe(const std::filesystem::path& dataFile) {
  std::filesystem::path dir = dataFile.parent_path();
  if (dir.empty()) dir = ".";
  std::error_code ec;
  if (!std::filesystem::exists(dir, ec)) {
    std::filesystem::create_directories(dir, ec);
    if (ec) return false;
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);  // it holds the secrets
  }
  if (!std::filesystem::is_directory(dir, ec)) return false;
  // Made afresh like every file the program writes: a FIFO or a link left
  // at the name is never opened.
  const auto probe = dir / ".tide-well-write-probe";
  const bool ok = write_fresh_file(probe, "1", Durability::unsynced).has_value();
  remove_if_regular(probe);  // a failed removal does not change the answer
  return ok;
}

void track(Host& host, std::string_view name, std::string_view category, const nlohmann::json& props, int64_t now) {
  if (host.telemetry().track_event(name, category, props, now) >= 5) host.telemetry().flush();
}

}  // namespace tide
