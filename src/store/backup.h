// Backup files: the payload format, its builder and writer, and the
// validation of a file chosen by the user.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/store_data.h"

namespace tide {

inline constexpr std::string_view kBackupApp = "tide-well";

// The records a backup carries: 19 sections of the document.
struct BackupData {
  Settings settings;
  CareState care;
  std::vector<CareEvent> events;
  std::vector<RewardEntry> ledger;
  std::vector<ActivitySegment> segments;
  PetState pet;
  bool onboardingDone = false;
  std::int64_t createdAt = 0;
  std::vector<Goal> goals;
  std::vector<Reflection> reflections;
  std::vector<JourneyState> journeys;
  std::vector<Discovery> discoveries;
  RhythmState rhythm;
  std::optional<std::string> displayCollectionId;
  std::optional<std::string> activeJourneyId;
  bool journeyIdentityResolved = false;
  TravelState travel;
  AiState ai;
  ContextState context;
  bool operator==(const BackupData&) const = default;
};

// The section defaults of a backup (not the default document: an empty pet,
// no care meters, createdAt 0).
BackupData default_backup_data();

template <>
struct RecordInfo<BackupData> {
  static constexpr std::string_view name = "BackupData";
  static constexpr auto fields = field_list(
      defaulted_field("settings", &BackupData::settings), defaulted_field("care", &BackupData::care),
      defaulted_field("events", &BackupData::events), defaulted_field("ledger", &BackupData::ledger),
      defaulted_field("segments", &BackupData::segments), defaulted_field("pet", &BackupData::pet),
      defaulted_field("onboardingDone", &BackupData::onboardingDone),
      defaulted_field("createdAt", &BackupData::createdAt), defaulted_field("goals", &BackupData::goals),
      defaulted_field("reflections", &BackupData::reflections), defaulted_field("journeys", &BackupData::journeys),
      defaulted_field("discoveries", &BackupData::discoveries), defaulted_field("rhythm", &BackupData::rhythm),
      defaulted_field("displayCollectionId", &BackupData::displayCollectionId),
      defaulted_field("activeJourneyId", &BackupData::activeJourneyId),
      defaulted_field("journeyIdentityResolved", &BackupData::journeyIdentityResolved),
      defaulted_field("travel", &BackupData::travel), defaulted_field("ai", &BackupData::ai),
      defaulted_field("context", &BackupData::context));
  static BackupData make_default() { return default_backup_data(); }
};

struct BackupPayload {
  std::uint32_t schema = 3;
  std::string app{kBackupApp};
  std::int64_t exportedAt = 0;
  BackupData data;
  bool operator==(const BackupPayload&) const = default;
};
template <>
struct RecordInfo<BackupPayload> {
  static constexpr std::string_view name = "BackupPayload";
  static constexpr auto fields = field_list(
      required_field("schema", &BackupPayload::schema), required_field("app", &BackupPayload::app),
      required_field("exportedAt", &BackupPayload::exportedAt), required_field("data", &BackupPayload::data));
};

// Copies the 19 sections of the document into a payload at `now`, with the
// AI key and agent token blanked. The document is not changed.
BackupPayload build_backup_payload(const StoreData& doc, std::int64_t now);

// The file's text: pretty, two-space indent, no final line break.
inline std::string backup_payload_write(const BackupPayload& payload) { return write_pretty(payload); }

// The text of build_backup_payload(doc, now), written from the document where
// it lies: a long history's records are read, not copied first.
std::string backup_payload_write(const StoreData& doc, std::int64_t now);

// Judges a file's bytes as a backup: every structural problem in a fixed
// order, or the fully read payload.
std::expected<BackupPayload, std::vector<std::string>> validate_backup(std::string_view bytes);

// How many JSON values a file from outside may hold before it is judged:
// the program's own backup of ten busy years (100,000 care events with their
// ledger, about 3.8 million values in 110 MiB) with room to spare, and low
// enough that the generic tree validation builds stays a few hundred MiB
// whatever the file's shape.
inline constexpr std::uint64_t kBackupValueCap = 5'000'000;

// A first pass over an outside file that builds nothing: the sentence that
// refuses it when it is not JSON or holds more values than the cap;
// nothing when `validate_backup` may read it.
std::optional<std::string> backup_size_problem(std::string_view bytes);

// The safety copies an import takes stand in backups/ beside the data file
// as "pre-import-<time>.json", each written through a hidden temporary
// sibling ("." + its name + "." + six characters) renamed once whole and
// valid.
std::filesystem::path backups_folder_for(const std::filesystem::path& dataFile);
inline constexpr std::string_view kSafetyCopyPrefix = "pre-import-";

// Removes the hidden temporaries of safety copies cut short (the program
// killed while it wrote one): at start-up, while none is being written.
void drop_unfinished_safety_copies(const std::filesystem::path& dataFile);

}  // namespace tide

// Compiled once, in backup_instances.cpp.
TIDE_RECORD_EXTERN(tide::BackupData);
TIDE_RECORD_EXTERN(tide::BackupPayload);
