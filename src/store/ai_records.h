#pragma once
// The AI companion's settings (inside Settings) and its state (inside the
// document): memory cards, suggestions, prompt outcomes, the day's lines,
// trip drafts, receipt insights and the last error.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/care_records.h"
#include "store/record.h"

namespace tide {

enum class AiProvider : uint8_t { disabled, openaiCompatible, ollama, localAgent };
enum class AiTone : uint8_t { gentle, concise, poetic };
enum class AgentTransport : uint8_t { auto_, acp, http, cli };

struct AiFeatureToggles {
  bool travelStories = true;
  bool receiptInsights = true;
  bool restOffloadReply = true;
  bool memoryProfile = true;
  bool ambientCopy = true;
  bool quickCapture = true;
  friend bool operator==(const AiFeatureToggles&, const AiFeatureToggles&) = default;
};

inline constexpr const char* kDefaultAiBaseUrl = "https://api.deepseek.com/v1";

struct AiSettings {
  bool enabled = false;
  AiProvider provider = AiProvider::localAgent;
  AiTone tone = AiTone::gentle;
  std::string baseUrl = kDefaultAiBaseUrl;
  std::string apiKey;
  std::string model = "deepseek-chat";
  std::string ollamaUrl = "http://127.0.0.1:11434";
  std::string ollamaModel;
  AgentTransport agentTransport = AgentTransport::auto_;
  std::string agentPreset;
  std::string agentCommand;
  std::string agentArgs;
  std::string agentEndpoint = "http://127.0.0.1:8787/tide-well";
  std::string agentToken;
  uint32_t timeoutSec = 20;
  AiFeatureToggles features;
  friend bool operator==(const AiSettings&, const AiSettings&) = default;
};

inline AiSettings ai_settings_default() { return AiSettings{}; }

struct UserMemoryItem {
  std::string id;
  std::string category;
  std::string text;
  std::string source;
  int64_t createdAt = 0;
  int64_t updatedAt = 0;
  friend bool operator==(const UserMemoryItem&, const UserMemoryItem&) = default;
};

struct RhythmSuggestion {
  std::string id;
  std::string title;
  std::string reason;
  std::string actionKind;
  nlohmann::json patch;
  int64_t createdAt = 0;
  bool dismissed = false;
  bool applied = false;
  friend bool operator==(const RhythmSuggestion&, const RhythmSuggestion&) = default;
};

struct PromptOutcome {
  int64_t at = 0;
  std::optional<CareType> careType;
  uint8_t hour = 0;
  std::string action;
  std::optional<std::string> timingCue;
  bool mobile = false;
  bool afterSunset = false;
  friend bool operator==(const PromptOutcome&, const PromptOutcome&) = default;
};

struct AiRestAction {
  std::string title;
  uint32_t minutes = 0;
  std::string why;
  std::string lead;
  std::string endLine;
  std::vector<CareType> resetTypes;
  friend bool operator==(const AiRestAction&, const AiRestAction&) = default;
};

struct AmbientCopyCache {
  std::string date;
  std::string slot;
  std::vector<std::string> waterLines;
  std::vector<std::string> eyesLines;
  std::vector<std::string> movementLines;
  std::optional<std::string> wish;
  std::optional<AiRestAction> restMicroAction;
  int64_t generatedAt = 0;
  friend bool operator==(const AmbientCopyCache&, const AmbientCopyCache&) = default;
};

struct TravelAiDraft {
  std::string tripId;
  std::vector<std::string> lines;
  std::optional<std::string> collectibleText;
  int64_t generatedAt = 0;
  friend bool operator==(const TravelAiDraft&, const TravelAiDraft&) = default;
};

struct AiState {
  std::vector<UserMemoryItem> memories;
  std::vector<RhythmSuggestion> suggestions;
  std::vector<PromptOutcome> promptOutcomes;
  std::optional<AmbientCopyCache> ambientCache;
  std::map<std::string, TravelAiDraft> travelDrafts;
  std::map<std::string, std::vector<std::string>> receiptInsights;
  std::optional<int64_t> lastMemoryRefreshAt;
  std::optional<std::string> lastError;
  friend bool operator==(const AiState&, const AiState&) = default;
};

// Puts the lines under the key, replacing an entry with the same key.
inline void insert_receipt_insight(std::map<std::string, std::vector<std::string>>& map, std::string key,
                                   std::vector<std::string> lines) {
  map.insert_or_assign(std::move(key), std::move(lines));
}

template <>
struct EnumInfo<AiProvider> {
  static constexpr std::array<std::string_view, 4> names{"disabled", "openaiCompatible", "ollama", "localAgent"};
};
template <>
struct EnumInfo<AiTone> {
  static constexpr std::array<std::string_view, 3> names{"gentle", "concise", "poetic"};
};
template <>
struct EnumInfo<AgentTransport> {
  static constexpr std::array<std::string_view, 4> names{"auto", "acp", "http", "cli"};
};

template <>
struct RecordInfo<AiFeatureToggles> {
  static constexpr std::string_view name = "AiFeatureToggles";
  static constexpr auto fields = field_list(defaulted_field("travelStories", &AiFeatureToggles::travelStories),
                                            defaulted_field("receiptInsights", &AiFeatureToggles::receiptInsights),
                                            defaulted_field("restOffloadReply", &AiFeatureToggles::restOffloadReply),
                                            defaulted_field("memoryProfile", &AiFeatureToggles::memoryProfile),
                                            defaulted_field("ambientCopy", &AiFeatureToggles::ambientCopy),
                                            defaulted_field("quickCapture", &AiFeatureToggles::quickCapture));
};

template <>
struct RecordInfo<AiSettings> {
  static constexpr std::string_view name = "AiSettings";
  static constexpr auto fields = field_list(
      defaulted_field("enabled", &AiSettings::enabled), defaulted_field("provider", &AiSettings::provider),
      defaulted_field("tone", &AiSettings::tone), defaulted_field("baseUrl", &AiSettings::baseUrl),
      defaulted_field("apiKey", &AiSettings::apiKey), defaulted_field("model", &AiSettings::model),
      defaulted_field("ollamaUrl", &AiSettings::ollamaUrl), defaulted_field("ollamaModel", &AiSettings::ollamaModel),
      defaulted_field("agentTransport", &AiSettings::agentTransport),
      defaulted_field("agentPreset", &AiSettings::agentPreset),
      defaulted_field("agentCommand", &AiSettings::agentCommand), defaulted_field("agentArgs", &AiSettings::agentArgs),
      defaulted_field("agentEndpoint", &AiSettings::agentEndpoint),
      defaulted_field("agentToken", &AiSettings::agentToken), defaulted_field("timeoutSec", &AiSettings::timeoutSec),
      defaulted_field("features", &AiSettings::features));
};

template <>
struct RecordInfo<UserMemoryItem> {
  static constexpr std::string_view name = "UserMemoryItem";
  static constexpr auto fields =
      field_list(defaulted_field("id", &UserMemoryItem::id), defaulted_field("category", &UserMemoryItem::category),
                 defaulted_field("text", &UserMemoryItem::text), defaulted_field("source", &UserMemoryItem::source),
                 defaulted_field("createdAt", &UserMemoryItem::createdAt),
                 defaulted_field("updatedAt", &UserMemoryItem::updatedAt));
};

template <>
struct RecordInfo<RhythmSuggestion> {
  static constexpr std::string_view name = "RhythmSuggestion";
  static constexpr auto fields = field_list(
      defaulted_field("id", &RhythmSuggestion::id), defaulted_field("title", &RhythmSuggestion::title),
      defaulted_field("reason", &RhythmSuggestion::reason),
      defaulted_field("actionKind", &RhythmSuggestion::actionKind), defaulted_field("patch", &RhythmSuggestion::patch),
      defaulted_field("createdAt", &RhythmSuggestion::createdAt),
      defaulted_field("dismissed", &RhythmSuggestion::dismissed),
      defaulted_field("applied", &RhythmSuggestion::applied));
};

template <>
struct RecordInfo<PromptOutcome> {
  static constexpr std::string_view name = "PromptOutcome";
  static constexpr auto fields = field_list(
      defaulted_field("at", &PromptOutcome::at), optional_field("careType", &PromptOutcome::careType),
      defaulted_field("hour", &PromptOutcome::hour), defaulted_field("action", &PromptOutcome::action),
      optional_field("timingCue", &PromptOutcome::timingCue), defaulted_field("mobile", &PromptOutcome::mobile),
      defaulted_field("afterSunset", &PromptOutcome::afterSunset));
};

template <>
struct RecordInfo<AiRestAction> {
  static constexpr std::string_view name = "AiRestAction";
  static constexpr auto fields = field_list(
      defaulted_field("title", &AiRestAction::title), defaulted_field("minutes", &AiRestAction::minutes),
      defaulted_field("why", &AiRestAction::why), defaulted_field("lead", &AiRestAction::lead),
      defaulted_field("endLine", &AiRestAction::endLine), defaulted_field("resetTypes", &AiRestAction::resetTypes));
};

template <>
struct RecordInfo<AmbientCopyCache> {
  static constexpr std::string_view name = "AmbientCopyCache";
  static constexpr auto fields =
      field_list(defaulted_field("date", &AmbientCopyCache::date), defaulted_field("slot", &AmbientCopyCache::slot),
                 defaulted_field("waterLines", &AmbientCopyCache::waterLines),
                 defaulted_field("eyesLines", &AmbientCopyCache::eyesLines),
                 defaulted_field("movementLines", &AmbientCopyCache::movementLines),
                 optional_field("wish", &AmbientCopyCache::wish),
                 optional_field("restMicroAction", &AmbientCopyCache::restMicroAction),
                 defaulted_field("generatedAt", &AmbientCopyCache::generatedAt));
};

template <>
struct RecordInfo<TravelAiDraft> {
  static constexpr std::string_view name = "TravelAiDraft";
  static constexpr auto fields =
      field_list(defaulted_field("tripId", &TravelAiDraft::tripId), defaulted_field("lines", &TravelAiDraft::lines),
                 optional_field("collectibleText", &TravelAiDraft::collectibleText),
                 defaulted_field("generatedAt", &TravelAiDraft::generatedAt));
};

template <>
struct RecordInfo<AiState> {
  static constexpr std::string_view name = "AiState";
  static constexpr auto fields = field_list(
      defaulted_field("memories", &AiState::memories), defaulted_field("suggestions", &AiState::suggestions),
      defaulted_field("promptOutcomes", &AiState::promptOutcomes),
      optional_field("ambientCache", &AiState::ambientCache), defaulted_field("travelDrafts", &AiState::travelDrafts),
      defaulted_field("receiptInsights", &AiState::receiptInsights),
      optional_field("lastMemoryRefreshAt", &AiState::lastMemoryRefreshAt),
      optional_field("lastError", &AiState::lastError));
};

}  // namespace tide

// Compiled once, in ai_records_instances.cpp.
TIDE_RECORD_EXTERN(tide::AiFeatureToggles);
TIDE_RECORD_EXTERN(tide::AiSettings);
TIDE_RECORD_EXTERN(tide::UserMemoryItem);
TIDE_RECORD_EXTERN(tide::RhythmSuggestion);
TIDE_RECORD_EXTERN(tide::PromptOutcome);
TIDE_RECORD_EXTERN(tide::AiRestAction);
TIDE_RECORD_EXTERN(tide::AmbientCopyCache);
TIDE_RECORD_EXTERN(tide::TravelAiDraft);
TIDE_RECORD_EXTERN(tide::AiState);
