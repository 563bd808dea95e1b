#pragma once
// When the otter reminds the user: low and due crossings, the prompt gates,
// the notification text, how answers to prompts are learned from, and what
// happens after a gap or on a new logical day.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/care.h"
#include "core/notifier.h"
#include "store/store_data.h"

namespace tide {

struct CarePrompt {
  std::string id;
  std::vector<std::string> kinds;  // "low" and/or "due"
  std::vector<CareType> types;
  CareType recommended = CareType::water;
  int64_t at = 0;
  std::optional<std::string> message;
  std::optional<std::string> timingCue;
  std::optional<std::string> restHint;
  friend bool operator==(const CarePrompt&, const CarePrompt&) = default;
};

inline constexpr int64_t kPromptSpacingMs = 900'000;
inline constexpr std::size_t kMaxPromptOutcomes = 120;
inline constexpr std::size_t kMaxSegments = 600;
inline constexpr std::string_view kNotificationTitle = "TideMark";

struct DuePromptResult {
  CareItems items;
  RuntimeState runtime;
  std::optional<CarePrompt> prompt;
};

// items_before: the care items before this tick's drain; care_after: the
// care state after it. Works on copies; the caller stores the result.
DuePromptResult choose_due_prompt(const CareItems& items_before, const CareState& care_after,
                                  const RuntimeState& runtime, int64_t now_ms, bool prompting_allowed,
                                  bool guide_running, bool hold_back);

// Whether a sorts before b: the earlier lastConfirmedAt (else startedAt).
bool prompt_kind_before(const CareItems& items, CareType a, CareType b);

// Short names joined by "、": water "喝水", eyes "远眺", movement "活动".
std::string_view care_short_name(CareType t);

// The body of the prompt's system notification.
std::string due_prompt_notification_body(const CarePrompt& prompt);

// Shows the prompt as a system notification when enabled; a refusal by the
// desktop is ignored.
void notify_due_prompt(bool enabled, Notifier& notifier, const CarePrompt& prompt);

// Learns from the answer to a pending prompt ("confirmed", "snoozed",
// "muted" or "dismissed").
void record_prompt_outcome(StoreData& doc, const std::optional<CarePrompt>& pending, std::string_view action,
                           int64_t now_ms, bool mobile, bool after_sunset);

struct RolloverResult {
  bool changed = false;
  bool refilled = false;
  bool dayChanged = false;
};

// prev_ms: the previous probe time (from the tick), or none at start-up,
// where the document's own times stand in. gap_state: the state of a gap
// segment ("sleeping" from the tick, "unknown" at start-up, which also
// resets the activity).
RolloverResult handle_gap_and_rollover(StoreData& doc, int64_t now_ms, std::optional<int64_t> prev_ms,
                                       ActivityState gap_state);

}  // namespace tide
