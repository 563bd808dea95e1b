#include "host/ai/ai_ops.h"

#include <algorithm>

#include "ai/profile.h"
#include "ai/prompts.h"
#include "core/care.h"
#include "core/receipts.h"
#include "core/saturating.h"
#include "core/schedule.h"
#include "core/text.h"
#include "core/travel/bands.h"
#include "host/host.h"
#include "host/secrets.h"
#include "platform/side_job.h"

namespace tide {

namespace {

using nlohmann::json;

constexpr int64_t kConsiderEveryMs = 900'000;
constexpr int64_t kAmbientStaleMs = 10'800'000;
constexpr int64_t kMemoryEveryMs = 43'200'000;
constexpr uint64_t kTodayActiveSec = 1200;

AiChannel channel(Host& host) { return AiChannel{host.ai_backends(), &host.outside_stop()}; }

bool ai_ready(const AiSettings& ai) { return ai.enabled && is_ai_configured(ai); }

json used_props(std::string_view feature, AiProvider provider) {
  return json{{"feature", feature}, {"provider", ai_provider_telemetry_name(provider)}};
}

// A change by the document's protocol, then the snapshot.
OpResult change_and_emit(Host& host, const std::function<std::expected<void, std::string>(StoreData&)>& change) {
  auto r = mutate(host.store(), change);
  if (!r) return std::unexpected(r.error());
  return emit_snapshot(host);
}

// A background write: no copy, saved by the store's writer, nothing emitted;
// and nothing at all once the program is quitting.
void background_write(Host& host, const std::function<bool(StoreData&)>& change) {
  if (host.outside_stop().load()) return;
  host.store().wait_held_changes();  // not under a change that may yet be put back
  auto doc = host.lock_store();
  if (!change(*doc)) return;
  host.store().changed();
}

json receipt_facts_daily(const DailyReceipt& r, bool yesterday) {
  json f{{"careCount", r.careCount}, {"waterCount", r.waterCount},       {"waterMl", r.waterMl},
         {"eyesCount", r.eyesCount}, {"movementCount", r.movementCount}, {"activeMin", r.activeMs / 60'000}};
  if (yesterday) {
    f["longestActiveMin"] = r.longestActiveMs / 60'000;
    f["restCount"] = r.restCount;
  } else {
    f["vitalityEarned"] = r.vitalityEarned;
  }
  return f;
}

json receipt_facts_weekly(const WeeklyReceipt& r) {
  return json{
      {"careCount", r.careCount},           {"waterCount", r.waterCount},       {"waterMl", r.waterMl},
      {"eyesCount", r.eyesCount},           {"movementCount", r.movementCount}, {"activeMin", r.activeMs / 60'000},
      {"vitalityEarned", r.vitalityEarned}, {"waterGoalDays", r.waterGoalDays}, {"tripPlaces", r.tripsPlaces}};
}

}  // namespace

std::optional<LiveContextVector> live_context_vector(Host& host) {
  auto lock = host.lock_runtime();
  const MomentState& m = host.rt().moment;
  return LiveContextVector{m.visualLoad, m.cognitiveLoad, m.bodyLoad, m.windowOpenness, m.rhythmDrift};
}

void store_ai_last_error(Host& host, const std::string& failure) {
  background_write(host, [&](StoreData& d) {
    d.ai.lastError = mask_ai_secrets(describe_ai_error(failure), d.settings.ai);
    return true;
  });
}

// ---- receipt insight ----

OpResult ai_enhance_receipt_run(Host& host, const std::string& kindArg, const std::optional<std::string>& weekStart) {
  const int64_t now = host.now();
  const auto live = live_context_vector(host);
  const std::string kind = kindArg == "weekly" ? "weekly" : kindArg == "offwork" ? "offwork" : "yesterday";
  AiSettings settings;
  json profile, facts;
  std::string title, key;
  {
    auto doc = host.lock_store();
    const StoreData& d = *doc;
    if (!d.settings.ai.features.receiptInsights) return std::unexpected("小票洞察开关还没打开");
    profile = build_behavior_profile(d, now, live);
    settings = d.settings.ai;
    if (kind == "weekly") {
      const std::string week = weekStart && !trim_unicode(*weekStart).empty()
                                   ? *weekStart
                                   : week_start_key(now, capped_cutoff(d.settings.work.dayCutoffHour));
      auto r = compose_weekly_receipt(d, week, now);
      if (!r) return std::unexpected("这一周还没有可提炼的记录");
      title = "这一周的小票";
      key = "weekly:" + week;
      facts = receipt_facts_weekly(*r);
    } else if (kind == "offwork") {
      const DailyReceipt r = compose_offwork_receipt(d, now);
      title = "今天的收工小票";
      key = "offwork:" + r.date;
      facts = receipt_facts_daily(r, false);
    } else {
      auto r = compose_yesterday_receipt(d, now);
      if (!r) return std::unexpected("昨天还没有可提炼的记录");
      title = "昨天的回顾小票";
      key = "yesterday:" + r->date;
      facts = receipt_facts_daily(*r, true);
    }
  }
  if (!ai_ready(settings)) return std::unexpected("AI 还没连接，继续用本地小票就好");
  const std::string user = receipt_insight_prompt(title, facts, profile);
  AiReply reply = channel(host).ask(settings, "receipt_insight", ai_system_prompt(kAiToneGentle), user, profile);
  auto lines = reply ? read_receipt_insight(*reply)
                     : std::expected<std::vector<std::string>, std::string>(std::unexpected(reply.error()));
  if (!lines) {
    store_ai_last_error(host, lines.error());
    return std::unexpected(mask_ai_secrets(describe_ai_error(lines.error()), settings));
  }
  if (host.outside_stop().load()) return std::unexpected(describe_ai_error(""));
  auto saved = mutate(host.store(), [&](StoreData& d) {
    store_receipt_insight(d.ai, key, std::move(*lines));
    d.ai.lastError.reset();
  });
  if (!saved) return std::unexpected(saved.error());
  json props = used_props("receipt_insights", settings.provider);
  props["kind"] = kind;
  track(host, "ai_used", "ai", props, now);
  return emit_snapshot(host);
}

// ---- memory cards and suggestions ----

OpResult ai_memory_upsert_apply(Host& host, const std::optional<std::string>& id, const std::string& category,
                                const std::string& text) {
  const int64_t now = host.now();
  return change_and_emit(host, [&](StoreData& d) { return upsert_memory_card(d.ai, id, category, text, now); });
}

OpResult ai_memory_delete_apply(Host& host, const std::string& id) {
  return change_and_emit(host, [&](StoreData& d) -> std::expected<void, std::string> {
    const auto removed = std::erase_if(d.ai.memories, [&](const UserMemoryItem& m) { return m.id == id; });
    if (removed == 0) return std::unexpected("找不到这张记忆卡");
    return {};
  });
}

OpResult ai_suggestion_apply(Host& host, const std::string& id) {
  const int64_t now = host.now();
  return change_and_emit(host, [&](StoreData& d) -> std::expected<void, std::string> {
    auto it = std::find_if(d.ai.suggestions.begin(), d.ai.suggestions.end(),
                           [&](const RhythmSuggestion& s) { return s.id == id; });
    if (it == d.ai.suggestions.end()) return std::unexpected("找不到这条建议");
    if (it->applied || it->dismissed) return std::unexpected("这条建议已经处理过了");
    auto next = settings_with_suggestion(d.settings, *it);
    if (!next) return std::unexpected(next.error());
    d.settings = std::move(*next);
    d.care = sync_care_items_with_settings(d.care, d.settings.care, now);
    it->applied = true;
    return {};
  });
}

OpResult ai_suggestion_dismiss(Host& host, const std::string& id) {
  return change_and_emit(host, [&](StoreData& d) -> std::expected<void, std::string> {
    auto it = std::find_if(d.ai.suggestions.begin(), d.ai.suggestions.end(),
                           [&](const RhythmSuggestion& s) { return s.id == id; });
    if (it == d.ai.suggestions.end()) return std::unexpected("找不到这条建议");
    if (it->applied) return std::unexpected("这条建议已经采纳过了");
    it->dismissed = true;
    return {};
  });
}

// ---- memory refresh and ambient lines ----

OpResult ai_memory_refresh_run(Host& host) {
  const int64_t now = host.now();
  const auto live = live_context_vector(host);
  Settings settings;
  json profile;
  {
    auto doc = host.lock_store();
    settings = doc->settings;
    profile = build_behavior_profile(*doc, now, live);
  }
  if (!ai_ready(settings.ai)) return std::unexpected("先在设置里连上 AI，再来提炼记忆");
  if (!settings.ai.features.memoryProfile) return std::unexpected("记忆画像开关还没打开");
  auto outcome = memory_refresh_run(channel(host), settings, profile, now);
  if (!outcome) {
    store_ai_last_error(host, outcome.error());
    return std::unexpected(mask_ai_secrets(describe_ai_error(outcome.error()), settings.ai));
  }
  if (host.outside_stop().load()) return std::unexpected(describe_ai_error(""));
  auto saved = mutate(host.store(), [&](StoreData& d) {
    apply_memory_refresh(d, outcome->memories, outcome->suggestions, now);
    apply_policy_bias(d, outcome->policyBias, now);
  });
  if (!saved) return std::unexpected(saved.error());
  track(host, "ai_used", "ai", used_props("memory_refresh", settings.ai.provider), now);
  return emit_snapshot(host);
}

OpResult ai_refresh_ambient_run(Host& host, const std::optional<std::string>& weather) {
  const int64_t now = host.now();
  const auto live = live_context_vector(host);
  AiSettings settings;
  json profile;
  std::string date, slot;
  {
    auto doc = host.lock_store();
    settings = doc->settings.ai;
    profile = build_behavior_profile(*doc, now, live);
    date = local_date_key(now);
    slot = std::string(day_slot_for_ms(now));
  }
  if (!ai_ready(settings)) return std::unexpected("AI 还没连接，先保留本地台词");
  if (!settings.features.ambientCopy) return std::unexpected("语境台词开关还没打开");
  auto pack = generate_ambient_copy(channel(host), settings, profile, date, slot, weather.value_or(""), now);
  if (!pack) {
    store_ai_last_error(host, pack.error());
    return std::unexpected(mask_ai_secrets(describe_ai_error(pack.error()), settings));
  }
  if (host.outside_stop().load()) return std::unexpected(describe_ai_error(""));
  auto saved = mutate(host.store(), [&](StoreData& d) {
    d.ai.ambientCache = std::move(*pack);
    d.ai.lastError.reset();
  });
  if (!saved) return std::unexpected(saved.error());
  track(host, "ai_used", "ai", used_props("ambient", settings.provider), now);
  return emit_snapshot(host);
}

json ai_preview_context(Host& host) {
  const auto live = live_context_vector(host);
  auto doc = host.lock_store();
  return build_behavior_profile(*doc, host.now(), live);
}

// ---- quick capture, offload, connection test ----

nlohmann::ordered_json ai_quick_capture_parse(Host& host, const std::string& text) {
  const int64_t now = host.now();
  AiSettings settings;
  uint32_t cup = 250;
  {
    auto doc = host.lock_store();
    settings = doc->settings.ai;
    auto it = doc->settings.care.find(CareType::water);
    if (it != doc->settings.care.end()) cup = it->second.cupMl;
  }
  const bool ready = ai_ready(settings);
  QuickCaptureProposal p =
      quick_capture_parse(channel(host), settings, ready && settings.features.quickCapture, text, cup);
  if (ready) track(host, "ai_used", "ai", used_props("quick_capture", settings.provider), now);
  return quick_capture_json(p);
}

json ai_offload_reply(Host& host, const std::string& text, const std::optional<std::string>& opener) {
  const int64_t now = host.now();
  const auto live = live_context_vector(host);
  AiSettings settings;
  json profile;
  {
    auto doc = host.lock_store();
    settings = doc->settings.ai;
    profile = build_behavior_profile(*doc, now, live);
  }
  const bool ready = ai_ready(settings);
  auto lines =
      offload_reply(channel(host), settings, ready && settings.features.restOffloadReply, text, opener, profile);
  if (ready) track(host, "ai_used", "ai", used_props("offload", settings.provider), now);
  return json{{"lines", lines}};
}

nlohmann::ordered_json ai_test_connection(Host& host, std::optional<AiSettings> tested) {
  std::string nickname;
  std::vector<SettingsProblem> refused;
  {
    auto doc = host.lock_store();
    nickname = doc->settings.nickname;
    if (tested) {
      refused = keep_masked_secrets(*tested, doc->settings.ai);
      auto bad = secret_character_problems(*tested);
      refused.insert(refused.end(), bad.begin(), bad.end());
    } else {
      tested = doc->settings.ai;
    }
  }
  if (!refused.empty()) {
    // Nothing is sent: not the stored key to an address it was not given for,
    // nor a key that cannot be a header.
    ConnectionTestResult r;
    r.provider = tested->provider;
    r.error = refused.front().message;
    return connection_test_json(r);
  }
  return connection_test_json(run_connection_test(channel(host), *tested, nickname));
}

// ---- background job ----

std::optional<BackgroundAiJob> prepare_memory_refresh(HostRuntime& rt, const StoreData& d, int64_t now,
                                                      ActivityState state, bool busy) {
  const Settings& s = d.settings;
  if (state != ActivityState::active || !s.privacy.detectionEnabled || !s.privacy.contextSignalsEnabled ||
      !d.onboardingDone || !ai_ready(s.ai) || now - rt.memoryRefreshTriedAt < kConsiderEveryMs || busy)
    return std::nullopt;
  rt.memoryRefreshTriedAt = now;
  const std::string day = logical_day_key(now, capped_cutoff(s.work.dayCutoffHour));
  const std::string slot(day_slot_for_ms(now));
  const auto& cache = d.ai.ambientCache;
  const bool ambientDue =
      s.ai.features.ambientCopy &&
      (!cache || cache->date != day || (cache->slot != slot && sat_sub(now, cache->generatedAt) >= kAmbientStaleMs));
  uint64_t todayActive = 0;
  for (const auto& slotAgg : d.context.slots)
    if (slotAgg.date == day) sat_accumulate(todayActive, uint64_t{slotAgg.activeSec});
  const bool biasActive = d.context.policyBias && now < d.context.policyBias->expiresAt;
  std::optional<BackgroundAiJob::Kind> kind;
  if (!biasActive && todayActive >= kTodayActiveSec && s.ai.features.memoryProfile) {
    if (ambientDue)
      kind = BackgroundAiJob::Kind::ambient;
    else if (!d.ai.lastMemoryRefreshAt || sat_sub(now, *d.ai.lastMemoryRefreshAt) >= kMemoryEveryMs)
      kind = BackgroundAiJob::Kind::memory;
  } else if (ambientDue) {
    kind = BackgroundAiJob::Kind::ambient;
  }
  if (!kind) return std::nullopt;
  const MomentState& m = rt.moment;
  const LiveContextVector live{m.visualLoad, m.cognitiveLoad, m.bodyLoad, m.windowOpenness, m.rhythmDrift};
  BackgroundAiJob job;
  job.kind = *kind;
  job.profile = build_behavior_profile(d, now, live);
  if (job.kind == BackgroundAiJob::Kind::memory) {
    job.settings = s;
  } else {
    job.settings.ai = s.ai;
    job.day = day;
    job.slot = slot;
  }
  return job;
}

void memory_refresh_task(Host& host, const BackgroundAiJob& job, int64_t now) {
  const AiChannel ai = channel(host);
  if (job.kind == BackgroundAiJob::Kind::memory) {
    auto outcome = memory_refresh_run(ai, job.settings, job.profile, now);
    if (!outcome) return;
    background_write(host, [&](StoreData& d) {
      apply_memory_refresh(d, outcome->memories, outcome->suggestions, now);
      apply_policy_bias(d, outcome->policyBias, now);
      return true;
    });
    return;
  }
  auto pack = generate_ambient_copy(ai, job.settings.ai, job.profile, job.day, job.slot, "", now);
  if (!pack) return;
  background_write(host, [&](StoreData& d) {
    d.ai.ambientCache = std::move(*pack);
    d.ai.lastError.reset();
    return true;
  });
}

void start_memory_refresh(Host& host, BackgroundAiJob job, int64_t now) {
  if (host.memoryRefreshBusy.exchange(true, std::memory_order_acq_rel)) return;
  host.spawn_outside([&host, job = std::move(job), now] {
    struct ClearBusy {
      Host& h;
      ~ClearBusy() { h.memoryRefreshBusy.store(false); }
    } clear{host};
    memory_refresh_task(host, job, now);
  });
}

// ---- trip follow-up ----

TripStoryTask trip_story_task_for(const StoreData& d, const Trip& trip, int64_t now,
                                  const std::optional<LiveContextVector>& live) {
  TripStoryTask t;
  t.tripId = trip.id;
  t.lat = trip.place.lat;
  t.lon = trip.place.lon;
  t.weatherLabel = trip.place.admin && !trim_unicode(*trip.place.admin).empty() ? *trip.place.admin : trip.place.name;
  t.startedAt = now;
  t.settings = d.settings.ai;
  if (ai_ready(t.settings) && t.settings.features.travelStories) {
    TravelStoryInputs in;
    in.name = trip.place.name;
    in.category = trip.place.category;
    in.region = trip.place.admin.value_or("");
    in.season = story_season(now);
    in.timeOfDay = story_time_of_day(now);
    in.visits = trip.visitNo;
    in.distance = format_distance_text(trip.distanceM);
    in.context = build_behavior_profile(d, now, live);
    t.story = std::move(in);
  }
  return t;
}

void trip_follow_up_task(Host& host, const TripStoryTask& in, const TripStoryLookups& lookups) {
  // Both lookups at once: the weather on a thread of its own, the region here.
  std::optional<TripWeatherReading> reading;
  SideJob weather([&] {
    try {
      if (lookups.weather) reading = lookups.weather(in.weatherLabel, in.lat, in.lon, in.startedAt);
    } catch (...) {
      reading.reset();  // a lookup that fails counts as no answer
    }
  });
  std::optional<TripRegionAnswer> region;
  try {
    if (lookups.reverse) region = lookups.reverse(in.lat, in.lon);
  } catch (...) {
    region.reset();
  }
  weather.join();

  std::optional<std::string> weatherText;
  if (reading) weatherText = story_weather_text(reading->label, reading->tempC);
  std::optional<std::string> newRegion;
  if (weatherText || region) {
    background_write(host, [&](StoreData& d) {
      auto& active = d.travel.active;
      if (!active || active->id != in.tripId) return false;
      if (weatherText) active->weather = *weatherText;
      PlaceSnapshot& place = active->place;
      if (region && region->label) {
        if (!place.admin || trim_unicode(*place.admin).empty() ||
            count_scalars(*place.admin) < count_scalars(*region->label))
          place.admin = *region->label;
        newRegion = place.admin;
      }
      if (region && region->country && (!place.country || trim_unicode(*place.country).empty()))
        place.country = *region->country;
      return true;
    });
  }
  if (!in.story) return;
  TravelStoryInputs story = *in.story;
  if (weatherText) story.weather = *weatherText;
  if (newRegion) story.region = *newRegion;
  AiReply reply = channel(host).ask(in.settings, "travel_story", ai_system_prompt(kAiToneGentle),
                                    travel_story_prompt(story), story.context);
  auto draft = reply ? read_travel_story(*reply, in.tripId, in.startedAt)
                     : std::expected<TravelAiDraft, std::string>(std::unexpected(reply.error()));
  if (!draft) {
    store_ai_last_error(host, draft.error());
    return;
  }
  background_write(host, [&](StoreData& d) {
    if (!d.travel.active || d.travel.active->id != in.tripId) return false;  // settled or cancelled meanwhile
    d.ai.travelDrafts.insert_or_assign(in.tripId, std::move(*draft));
    d.ai.lastError.reset();
    return true;
  });
}

void spawn_trip_story_task(Host& host, TripStoryTask inputs, TripStoryLookups lookups) {
  host.spawn_outside([&host, inputs = std::move(inputs), lookups = std::move(lookups)] {
    trip_follow_up_task(host, inputs, lookups);
  });
}

}  // namespace tide
