// The AI features on the host: what each command copies under the locks,
// the request made with no lock held, and what is stored afterwards; the
// background memory refresh and ambient lines that the tick starts; and the
// trip follow-up (weather, region and the travel story) that a trip start
// starts.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "ai/mod.h"
#include "core/context.h"
#include "host/emit.h"

namespace tide {

// ---- commands ----

OpResult ai_enhance_receipt_run(Host& host, const std::string& kind, const std::optional<std::string>& weekStart);
OpResult ai_memory_upsert_apply(Host& host, const std::optional<std::string>& id, const std::string& category,
                                const std::string& text);
OpResult ai_memory_delete_apply(Host& host, const std::string& id);
OpResult ai_suggestion_apply(Host& host, const std::string& id);
OpResult ai_suggestion_dismiss(Host& host, const std::string& id);
OpResult ai_memory_refresh_run(Host& host);
OpResult ai_refresh_ambient_run(Host& host, const std::optional<std::string>& weather);
nlohmann::json ai_preview_context(Host& host);
nlohmann::ordered_json ai_quick_capture_parse(Host& host, const std::string& text);
nlohmann::json ai_offload_reply(Host& host, const std::string& text, const std::optional<std::string>& opener);
// The settings from the page (a set secret shows as the mask, which means
// the stored one), or the stored settings.
nlohmann::ordered_json ai_test_connection(Host& host, std::optional<AiSettings> tested);

// Stores describe_ai_error(failure) as the AI state's last error: no copy,
// a failed save ignored, no snapshot.
void store_ai_last_error(Host& host, const std::string& failure);

// The live context vector of the runtime (taken under the runtime lock).
std::optional<LiveContextVector> live_context_vector(Host& host);

// ---- the background job of the tick ----

struct BackgroundAiJob {
  enum class Kind : unsigned char { ambient, memory } kind = Kind::ambient;
  Settings settings;  // the whole settings (memory) or with only `ai` read (ambient)
  nlohmann::json profile;
  std::string day;   // today's logical day key (ambient)
  std::string slot;  // the part of the day (ambient)
};

// The tick's choice under its locks (it records the time it considered a
// job); none when nothing is due or the conditions do not hold.
std::optional<BackgroundAiJob> prepare_memory_refresh(HostRuntime& rt, const StoreData& doc, int64_t now,
                                                      ActivityState state, bool busy);
// Swaps the busy flag; when it was clear starts the job on the outside
// threads, the job clearing the flag when it ends.
void start_memory_refresh(Host& host, BackgroundAiJob job, int64_t now);
// The job's body (run by start_memory_refresh).
void memory_refresh_task(Host& host, const BackgroundAiJob& job, int64_t now);

// ---- the trip follow-up ----

// What the follow-up uses of a weather reading and of a reverse lookup.
struct TripWeatherReading {
  std::string label;
  double tempC = 0.0;
};
struct TripRegionAnswer {
  std::optional<std::string> label;
  std::optional<std::string> country;
};
struct TripStoryLookups {
  // (place name, lat, lon, now) → a reading or none.
  std::function<std::optional<TripWeatherReading>(const std::string&, double, double, int64_t)> weather;
  // (lat, lon) → the region label and country, or none.
  std::function<std::optional<TripRegionAnswer>(double, double)> reverse;
};
struct TripStoryTask {
  std::string tripId;
  double lat = 0.0;
  double lon = 0.0;
  std::string weatherLabel;  // the place's admin when not blank, else its name
  int64_t startedAt = 0;
  AiSettings settings;
  std::optional<TravelStoryInputs> story;  // only when the AI gate for stories passed at the start
};

// The inputs of a trip just started (called under the document lock at the
// trip start, with the trip's now): the story only when AI is enabled,
// configured and travel stories are on.
TripStoryTask trip_story_task_for(const StoreData& doc, const Trip& trip, int64_t now,
                                  const std::optional<LiveContextVector>& live);
// Starts the follow-up on the outside threads and returns at once.
void spawn_trip_story_task(Host& host, TripStoryTask inputs, TripStoryLookups lookups);
// The follow-up's body: the weather and reverse lookups at the same time,
// the trip's weather and region, then the story draft (or the last error).
void trip_follow_up_task(Host& host, const TripStoryTask& inputs, const TripStoryLookups& lookups);

}  // namespace tide
