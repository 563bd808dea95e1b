// Care meters and runtime flags of the document: `CareType`,
// `ActivityState`, `CareState` with one `CareItemState` per care type, and
// `RuntimeState`.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "store/record.h"

namespace tide {

enum class CareType : std::uint8_t { water, eyes, movement };
template <>
struct EnumInfo<CareType> {
  static constexpr std::array<std::string_view, 3> names{"water", "eyes", "movement"};
};
inline constexpr std::array<CareType, 3> kCareTypes{CareType::water, CareType::eyes, CareType::movement};

enum class ActivityState : std::uint8_t { active, idle, away, locked, sleeping, unknown };
template <>
struct EnumInfo<ActivityState> {
  static constexpr std::array<std::string_view, 6> names{"active", "idle", "away", "locked", "sleeping", "unknown"};
};

// One care meter. Its record default is a disabled meter with interval 0.
struct CareItemState {
  bool enabled = false;
  std::uint32_t intervalMin = 0;
  std::int64_t elapsedMs = 0;
  std::optional<std::int64_t> lastConfirmedAt;
  std::int64_t startedAt = 0;
  bool lowNotified = false;
  bool dueNotified = false;
  bool operator==(const CareItemState&) const = default;
};
template <>
struct RecordInfo<CareItemState> {
  static constexpr std::string_view name = "CareItemState";
  static constexpr auto fields = field_list(defaulted_field("enabled", &CareItemState::enabled),
                                            defaulted_field("intervalMin", &CareItemState::intervalMin),
                                            defaulted_field("elapsedMs", &CareItemState::elapsedMs),
                                            defaulted_field("lastConfirmedAt", &CareItemState::lastConfirmedAt),
                                            defaulted_field("startedAt", &CareItemState::startedAt),
                                            defaulted_field("lowNotified", &CareItemState::lowNotified),
                                            defaulted_field("dueNotified", &CareItemState::dueNotified));
};

struct CareState {
  std::map<CareType, CareItemState> items;
  bool repairedElapsed = false;
  bool operator==(const CareState&) const = default;
};
template <>
struct RecordInfo<CareState> {
  static constexpr std::string_view name = "CareState";
  static constexpr auto fields = field_list(defaulted_field("items", &CareState::items),
                                            defaulted_field("repairedElapsed", &CareState::repairedElapsed));
};

struct RuntimeState {
  ActivityState activity = ActivityState::unknown;
  bool paused = false;
  bool meeting = false;
  bool autoMeeting = false;
  std::optional<std::int64_t> meetingUntil;
  std::optional<std::int64_t> muteUntil;
  std::optional<std::int64_t> snoozeUntil;
  std::optional<std::int64_t> manualSessionStart;
  std::optional<std::int64_t> lastProactiveAt;
  std::optional<std::int64_t> lastCountedAt;
  std::vector<CareType> pendingTypes;
  std::string expression;
  std::int64_t expressionSince = 0;
  bool operator==(const RuntimeState&) const = default;
};
template <>
struct RecordInfo<RuntimeState> {
  static constexpr std::string_view name = "RuntimeState";
  static constexpr auto fields = field_list(
      defaulted_field("activity", &RuntimeState::activity), defaulted_field("paused", &RuntimeState::paused),
      defaulted_field("meeting", &RuntimeState::meeting), defaulted_field("autoMeeting", &RuntimeState::autoMeeting),
      defaulted_field("meetingUntil", &RuntimeState::meetingUntil),
      defaulted_field("muteUntil", &RuntimeState::muteUntil),
      defaulted_field("snoozeUntil", &RuntimeState::snoozeUntil),
      defaulted_field("manualSessionStart", &RuntimeState::manualSessionStart),
      defaulted_field("lastProactiveAt", &RuntimeState::lastProactiveAt),
      defaulted_field("lastCountedAt", &RuntimeState::lastCountedAt),
      defaulted_field("pendingTypes", &RuntimeState::pendingTypes),
      defaulted_field("expression", &RuntimeState::expression),
      defaulted_field("expressionSince", &RuntimeState::expressionSince));
};

}  // namespace tide

// Compiled once, in care_records_instances.cpp.
TIDE_RECORD_EXTERN(tide::CareItemState);
TIDE_RECORD_EXTERN(tide::CareState);
TIDE_RECORD_EXTERN(tide::RuntimeState);
