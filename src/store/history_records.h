// What the user builds up besides care records: goals, reflections,
// journey progress, discoveries and the rhythm-notice bookkeeping. Every
// record has a record default of empty values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/record.h"

namespace tide {

struct Goal {
  std::string id;
  std::string text;
  std::int64_t createdAt = 0;
  std::int64_t updatedAt = 0;
  std::optional<std::string> dueDate;
  std::string scope;
  std::optional<std::int64_t> doneAt;
  std::optional<std::int64_t> skippedAt;
  std::optional<std::int64_t> archivedAt;
  bool operator==(const Goal&) const = default;
};
template <>
struct RecordInfo<Goal> {
  static constexpr std::string_view name = "Goal";
  static constexpr auto fields =
      field_list(defaulted_field("id", &Goal::id), defaulted_field("text", &Goal::text),
                 defaulted_field("createdAt", &Goal::createdAt), defaulted_field("updatedAt", &Goal::updatedAt),
                 defaulted_field("dueDate", &Goal::dueDate), defaulted_field("scope", &Goal::scope),
                 defaulted_field("doneAt", &Goal::doneAt), defaulted_field("skippedAt", &Goal::skippedAt),
                 defaulted_field("archivedAt", &Goal::archivedAt));
};

struct Reflection {
  std::string id;
  std::string date;
  std::string text;
  std::optional<std::string> mood;
  std::int64_t createdAt = 0;
  std::int64_t updatedAt = 0;
  bool operator==(const Reflection&) const = default;
};
template <>
struct RecordInfo<Reflection> {
  static constexpr std::string_view name = "Reflection";
  static constexpr auto fields = field_list(
      defaulted_field("id", &Reflection::id), defaulted_field("date", &Reflection::date),
      defaulted_field("text", &Reflection::text), defaulted_field("mood", &Reflection::mood),
      defaulted_field("createdAt", &Reflection::createdAt), defaulted_field("updatedAt", &Reflection::updatedAt));
};

struct JourneyState {
  std::string id;
  std::string kind;
  std::optional<std::int64_t> unlockedAt;
  std::optional<std::int64_t> startedAt;
  usize step = 0;
  std::vector<usize> choices;
  std::optional<std::int64_t> completedAt;
  bool operator==(const JourneyState&) const = default;
};
template <>
struct RecordInfo<JourneyState> {
  static constexpr std::string_view name = "JourneyState";
  static constexpr auto fields = field_list(
      defaulted_field("id", &JourneyState::id), defaulted_field("kind", &JourneyState::kind),
      defaulted_field("unlockedAt", &JourneyState::unlockedAt), defaulted_field("startedAt", &JourneyState::startedAt),
      defaulted_field("step", &JourneyState::step), defaulted_field("choices", &JourneyState::choices),
      defaulted_field("completedAt", &JourneyState::completedAt));
};

struct Discovery {
  std::string id;
  std::string kind;
  std::string title;
  std::string text;
  std::int64_t at = 0;
  std::optional<std::string> sourceId;
  bool operator==(const Discovery&) const = default;
};
template <>
struct RecordInfo<Discovery> {
  static constexpr std::string_view name = "Discovery";
  static constexpr auto fields =
      field_list(defaulted_field("id", &Discovery::id), defaulted_field("kind", &Discovery::kind),
                 defaulted_field("title", &Discovery::title), defaulted_field("text", &Discovery::text),
                 defaulted_field("at", &Discovery::at), defaulted_field("sourceId", &Discovery::sourceId));
};

struct RhythmState {
  std::vector<std::string> fired;
  std::vector<std::string> highDays;
  std::optional<std::int64_t> lastNotifyAt;
  std::optional<std::string> lastEveningKey;
  bool operator==(const RhythmState&) const = default;
};
template <>
struct RecordInfo<RhythmState> {
  static constexpr std::string_view name = "RhythmState";
  static constexpr auto fields =
      field_list(defaulted_field("fired", &RhythmState::fired), defaulted_field("highDays", &RhythmState::highDays),
                 defaulted_field("lastNotifyAt", &RhythmState::lastNotifyAt),
                 defaulted_field("lastEveningKey", &RhythmState::lastEveningKey));
};

}  // namespace tide

// Compiled once, in history_records_instances.cpp.
TIDE_RECORD_EXTERN(tide::Goal);
TIDE_RECORD_EXTERN(tide::Reflection);
TIDE_RECORD_EXTERN(tide::JourneyState);
TIDE_RECORD_EXTERN(tide::Discovery);
TIDE_RECORD_EXTERN(tide::RhythmState);
