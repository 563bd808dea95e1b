// The activity timeline, the pet with its diary and idle activity, and the
// guide and away sessions in progress.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/idle_activity.h"
#include "store/care_records.h"
#include "store/record.h"

namespace tide {

struct ActivitySegment {
  std::string id;
  std::int64_t start = 0;
  std::optional<std::int64_t> end;
  ActivityState state = ActivityState::unknown;
  bool operator==(const ActivitySegment&) const = default;
};
template <>
struct RecordInfo<ActivitySegment> {
  static constexpr std::string_view name = "ActivitySegment";
  static constexpr auto fields =
      field_list(required_field("id", &ActivitySegment::id), required_field("start", &ActivitySegment::start),
                 optional_field("end", &ActivitySegment::end), required_field("state", &ActivitySegment::state));
};

struct DailyEvent {
  std::string id;
  std::int64_t at = 0;
  std::string text;
  std::string kind;
  bool operator==(const DailyEvent&) const = default;
};
template <>
struct RecordInfo<DailyEvent> {
  static constexpr std::string_view name = "DailyEvent";
  static constexpr auto fields =
      field_list(required_field("id", &DailyEvent::id), required_field("at", &DailyEvent::at),
                 required_field("text", &DailyEvent::text), required_field("kind", &DailyEvent::kind));
};

// PetLife itself is declared in core/idle_activity.h, beside the rule that fills it.
template <>
struct RecordInfo<PetLife> {
  static constexpr std::string_view name = "PetLife";
  static constexpr auto fields =
      field_list(defaulted_field("version", &PetLife::version), defaulted_field("activity", &PetLife::activity),
                 defaulted_field("startedAt", &PetLife::startedAt), defaulted_field("endsAt", &PetLife::endsAt),
                 defaulted_field("cycleIndex", &PetLife::cycleIndex),
                 defaulted_field("lastReturnedTripId", &PetLife::lastReturnedTripId));
};

struct PetState {
  std::string pose;
  std::string line;
  std::vector<DailyEvent> daily;
  std::string wish;
  std::int64_t lastLifeTick = 0;
  std::string wishDate;
  std::optional<std::string> wishAnswered;
  std::optional<std::int64_t> wishAnsweredAt;
  PetLife life;
  bool operator==(const PetState&) const = default;
};
template <>
struct RecordInfo<PetState> {
  static constexpr std::string_view name = "PetState";
  static constexpr auto fields = field_list(
      defaulted_field("pose", &PetState::pose), defaulted_field("line", &PetState::line),
      defaulted_field("daily", &PetState::daily), defaulted_field("wish", &PetState::wish),
      defaulted_field("lastLifeTick", &PetState::lastLifeTick), defaulted_field("wishDate", &PetState::wishDate),
      defaulted_field("wishAnswered", &PetState::wishAnswered),
      defaulted_field("wishAnsweredAt", &PetState::wishAnsweredAt), defaulted_field("life", &PetState::life));
};

enum class GuideStep : std::uint8_t { ready, running, awaiting, cancelled };
template <>
struct EnumInfo<GuideStep> {
  static constexpr std::array<std::string_view, 4> names{"ready", "running", "awaiting", "cancelled"};
};

struct GuideSession {
  std::string id;
  CareType type = CareType::water;
  GuideStep step = GuideStep::ready;
  std::int64_t startedAt = 0;
  std::int64_t endsAt = 0;
  std::int64_t durationMs = 0;
  std::optional<std::string> suggestion;
  bool operator==(const GuideSession&) const = default;
};
template <>
struct RecordInfo<GuideSession> {
  static constexpr std::string_view name = "GuideSession";
  static constexpr auto fields = field_list(
      required_field("id", &GuideSession::id), required_field("type", &GuideSession::type),
      required_field("step", &GuideSession::step), required_field("startedAt", &GuideSession::startedAt),
      required_field("endsAt", &GuideSession::endsAt), required_field("durationMs", &GuideSession::durationMs),
      optional_field("suggestion", &GuideSession::suggestion));
};

struct AwaySession {
  std::string id;
  std::int64_t start = 0;
  std::optional<std::int64_t> end;
  std::optional<std::string> inferredEventId;
  bool asked = false;
  std::optional<std::string> kind;
  bool manual = false;
  bool operator==(const AwaySession&) const = default;
};
template <>
struct RecordInfo<AwaySession> {
  static constexpr std::string_view name = "AwaySession";
  static constexpr auto fields = field_list(
      required_field("id", &AwaySession::id), required_field("start", &AwaySession::start),
      optional_field("end", &AwaySession::end), optional_field("inferredEventId", &AwaySession::inferredEventId),
      required_field("asked", &AwaySession::asked), defaulted_field("kind", &AwaySession::kind),
      defaulted_field("manual", &AwaySession::manual));
};

}  // namespace tide

// Compiled once, in pet_records_instances.cpp.
TIDE_RECORD_EXTERN(tide::ActivitySegment);
TIDE_RECORD_EXTERN(tide::DailyEvent);
TIDE_RECORD_EXTERN(tide::PetLife);
TIDE_RECORD_EXTERN(tide::PetState);
TIDE_RECORD_EXTERN(tide::GuideSession);
TIDE_RECORD_EXTERN(tide::AwaySession);
