// Recorded care actions (`CareEvent` with its `Revision` history) and the
// reward ledger (`RewardEntry`).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/care_records.h"
#include "store/record.h"

namespace tide {

enum class EventSource : std::uint8_t { user, systemInferred, import };
template <>
struct EnumInfo<EventSource> {
  static constexpr std::array<std::string_view, 3> names{"user", "systemInferred", "import"};
};

enum class RewardKind : std::uint8_t { energy, xp, bond };
template <>
struct EnumInfo<RewardKind> {
  static constexpr std::array<std::string_view, 3> names{"energy", "xp", "bond"};
};

struct Revision {
  std::int64_t at = 0;
  std::vector<CareType> types;
  std::int64_t startTime = 0;
  std::int64_t endTime = 0;
  bool operator==(const Revision&) const = default;
};
template <>
struct RecordInfo<Revision> {
  static constexpr std::string_view name = "Revision";
  static constexpr auto fields =
      field_list(required_field("at", &Revision::at), required_field("types", &Revision::types),
                 required_field("startTime", &Revision::startTime), required_field("endTime", &Revision::endTime));
};

struct CareEvent {
  std::string id;
  std::vector<CareType> types;
  EventSource source = EventSource::user;
  bool confirmedByUser = false;
  std::optional<std::string> confirmation;
  std::int64_t startTime = 0;
  std::int64_t endTime = 0;
  std::optional<std::int64_t> durationMs;
  std::optional<std::uint32_t> amountMl;
  std::optional<std::string> activityKind;
  std::optional<std::string> note;
  bool rewardGranted = false;
  std::int64_t createdAt = 0;
  std::vector<Revision> revisions;
  std::optional<std::string> sessionId;
  bool backfill = false;
  bool operator==(const CareEvent&) const = default;
};
template <>
struct RecordInfo<CareEvent> {
  static constexpr std::string_view name = "CareEvent";
  static constexpr auto fields = field_list(
      required_field("id", &CareEvent::id), required_field("types", &CareEvent::types),
      required_field("source", &CareEvent::source), required_field("confirmedByUser", &CareEvent::confirmedByUser),
      defaulted_field("confirmation", &CareEvent::confirmation), required_field("startTime", &CareEvent::startTime),
      required_field("endTime", &CareEvent::endTime), optional_field("durationMs", &CareEvent::durationMs),
      optional_field("amountMl", &CareEvent::amountMl), optional_field("activityKind", &CareEvent::activityKind),
      optional_field("note", &CareEvent::note), required_field("rewardGranted", &CareEvent::rewardGranted),
      required_field("createdAt", &CareEvent::createdAt), required_field("revisions", &CareEvent::revisions),
      defaulted_field("sessionId", &CareEvent::sessionId), defaulted_field("backfill", &CareEvent::backfill));
};

struct RewardEntry {
  std::string id;
  RewardKind kind = RewardKind::energy;
  std::int64_t amount = 0;
  std::string sourceEventId;
  std::int64_t createdAt = 0;
  bool operator==(const RewardEntry&) const = default;
};
template <>
struct RecordInfo<RewardEntry> {
  static constexpr std::string_view name = "RewardEntry";
  static constexpr auto fields = field_list(
      required_field("id", &RewardEntry::id), required_field("kind", &RewardEntry::kind),
      required_field("amount", &RewardEntry::amount), required_field("sourceEventId", &RewardEntry::sourceEventId),
      required_field("createdAt", &RewardEntry::createdAt));
};

}  // namespace tide

// Compiled once, in event_records_instances.cpp.
TIDE_RECORD_EXTERN(tide::Revision);
TIDE_RECORD_EXTERN(tide::CareEvent);
TIDE_RECORD_EXTERN(tide::RewardEntry);
