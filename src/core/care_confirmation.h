// Recording a confirmed care record in the document: a new record, or a
// revision of an existing one, with its meters refilled, its rewards, the
// pet's line and what undo needs. Pure: it changes only the document and
// reads no clock.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/reminders.h"
#include "core/rewards.h"
#include "store/store_data.h"

namespace tide {

// A confirmation within this long of its start is live (charge and celebration).
inline constexpr int64_t kLiveCareMs = 300'000;

// What undoing the last confirmation puts back.
struct UndoState {
  std::optional<CareEvent> before;
  std::optional<AwaySession> awayBefore;
  std::string eventId;
  std::vector<CareType> types;
  std::string label;
  int64_t at = 0;
  uint32_t from = 0;
  uint32_t to = 0;
  std::optional<CarePrompt> promptBefore;
  std::optional<GuideSession> guideBefore;
};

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

// The record with this id, or null.
CareEvent* find_care_event(StoreData& doc, std::string_view id);
// The pet's line for a care record ("care_{eventId}"), replacing an earlier one.
void push_care_line(StoreData& doc, const std::string& eventId, int64_t at, const std::vector<CareType>& types);

// The record step of a confirmation at `now`.
std::expected<CareConfirmOutcome, std::string> apply_care_confirmation(
    StoreData& doc, const std::vector<CareType>& types, std::string_view confirmation, int64_t now,
    const CareConfirmRequest& request, const std::string& generatedId, const std::optional<CarePrompt>& promptBefore,
    const std::optional<GuideSession>& guideBefore, const std::optional<AwaySession>& awayBefore,
    LedgerTally* tally = nullptr);

}  // namespace tide
