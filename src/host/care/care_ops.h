// Confirming, back-filling, revising, undoing and deleting care records: the
// host operations behind the diary commands, the tray's water item and guide
// completion.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/emit.h"
#include "host/host.h"

namespace tide {

inline constexpr int64_t kUndoWindowMs = 120'000;
inline constexpr int64_t kLiveCareMs = 300'000;

struct CareConfirmRequest {
  std::optional<int64_t> startTime;
  std::optional<int64_t> endTime;
  std::optional<int64_t> durationMs;
  std::optional<std::string> eventId;
  std::optional<std::string> existingEventId;
  std::optional<std::string> note;
  std::optional<std::string> operationId;
  std::optional<std::string> confirmation;
  std::optional<uint32_t> amountMl;
  std::optional<std::string> sessionId;
  bool backfill = false;
};

struct CareConfirmOutcome {
  UndoState undo;
  std::string eventId;
  std::vector<CareType> types;
  int64_t rewardEnergy = 0;
  int64_t rewardXp = 0;
  int64_t rewardBond = 0;
  uint32_t percentBefore = 0;
  uint32_t percentAfter = 0;
  bool allFullBefore = false;
  bool allFullAfter = false;
  bool granted = false;
  bool live = false;
};

// One type once, in first-seen order: a repeated type must not earn twice.
std::vector<CareType> unique_care_types(const std::vector<CareType>& types);
// "已记录喝水、远眺", or "已记录离开" for no type.
std::string care_undo_label(const std::vector<CareType>& types);
// The care block's percent as the page shows it (100 only when full).
uint32_t care_display_percent(const CareState& care);

// The record step of a confirmation: changes only `doc`, reads no clock.
std::expected<CareConfirmOutcome, std::string> apply_care_confirmation(
    StoreData& doc, const std::vector<CareType>& types, std::string_view confirmation, int64_t now,
    const CareConfirmRequest& request, const std::string& generatedId, const std::optional<CarePrompt>& promptBefore,
    const std::optional<GuideSession>& guideBefore, const std::optional<AwaySession>& awayBefore);

OpResult confirm_care_apply(Host& host, std::vector<CareType> types, CareConfirmRequest request);

struct BackfillRequest {
  std::optional<std::string> eventId;
  std::vector<CareType> types;
  int64_t startTime = 0;
  int64_t endTime = 0;
  std::optional<uint32_t> amountMl;
  std::optional<std::string> note;
  std::optional<std::string> operationId;
};
OpResult create_backfill_apply(Host& host, BackfillRequest request);

struct ReviseRequest {
  std::string id;
  std::vector<CareType> types;
  int64_t startTime = 0;
  int64_t endTime = 0;
  std::optional<std::string> note;
  std::optional<uint32_t> amountMl;
};
OpResult revise_event_apply(Host& host, ReviseRequest request);

OpResult undo_last_apply(Host& host, const std::optional<std::string>& eventId);
OpResult delete_event_apply(Host& host, const std::string& id);
std::optional<PendingRoute> take_pending_route(Host& host);

// Ledger repair of a corrected record (rewards follow the new types).
void repair_event_rewards(StoreData& doc, const CareEvent& event, int64_t now);

// Clears cloudGuideId when the stored guide is gone or is another one, so a
// stale id never keeps the cloud waiting for a guide that will not come.
void forget_stale_cloud_guide(Host& host);

}  // namespace tide
