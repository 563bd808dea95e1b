#include "host/snapshot/snapshot.h"

#include <algorithm>
#include <set>

#include "core/care.h"
#include "core/context.h"
#include "core/growth.h"
#include "core/misc.h"
#include "core/places/names.h"
#include "core/receipts.h"
#include "core/saturating.h"
#include "core/schedule.h"
#include "core/travel/bands.h"
#include "host/snapshot/cloud_view.h"
#include "host/snapshot/snapshot_parts.h"

namespace tide {

namespace {

constexpr int64_t kDayMs = 86'400'000;
constexpr int64_t kLongActiveMs = 3'600'000;
constexpr uint32_t kDefaultGoalMl = 1700;
constexpr std::string_view kNextPreview[5] = {
    "下一段：成长期会想去看看房间外面的走廊。",
    "下一段：少年期会开始记录下雨天的声音。",
    "下一段：青年期会想动手修好一件旧东西。",
    "下一段：成熟期会把整间屋子留给明天。",
    "下一段：没有更高的阶段了，接下来是把这些照顾放进更长的日常。",
};

std::string_view evening_hint_for(Profile profile) {
  switch (profile) {
    case Profile::office:
      return "已经很晚了，今天就到这里吧。把屏幕调暗，留给明天。";
    case Profile::student:
      return "已经不早啦，今晚学习就到这里吧。给大脑留点消化时间，明天继续。";
    case Profile::nightOwl:
      return "夜深了，今天就先画个句号吧。合上屏幕歇一会儿，剩下的留给明天。";
    case Profile::minimal:
      return "已到晚间提醒时间，今天用机辛苦了，记得适时休息。";
  }
  return "";
}

uint32_t streak_level(int64_t streak) {
  if (streak >= 6'000'000) return 4;
  if (streak >= 4'500'000) return 3;
  if (streak >= 3'000'000) return 2;
  if (streak >= 1'800'000) return 1;
  return 0;
}

bool contains_type(const std::vector<CareType>& types, CareType t) {
  return std::find(types.begin(), types.end(), t) != types.end();
}

CareView care_view(const CareStatus& s) {
  CareView v;
  for (std::size_t i = 0; i < kCareTypes.size(); ++i) {
    v.items[kCareTypes[i]] = s.items[i];
  }
  v.aggregate = s.aggregate;
  v.displayPercent = s.displayPercent;
  v.enabledCount = s.enabledCount;
  v.counting = s.counting;
  v.modeLabel = std::string(s.modeLabel);
  v.mode = std::string(care_mode_name(s.mode));
  v.recommendation = s.recommendation;
  v.dueTypes = s.dueTypes;
  v.firstRecord = s.firstRecord;
  v.isFull = s.isFull;
  v.lastCountedAt = s.lastCountedAt;
  return v;
}

RhythmView rhythm_view(const StoreData& doc, int64_t now, uint8_t c) {
  RhythmView r;
  r.days = build_rhythm_days(doc.segments, now, 7, c);
  for (const auto& d : r.days) r.weekActiveMs += d.activeMs;
  const auto& segs = doc.segments;
  if (!segs.empty() && segs.back().state == ActivityState::active) {
    std::size_t first = segs.size() - 1;
    while (first > 0 && segs[first - 1].state == ActivityState::active) --first;
    int64_t end = segs.back().end ? std::min(now, *segs.back().end) : now;
    r.currentStreakMs = std::max<int64_t>(0, end - segs[first].start);
  }
  r.level = streak_level(r.currentStreakMs);
  bool longActive = !r.days.empty() && r.days.back().activeMs >= kLongActiveMs;
  const auto& work = doc.settings.work;
  if (work.eveningRemindEnabled && longActive && evening_hour_reached(now, work.eveningRemindHour, c)) {
    std::string fired = "evening_" + logical_day_key(now, c);
    const auto& list = doc.rhythm.fired;
    if (std::find(list.begin(), list.end(), fired) == list.end())
      r.eveningHint = std::string(evening_hint_for(doc.settings.profile));
  }
  const auto& high = doc.rhythm.highDays;
  if (high.size() >= 3) {
    std::size_t n = high.size();
    r.threeDayHigh = high[n - 1] == logical_day_key(now, c) &&
                     high[n - 2] == logical_day_key(sat_sub(now, kDayMs), c) &&
                     high[n - 3] == logical_day_key(sat_sub(now, 2 * kDayMs), c);
  }
  return r;
}

SharedList<CollectionItemView> collection_view(const std::vector<Discovery>& discoveries) {
  std::vector<CollectionItemView> collection;
  for (const auto& d : discoveries)
    collection.push_back(
        CollectionItemView{d.id, d.kind, d.title, d.text, d.at, d.sourceId, d.id.starts_with("souv_")});
  std::stable_sort(collection.begin(), collection.end(), [](const auto& a, const auto& b) { return a.at > b.at; });
  return std::make_shared<const std::vector<CollectionItemView>>(std::move(collection));
}

GrowthView growth_view(StoreData& doc, int64_t now, LedgerTally& tally, SnapshotText* text) {
  unlock_journeys(doc, now, &tally);
  GrowthView g;
  const GrowthStanding standing = growth_standing(doc, &tally);
  for (const auto& def : journey_definitions()) {
    auto view = build_growth_journeys_view(def, find_journey_state(std::as_const(doc.journeys), def.id), standing);
    if (def.id.starts_with("stage_"))
      g.stageExperiences.push_back(std::move(view));
    else
      g.journeys.push_back(std::move(view));
  }
  g.collection = text ? text->collection(doc.discoveries, [&] { return collection_view(doc.discoveries); })
                      : collection_view(doc.discoveries);
  g.nextPreview = std::string(kNextPreview[std::min<uint32_t>(standing.stage, 4)]);
  return g;
}

// The document's list as the writer keeps it, or a copy without one.
template <class T>
SharedList<T> shared_list(SnapshotText* text, const std::vector<T>& list) {
  if (text) return text->keep(list);
  return std::make_shared<const std::vector<T>>(list);
}
SharedList<CareEvent> shared_list(SnapshotText* text, const RecordList<CareEvent>& list) {
  if (text) return text->keep(list);
  return std::make_shared<const std::vector<CareEvent>>(list.items());
}

// Every snapshot, full or not, carries the settings with their secrets
// masked and the runtime counters.
void copy_settings_and_runtime(Snapshot& s, const StoreData& doc) {
  s.settings = doc.settings;
  mask_secret(s.settings.ai.apiKey);
  mask_secret(s.settings.ai.agentToken);
  mask_address_userinfo(s.settings.ai);
  s.runtime = doc.runtime;
  s.activity = doc.runtime.activity;
}

// The city the user's city name finds, as the local weather looks it up.
std::optional<std::string> user_city_match(const std::optional<std::string>& userCity, CityNameMemo* memo) {
  const std::string_view text = userCity ? trim_unicode(*userCity) : std::string_view();
  if (text.empty()) return std::nullopt;
  if (memo && memo->text == text) return memo->city;
  const auto hit = match_city_name(text);
  std::optional<std::string> city = hit ? std::optional(hit->name) : std::nullopt;
  if (memo) *memo = CityNameMemo{std::string(text), city};
  return city;
}

}  // namespace

std::string_view pet_line_for_pose(std::string_view pose) {
  if (pose == "water") return "要不要陪我喝口水？";
  if (pose == "eyes") return "陪我看看远处，好吗？";
  if (pose == "need") return "等你一起休息一下。";
  if (pose == "rest") return "慢慢来，不用盯着屏幕。";
  if (pose == "full") return "本轮关怀已补齐。";
  if (pose == "quiet") return "安静陪着你。";
  if (pose == "relief") return "已记录，舒服地伸展一下。";
  if (pose == "movement") return "一起伸个懒腰吧。";
  return "今天也一起慢慢来。";
}

bool evening_hour_reached(int64_t t, uint8_t hour, uint8_t cutoff) {
  auto local = local_from_ms(t);
  if (!local) return false;
  int h = static_cast<int>(local->hour);
  int f = std::min<int>(cutoff, 6);
  int g = std::min<int>(hour, 23);
  int hh = h < f ? h + 24 : h;
  int gg = g < f ? g + 24 : g;
  return hh >= gg;
}

Snapshot build_snapshot(const HostRuntime& rt, StoreData& doc, const SnapshotEnv& env) {
  const int64_t now = env.now;
  const uint8_t c = std::min<uint8_t>(doc.settings.work.dayCutoffHour, 6);
  const std::string today = logical_day_key(now, c);
  Snapshot s;
  s.version = rt.snapshotCount;
  s.now = now;

  // 1. Care block, from what the records hold as kept between builds.
  CareHistory scratchHistory;
  CareHistory& history = env.history ? *env.history : scratchHistory;
  history.update(doc.events);
  const std::set<CareType> recorded = history.recorded_types();
  const bool first = history.cares == 0;
  bool guideRunning = doc.guide && (doc.guide->step == GuideStep::running || doc.guide->step == GuideStep::awaiting);
  s.care = care_view(build_care_status(doc.care, doc.runtime, doc.settings, now, recorded, first, guideRunning));

  // 2. Ledger sums. A build nobody is shown reads them only to raise the
  // highest stage, which cannot rise past the last one: a year's ledger is
  // long, and that build runs every second.
  int64_t energy = 0, xp = 0, bond = 0;
  const bool sums = env.full || doc.travel.maxStage < 4;
  LedgerTally scratch;
  LedgerTally& tally = env.tally ? *env.tally : scratch;
  if (sums) {
    tally.update(doc.ledger);
    energy = tally.energy;
    xp = tally.xp;
    bond = tally.bond;
  }

  // 3. Pet.
  s.pet = doc.pet;
  std::string pose = doc.runtime.expression.empty() ? "calm" : doc.runtime.expression;
  s.pet.pose = pose;
  init_pet_life(s.pet, now);
  std::string_view line = pet_line_for_pose(pose);
  if (pose == "quiet" && rt.charge && !rt.charge->types.empty() && sat_sub(now, rt.charge->at) >= 0 &&
      sat_sub(now, rt.charge->at) <= 1000) {
    bool full = rt.celebration && rt.celebration->eventId == rt.charge->eventId;
    line = pet_line_for_pose(full ? "full" : "relief");
  }
  s.pet.line = std::string(line);

  // 4. Normalise the document.
  doc.activeJourneyId.reset();
  doc.journeyIdentityResolved = true;
  // current_stage from the sums above, without reading the ledger again.
  if (sums) {
    const uint64_t best =
        std::max<uint64_t>({stage_for_energy(energy).index, doc.travel.maxStage, stage_for_xp(xp).index});
    const uint32_t g = static_cast<uint32_t>(std::min<uint64_t>(4, best));
    if (doc.travel.maxStage < g) doc.travel.maxStage = g;
  }

  if (!env.full) {
    // Nobody is shown this one: only what the tray and the cloud read.
    copy_settings_and_runtime(s, doc);
    s.prompt = rt.prompt;
    if (doc.travel.active) {
      s.travel.active.emplace();
      s.travel.active->id = doc.travel.active->id;
      s.travel.active->place = doc.travel.active->place;
    }
    s.cloud = cloud_view(rt, doc, now, env.mainShown);
    return s;
  }

  // 5. Water. Only the events within reach of today are placed in local
  // time; in time order, only those are read.
  s.events = shared_list(env.text, doc.events);
  const bool eventsInOrder = env.text && env.text->events_in_time_order();
  const auto reach = logical_day_reach(now, c);
  const auto& events = doc.events;
  const auto firstNear =
      reach && eventsInOrder
          ? std::ranges::partition_point(events, [&](const CareEvent& e) { return e.startTime < reach->from; })
          : events.begin();
  for (auto it = firstNear; it != events.end(); ++it) {
    const CareEvent& e = *it;
    if (!e.confirmedByUser || !e.amountMl || *e.amountMl == 0) continue;
    if (reach ? !reach->holds(e.startTime) : logical_day_key(e.startTime, c) != today) continue;
    if (contains_type(e.types, CareType::water)) s.water.todayMl += *e.amountMl;
  }
  auto waterSetting = doc.settings.care.find(CareType::water);
  s.water.goalMl = waterSetting == doc.settings.care.end() ? kDefaultGoalMl : waterSetting->second.dailyMl;

  // 6. Growth numbers.
  StageInfo energyStage = stage_for_energy(energy);
  StageInfo xpStage = stage_for_xp(xp);
  uint32_t stage = std::min<uint32_t>(4, std::max<uint32_t>(energyStage.index, doc.travel.maxStage));
  int64_t vitality = today_vitality(doc, now, &tally);
  s.totals = TotalsView{energy,
                        xp,
                        bond,
                        stage,
                        std::string(stage_name(stage)),
                        xpStage.hasNext ? std::optional<int64_t>(xpStage.nextThreshold) : std::nullopt,
                        vitality,
                        energyStage.hasNext ? std::optional<int64_t>(energyStage.nextThreshold) : std::nullopt};

  // 7, 8. Travel.
  s.travel = travel_view(doc, now, energy, vitality, stage, s.totals.stageName, s.totals.nextStageVitality, env.text);
  s.travel.maxDistanceM = stage_reach_m(stage);
  s.travel.scope = std::string(random_trip_scope(stage));

  // 9. Growth view (unlocks journeys in the document).
  s.growth = growth_view(doc, now, tally, env.text);

  // 10, 11. Rhythm.
  s.rhythm = rhythm_view(doc, now, c);

  // 12. Goals and reflections.
  s.goals = shared_list(env.text, doc.goals);
  s.reflections = shared_list(env.text, doc.reflections);
  s.goalNudges = build_goal_nudges(doc, now);

  // 13. AI view.
  s.ai = ai_view(rt, doc, now, eventsInOrder);

  // 14. Copies.
  copy_settings_and_runtime(s, doc);
  s.userCityMatch = user_city_match(doc.settings.userCity, env.cityName);
  s.segments = shared_list(env.text, doc.segments);
  s.guide = doc.guide;
  s.away = doc.away;
  s.onboardingDone = doc.onboardingDone;
  s.displayCollectionId = doc.displayCollectionId;
  s.activeJourneyId = doc.activeJourneyId;
  s.journeyIdentityResolved = doc.journeyIdentityResolved;
  s.schema = doc.schema;
  s.appVersion = "1.0.1";

  // 15. Capabilities.
  s.capabilities.notifications = rt.notifications;
  s.capabilities.detection = rt.presence.idleValid ? "available" : "unsupported";
  s.capabilities.autostart = env.autostart;
  s.capabilities.tray = true;

  // 16. Runtime records.
  s.charge = rt.charge;
  s.celebration = rt.celebration;
  s.prompt = rt.prompt;
  if (rt.undo) {
    const auto& u = *rt.undo;
    s.undo = UndoView{u.eventId, u.at, u.types, u.from, u.to, u.label};
  }

  // 17. Cloud.
  s.cloud = cloud_view(rt, doc, now, env.mainShown);

  // 18. Receipt.
  s.receipt = receipt_state_view(rt, doc, now, c);

  // 19. Backup.
  s.backup = rt.backup;
  return s;
}

}  // namespace tide
