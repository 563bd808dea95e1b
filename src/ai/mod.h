// The AI features, each as a function of copies and the backends: the
// connection test, receipt insight, memory cards, suggestions and the
// memory refresh, ambient lines, the travel story, quick capture and the
// rest offload reply. Nothing here takes a lock or touches the host; the
// host operations copy what a feature needs, call it without a lock, and
// store what it gives.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/client.h"
#include "store/store_data.h"

namespace tide {

// Where a feature's request goes: the registered backends and the stop flag.
struct AiChannel {
  const AiBackends& backends;
  const std::atomic<bool>* stop = nullptr;
  AiReply ask(const AiSettings& s, std::string_view task, std::string_view system, std::string_view user,
              const nlohmann::json& context) const {
    return ask_ai(backends, s, task, system, user, context, stop);
  }
};

// ---- connection test ----

struct ConnectionTestResult {
  bool ok = false;
  AiProvider provider = AiProvider::disabled;
  uint64_t latencyMs = 0;
  std::string preview;
  std::vector<std::string> models;
  std::optional<std::string> error;
};
ConnectionTestResult run_connection_test(const AiChannel& ai, const AiSettings& tested, const std::string& nickname);
nlohmann::ordered_json connection_test_json(const ConnectionTestResult& r);
// The preview line of a successful answer.
std::string connection_preview(std::string_view answer);

// ---- receipt insight ----

struct ReceiptInsightRequest {
  std::string kind;      // "offwork", "yesterday" or "weekly"
  std::string title;     // the receipt's name in the prompt
  std::string key;       // "offwork:{}", "yesterday:{}", "weekly:{}"
  nlohmann::json facts;  // the real counts
};
std::string receipt_insight_prompt(const std::string& title, const nlohmann::json& facts,
                                   const nlohmann::json& profile);
// Two or three lines of at most 42 characters, or "小票洞察没有通过格式校验".
std::expected<std::vector<std::string>, std::string> read_receipt_insight(std::string_view reply);
// The receipt cap: while 32 or more entries remain the smallest key goes
// (also when the new key replaces one), then the lines go in.
void store_receipt_insight(AiState& ai, const std::string& key, std::vector<std::string> lines);

// ---- memory cards and suggestions ----

// The body of ai_memory_upsert on the AI state (the caller saves).
std::expected<void, std::string> upsert_memory_card(AiState& ai, const std::optional<std::string>& id,
                                                    const std::string& category, const std::string& text, int64_t now);
// The patch reduced to what its kind may change, or none.
std::optional<nlohmann::json> sanitize_suggestion_patch(std::string_view actionKind, const nlohmann::json& patch);
// The settings a taken suggestion changes, or the first refusal sentence.
std::expected<Settings, std::string> settings_with_suggestion(const Settings& settings, const RhythmSuggestion& s);

struct MemoryRefreshOutcome {
  std::vector<UserMemoryItem> memories;
  std::vector<RhythmSuggestion> suggestions;
  std::optional<ContextPolicyBias> policyBias;
};
void apply_memory_refresh(StoreData& doc, const std::vector<UserMemoryItem>& cards,
                          const std::vector<RhythmSuggestion>& suggestions, int64_t now);
void apply_policy_bias(StoreData& doc, const std::optional<ContextPolicyBias>& bias, int64_t now);
nlohmann::json memory_settings_summary(const Settings& settings);
std::string memory_refresh_prompt(const nlohmann::json& profile, const nlohmann::json& summary);
// The reply read into an outcome, or the failure sentence.
std::expected<MemoryRefreshOutcome, std::string> read_memory_refresh(std::string_view reply, int64_t now);
std::expected<MemoryRefreshOutcome, std::string> memory_refresh_run(const AiChannel& ai, const Settings& settings,
                                                                    const nlohmann::json& profile, int64_t now);

// ---- ambient lines ----

std::string ambient_prompt(std::string_view slot, std::string_view weather, const nlohmann::json& context);
std::expected<AmbientCopyCache, std::string> read_ambient_copy(std::string_view reply, std::string date,
                                                               std::string slot, int64_t now);
std::expected<AmbientCopyCache, std::string> generate_ambient_copy(const AiChannel& ai, const AiSettings& settings,
                                                                   const nlohmann::json& context, std::string date,
                                                                   std::string slot, std::string_view weather,
                                                                   int64_t now);

// ---- travel story ----

struct TravelStoryInputs {
  std::string name;
  std::string category;
  std::string region;
  std::string season;     // 春 夏 秋 冬
  std::string timeOfDay;  // 清晨 上午 午间 下午 傍晚 夜里
  std::string weather;
  uint32_t visits = 0;
  std::string distance;  // 约 850 米 / 约 12.4 公里
  nlohmann::json context = nlohmann::json::object();
};
// Season and time of day of a local time (the trip start's rules).
std::string story_season(int64_t ms);
std::string story_time_of_day(int64_t ms);
// "{label} {tempC}°C", the temperature without decimals.
std::string story_weather_text(std::string_view label, double tempC);
std::string travel_story_prompt(const TravelStoryInputs& in);
std::expected<TravelAiDraft, std::string> read_travel_story(std::string_view reply, const std::string& tripId,
                                                            int64_t startedAt);

// ---- quick capture ----

struct QuickCaptureProposal {
  std::vector<CareType> careTypes;
  std::optional<int64_t> waterMl;
  std::optional<std::string> reflectionText;
  std::optional<std::string> mood;
  std::vector<std::string> goals;
  std::optional<int64_t> suggestRestMin;
  std::string otterReply;
};
nlohmann::ordered_json quick_capture_json(const QuickCaptureProposal& p);
std::string quick_capture_prompt(const std::string& text, uint32_t cupMl);
QuickCaptureProposal quick_capture_local(std::string_view text, uint32_t cupMl);
// The AI's proposal, or none when the reply is unusable.
std::optional<QuickCaptureProposal> read_quick_capture(std::string_view reply);
// The AI when asked (ask == true) and usable, else the local rules.
QuickCaptureProposal quick_capture_parse(const AiChannel& ai, const AiSettings& settings, bool ask,
                                         const std::string& text, uint32_t cupMl);

// ---- rest offload reply ----

std::vector<std::string> offload_local_lines(std::string_view text);
std::string offload_prompt(const std::string& text, std::string_view opener, const nlohmann::json& profile);
// One or two lines from the reply, or none.
std::vector<std::string> read_offload_lines(std::string_view reply);
std::vector<std::string> offload_reply(const AiChannel& ai, const AiSettings& settings, bool ask,
                                       const std::string& text, const std::optional<std::string>& opener,
                                       const nlohmann::json& profile);

}  // namespace tide
