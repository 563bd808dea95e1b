// The host's in-memory state (never saved): HostRuntime and the small records
// it holds. Read and written only under the runtime lock.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/care_confirmation.h"
#include "core/context.h"
#include "core/receipts.h"
#include "core/reminders.h"
#include "host/shell_port.h"
#include "platform/probes.h"
#include "store/store_data.h"

namespace tide {

struct PresenceGap {
  int64_t from = 0;
  int64_t to = 0;
};

struct PresenceTracker {
  std::optional<int64_t> idleMs;
  bool idleValid = false;
  std::optional<PresenceGap> gap;
  std::optional<ActivityState> pendingState;
  int64_t pendingSince = 0;
  ActivityState state = ActivityState::unknown;
  int64_t lastProbeAt = 0;
  uint64_t probeCount = 0;
  bool asleep = false;
};

struct MomentState {
  std::optional<int64_t> lastAppSwitchAt;
  std::optional<int64_t> callStartedAt;
  std::optional<int64_t> lastLongMeetingEndAt;
  std::optional<int64_t> lastCpuGapAt;
  std::optional<int64_t> momentWaitSince;
  std::deque<int64_t> microPauseTimes;
  std::deque<int64_t> appSwitchTimes;
  std::string timingCue = "steady";
  std::string restHint = "stretch";
  int64_t unbrokenMs = 0;
  int64_t activeSinceAwayMs = 0;
  int64_t callAudioMs = 0;
  int64_t sliceMs = 0;
  float visualLoad = 0.0f;
  float cognitiveLoad = 0.0f;
  float bodyLoad = 0.0f;
  float windowOpenness = 0.0f;
  float rhythmDrift = 0.0f;
  bool inMicroPause = false;
  bool inCpuGap = false;
};

MomentState default_moment_state();

enum class AppCategory : uint8_t { create = 0, read = 1, comm = 2, media = 3, other = 4 };

struct ContextSample {
  uint8_t displayCount = 0;
  AppCategory appCategory = AppCategory::other;
  TriState onBattery = TriState::unknown;
  TriState builtinOnly = TriState::unknown;
  TriState dark = TriState::unknown;
  bool micInUse = false;
  bool camInUse = false;
  bool audioOutInUse = false;
  bool lowPower = false;
  bool cpuBusy = false;
};

struct CareRewards {
  int64_t energy = 0;
  int64_t xp = 0;
  int64_t bond = 0;
};

struct CareCharge {
  std::string eventId;
  std::vector<CareType> types;
  int64_t at = 0;
  CareRewards rewards;
  uint32_t from = 0;
  uint32_t to = 0;
  int64_t delta = 0;
  bool granted = false;
};

struct Celebration {
  std::string eventId;
  int64_t at = 0;
};

struct PendingRoute {
  std::string page;
  std::optional<std::string> param;
};

enum class PreviewAction : uint8_t { water = 0, gaze = 1, movement = 2 };

struct CloudPreview {
  std::string id;
  PreviewAction action = PreviewAction::water;
  CloudPosition position = CloudPosition::bottomRight;
};

struct BackupInfo {
  bool writable = false;
  uint32_t schema = 3;
  std::optional<int64_t> lastBackupAt;
  // While saving fails: "保存失败，未写入：…", which the shown window and the
  // tray's tooltip carry until a save works again.
  std::optional<std::string> saveFailure;
  // What the storage caption says: "ok", "full" (no space left) or
  // "unwritable" (the folder takes no file).
  std::string storage = "ok";
};

// The validated backup that the import preview keeps for the commit (its
// shape belongs to the backup work).
struct PreparedImport;

struct HostRuntime {
  PresenceTracker presence;
  MomentState moment = default_moment_state();
  bool mobile = false;
  bool afterSunset = false;
  BackupInfo backup;
  std::shared_ptr<PreparedImport> pendingImport;
  std::optional<UndoState> undo;
  std::string cloudPlacementKey;
  TrayCache trayCache;
  std::deque<std::string> recentOperationIds;  // at most 64, oldest first
  std::optional<CareCharge> charge;
  std::optional<Celebration> celebration;
  std::optional<CarePrompt> prompt;
  std::optional<std::string> cloudKey;
  std::optional<std::string> cloudGuideId;
  std::optional<CloudPreview> cloudPreview;
  std::optional<std::string> dismissedAwayEventId;
  std::optional<std::string> trayFeedback;
  int64_t trayFeedbackUntil = 0;
  std::optional<DailyReceipt> receipt;
  std::optional<WeeklyReceipt> weeklyReceipt;
  std::optional<std::string> receiptTripId;
  bool receiptQueued = false;
  std::optional<PendingRoute> pendingRoute;
  std::optional<int32_t> previousAppPid;
  uint64_t snapshotCount = 0;
  int64_t cloudHoldUntil = 0;
  int64_t lastTickAt = 0;
  uint64_t tickCount = 0;
  uint64_t idCounter = 0;
  int64_t promptGraceUntil = 0;
  int64_t proactiveNotBefore = 0;
  int64_t memoryRefreshTriedAt = 0;
  bool cloudShown = false;
  bool receiptShowing = false;
  // The frame the shown receipt strip was last put at: the emission puts it again when the
  // displays or the font scale give another (a monitor unplugged, a panel grown).
  std::optional<Rect> receiptFrame;
  bool restActive = false;
  // The notification service's last answer (notification_state); the snapshot shows it.
  std::string notifications = "granted";
  CloudPosition cloudCorner = CloudPosition::bottomRight;
  // Tick state.
  ContextSample contextSample;
  uint64_t frontAppHash = 0;
  uint64_t lastKnownAppHash = 0;
  uint64_t cpuPrevTotal = 0;
  uint64_t cpuPrevIdle = 0;
  std::string displaySignature;
  bool dailyCheckArmed = true;
  bool catchUpDone = false;
  bool fullscreen = false;
  // The meters' drain and the time counters that go with it, not yet saved:
  // written at most every kCounterSaveMs, when the user stops being active,
  // and at quit.
  bool countersPending = false;
  int64_t countersSavedAt = 0;
};

inline constexpr int64_t kCounterSaveMs = 300'000;

// Start values of a new host at `now` (grace 180 s, proactive 10 s).
HostRuntime new_host_runtime(int64_t now, bool writable, uint32_t schema, std::optional<int64_t> lastBackupAt);

// Appends an operation id; keeps the newest 64.
void remember_recent_operation(HostRuntime& rt, std::string id);

// Raises a hold-back time to now + ms; never moves it earlier.
inline void raise_time(int64_t& field, int64_t now, int64_t ms) { field = std::max(field, now + ms); }

}  // namespace tide
