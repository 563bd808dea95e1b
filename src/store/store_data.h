// The document root `StoreData`, the default document and the deep copy.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/ai_records.h"
#include "store/care_records.h"
#include "store/context_records.h"
#include "store/event_records.h"
#include "store/history_records.h"
#include "store/pet_records.h"
#include "store/record.h"
#include "store/settings_records.h"
#include "store/travel_records.h"

namespace tide {

struct StoreData {
  std::uint32_t schema = 3;
  Settings settings;
  CareState care;
  RuntimeState runtime;
  RecordList<CareEvent> events;  // says what changed it (record_list.h)
  std::vector<RewardEntry> ledger;
  std::vector<ActivitySegment> segments;
  PetState pet;
  std::optional<GuideSession> guide;
  std::optional<AwaySession> away;
  bool onboardingDone = false;
  std::optional<std::string> dailySummaryShownOn;
  std::optional<std::string> offworkPrintedOn;
  std::optional<std::string> weeklySummaryShownWeek;
  std::int64_t createdAt = 0;
  std::vector<Goal> goals;
  std::vector<Reflection> reflections;
  std::vector<JourneyState> journeys;
  std::vector<Discovery> discoveries;
  RhythmState rhythm;
  std::vector<std::string> ops;
  std::optional<std::int64_t> lastBackupAt;
  std::optional<std::string> lastBackupPath;
  std::optional<std::string> displayCollectionId;
  std::optional<std::string> activeJourneyId;
  bool journeyIdentityResolved = false;
  TravelState travel;
  AiState ai;
  ContextState context;
  std::optional<std::string> telemetryClientId;
  bool operator==(const StoreData&) const = default;
};

// The complete document a first start begins with, for the time t.
StoreData default_store_data(std::int64_t t);

// Fresh care meters for every care type, from the settings' care map
// (a type missing from the map is enabled with 60 minutes).
CareState new_care_state(std::int64_t t, const std::map<CareType, CareItemSetting>& care);

// "tw_" and 32 lower-case hexadecimal digits from two random numbers.
std::string new_telemetry_client_id();

// An independent deep copy.
inline StoreData store_data_clone(const StoreData& data) { return data; }

template <>
struct RecordInfo<StoreData> {
  static constexpr std::string_view name = "StoreData";
  static constexpr auto fields = field_list(
      defaulted_field("schema", &StoreData::schema), defaulted_field("settings", &StoreData::settings),
      defaulted_field("care", &StoreData::care), defaulted_field("runtime", &StoreData::runtime),
      defaulted_field("events", &StoreData::events), defaulted_field("ledger", &StoreData::ledger),
      defaulted_field("segments", &StoreData::segments), defaulted_field("pet", &StoreData::pet),
      defaulted_field("guide", &StoreData::guide), defaulted_field("away", &StoreData::away),
      defaulted_field("onboardingDone", &StoreData::onboardingDone),
      defaulted_field("dailySummaryShownOn", &StoreData::dailySummaryShownOn),
      defaulted_field("offworkPrintedOn", &StoreData::offworkPrintedOn),
      defaulted_field("weeklySummaryShownWeek", &StoreData::weeklySummaryShownWeek),
      defaulted_field("createdAt", &StoreData::createdAt), defaulted_field("goals", &StoreData::goals),
      defaulted_field("reflections", &StoreData::reflections), defaulted_field("journeys", &StoreData::journeys),
      defaulted_field("discoveries", &StoreData::discoveries), defaulted_field("rhythm", &StoreData::rhythm),
      defaulted_field("ops", &StoreData::ops), defaulted_field("lastBackupAt", &StoreData::lastBackupAt),
      defaulted_field("lastBackupPath", &StoreData::lastBackupPath),
      defaulted_field("displayCollectionId", &StoreData::displayCollectionId),
      defaulted_field("activeJourneyId", &StoreData::activeJourneyId),
      defaulted_field("journeyIdentityResolved", &StoreData::journeyIdentityResolved),
      defaulted_field("travel", &StoreData::travel), defaulted_field("ai", &StoreData::ai),
      defaulted_field("context", &StoreData::context),
      defaulted_field("telemetryClientId", &StoreData::telemetryClientId));
  // The record default is the default document for the time 0.
  static StoreData make_default() { return default_store_data(0); }
};

}  // namespace tide

// Compiled once, in store_data_instances.cpp.
TIDE_RECORD_EXTERN(tide::StoreData);
