#pragma once
// Care meters and the care status block: how full each care type's meter is,
// which type is most due, and why prompts are held at a moment.

#include <array>
#include <map>
#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "store/store_data.h"

namespace tide {

using CareItems = std::map<CareType, CareItemState>;
using CareSettings = std::map<CareType, CareItemSetting>;

// Meter thresholds of the reminders.
inline constexpr double kMeterLow = 20.0;
inline constexpr double kMeterDue = 0.0;

enum class CareMode : uint8_t { normal, allOff, paused, unknown, away, outside, meeting, muted, snoozed, guide };
std::string_view care_mode_name(CareMode m);
std::string_view care_mode_label(CareMode m);

// Exactly "water", "eyes" or "movement".
std::optional<CareType> parse_care_type(std::string_view text);

// 0..100 from elapsedMs and intervalMin; 100 for a type without an item.
double care_meter_percent(const CareItems& items, CareType type);
double care_meter_percent_of(uint32_t interval_min, int64_t elapsed_ms);

std::vector<CareType> enabled_care_types(const CareState& care);
bool all_enabled_care_full(const CareState& care);
double average_care_percent(const CareState& care);
std::optional<CareType> most_due_care_type(const CareState& care);

CareMode care_prompt_block_reason(const RuntimeState& runtime, const Settings& settings, int64_t now_ms,
                                  std::size_t enabled_count, bool guide_running);

struct CareStatusItem {
  bool enabled = false;
  double percent = 100.0;
  uint32_t intervalMin = 60;
  std::optional<int64_t> lastConfirmedAt;
  int64_t elapsedMs = 0;
  bool recorded = false;
};

struct CareStatus {
  std::array<CareStatusItem, 3> items;  // water, eyes, movement
  double aggregate = 0.0;
  uint32_t displayPercent = 0;
  uint32_t enabledCount = 0;
  bool counting = false;
  CareMode mode = CareMode::normal;
  std::string_view modeLabel;
  std::optional<CareType> recommendation;
  std::vector<CareType> dueTypes;
  bool firstRecord = false;
  bool isFull = false;
  std::optional<int64_t> lastCountedAt;
};

CareStatus build_care_status(const CareState& care, const RuntimeState& runtime, const Settings& settings,
                             int64_t now_ms, const std::set<CareType>& recorded, bool first_record, bool guide_running);

// The meters run now: not paused, active, and in work time.
bool care_counting(const RuntimeState& runtime, const Settings& settings, int64_t now_ms);

CareState recompute_care_items(const CareState& care, const std::vector<CareEvent>& events,
                               const std::vector<CareType>& types, int64_t now_ms);

CareState sync_care_items_with_settings(const CareState& care, const CareSettings& settings, int64_t now_ms);

}  // namespace tide
