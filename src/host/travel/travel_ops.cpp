#include "host/travel/travel_ops.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_set>

#include "core/growth.h"
#include "host/displays.h"
#include "core/places/candidate_list.h"
#include "core/places/names.h"
#include "core/places/osm.h"
#include "core/text.h"
#include "core/travel/bands.h"
#include "core/travel/candidates.h"
#include "core/travel/geo.h"
#include "core/travel/settle.h"
#include "core/places/precision.h"
#include "host/ai/ai_ops.h"
#include "poi_index/poi_index.h"
#include "travel/geo_services.h"
#include "travel/place_search.h"
#include "travel/queries.h"
#include "travel/trip_choice.h"

namespace tide {

namespace {

constexpr std::size_t kKeptPlacesMax = 40;
constexpr int64_t kCallBackWindowMs = 300'000;
constexpr int64_t kReceiptGraceMs = 300'000;
constexpr std::chrono::milliseconds kRandomSearchTimeout{12'000};
constexpr const char* kRoughPlaceTooNear = "这处地方只知道大概位置，离家这么近说不准远近，换一处吧";

// a − b without overflow, saturated.
int64_t span(int64_t a, int64_t b) {
  int64_t out = 0;
  if (__builtin_sub_overflow(a, b, &out)) return a > b ? INT64_MAX : INT64_MIN;
  return out;
}

std::string_view distance_bucket(uint32_t distanceM) {
  if (distanceM < 5'000) return "short";
  if (distanceM < 100'000) return "mid";
  return "far";
}

// The follow-up's lookups: the weather and the region at the destination.
TripStoryLookups trip_lookups(Host& host) {
  GeoServices* geo = &host.geo();
  TripStoryLookups l;
  l.weather = [geo](const std::string& label, double lat, double lon, int64_t at) -> std::optional<TripWeatherReading> {
    auto w = geo->fetch_current_weather(label, lat, lon, at);
    if (!w) return std::nullopt;
    return TripWeatherReading{w->label, w->tempC};
  };
  l.reverse = [geo](double lat, double lon) -> std::optional<TripRegionAnswer> {
    auto r = geo->reverse_geocode(lat, lon);
    if (!r) return std::nullopt;
    return TripRegionAnswer{r->label, r->country};
  };
  return l;
}

const PlaceSnapshot* find_kept(const std::vector<PlaceSnapshot>& kept, std::string_view id) {
  for (const auto& p : kept)
    if (p.providerId == id || place_key(p) == id) return &p;
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Trip start

OpResult travel_start_apply(Host& host, const std::string& placeId, std::optional<RouteInfo> route) {
  const int64_t now = host.now();
  std::string tripId;
  host.store().retry_failed_save();
  {
    auto doc = host.lock_store();
    if (auto refused = host.store().refuse_change()) return std::unexpected(std::move(*refused));
    TravelState& t = doc->travel;
    const uint64_t stage = current_stage(*doc);
    if (t.maxStage < stage) t.maxStage = stage;
    if (!t.home) return std::unexpected(std::string("先告诉它从哪儿出发"));
    if (t.active) return std::unexpected(std::string("它还在外面，等它回来再出发"));
    const PlaceSnapshot* found = find_kept(t.candidates, placeId);
    if (!found) return std::unexpected(std::string("这处地方没有可用的坐标，换一处"));
    const PlaceSnapshot place = *found;
    if (stage < 4 && place.provider == "world")
      return std::unexpected(std::string("世界地标会在成熟期解锁，等它再长大一点吧"));
    const HomeFix& home = *t.home;
    const uint32_t distance = distance_m(home.lat, home.lon, place.lat, place.lon);
    if (distance > stage_reach_m(stage))
      return std::unexpected(std::string("这处地方还在更远的范围里，等它再长大一点再去吧"));
    if (distance < 100) return std::unexpected(std::string("这处太近了，换一个稍远的地方"));
    // A built-in place known only roughly cannot be priced or timed this close.
    if (too_near_for_position(place_nearest_m(place), distance))
      return std::unexpected(std::string(kRoughPlaceTooNear));
    const DistanceBand* band = band_for_distance(distance);
    if (!band) band = &kDistanceBands.back();
    const uint64_t cost = trip_cost_for_distance(distance, is_first_trip(t.trips)).value_or(band->cost);
    const int64_t vitality = today_vitality(*doc, now);
    if (vitality < 0 || static_cast<uint64_t>(vitality) < cost)
      return std::unexpected("今天还差 " + std::to_string(static_cast<int64_t>(cost) - vitality) +
                             " 点活力；先记一次关怀");

    tripId = "trip_" + std::to_string(now) + "_" + std::to_string(t.trips.size() + t.spends.size() + 1);
    Trip trip;
    trip.id = tripId;
    trip.place = place;
    trip.origin = home;
    trip.distanceM = distance;
    trip.bearingDeg = bearing_degrees(home.lat, home.lon, place.lat, place.lon);
    trip.band = band->band;
    trip.startedAt = now;
    trip.endsAt = now + static_cast<int64_t>(band->durationMs);
    trip.cost = static_cast<int64_t>(cost);
    trip.status = "away";
    trip.visitNo = count_place_visits(t.trips, place) + 1;
    trip.route = std::move(route);
    VitalitySpend spend;
    spend.id = "spend_" + tripId;
    spend.tripId = tripId;
    spend.amount = static_cast<int64_t>(cost);
    spend.at = now;
    // Everything above only checked and prepared: no copy to put back. A
    // throw between the two changes leaves a document never to be saved.
    try {
      push_vitality_spend(t.spends, std::move(spend));
      t.active = std::move(trip);
    } catch (...) {
      host.store().distrust_document();
      throw;
    }
    host.store().changed();
  }
  SnapshotOut out = emit_snapshot(host);

  // What the follow-up needs, one lock at a time; it runs on an outside
  // thread and the start never waits for it.
  const std::optional<LiveContextVector> live = live_context_vector(host);
  std::string_view bucket = "unknown";
  std::optional<TripStoryTask> task;
  {
    auto doc = host.lock_store();
    if (const auto& active = doc->travel.active) {
      bucket = distance_bucket(active->distanceM);
      task = trip_story_task_for(*doc, *active, now, live);
    }
  }
  track(host, "travel_start", "travel", {{"distance_bucket", bucket}}, now);
  if (task) spawn_trip_story_task(host, std::move(*task), trip_lookups(host));
  return out;
}

OpResult travel_start_random(Host& host, std::optional<uint64_t> nonce) {
  const int64_t now = host.now();
  const uint64_t seed = nonce.value_or(static_cast<uint64_t>(now));
  uint64_t stage = 0;
  int64_t vitality = 0;
  bool first = true;
  HomeFix home;
  std::vector<VisitedPlace> visited;
  {
    auto doc = host.lock_store();
    const TravelState& t = doc->travel;
    if (t.active) return std::unexpected(std::string("它还在外面，等它回来再出发"));
    if (!t.home) return std::unexpected(std::string("先告诉它从哪儿出发"));
    stage = current_stage(*doc);
    vitality = today_vitality(*doc, now);
    first = is_first_trip(t.trips);
    home = *t.home;
    visited = visited_places(t.trips);
  }
  if (auto gate = random_trip_gate(vitality, first)) return std::unexpected(*gate);
  const std::string_view scope = random_trip_scope(stage);
  const uint32_t radius = random_trip_radius(scope);

  std::optional<PlaceSnapshot> picked;
  if (stage >= 3 && scope == "global" && vitality >= 56 && seed % 3 != 0)
    picked = pick_trip_place(affordable_landmarks(home.lat, home.lon, vitality, first), visited, seed);
  if (!picked)
    picked = pick_trip_place(
        scenic_index_places(poi_index(), poi_precision(), home.lat, home.lon, radius, vitality, first), visited, seed);
  if (!picked) {
    const uint32_t limit = std::min(radius, live_search_reach(vitality, first));
    const auto centres = live_search_centres(scope, limit, home.lat, home.lon);
    const SearchCentre centre = centres[seed % centres.size()];
    std::vector<PlaceSnapshot> found;
    if (auto elements =
            host.geo().overpass_primary(overpass_candidate_query(25'000, centre.lat, centre.lon), kRandomSearchTimeout))
      found = build_candidate_list(overpass_elements_to_places(*elements), centre.lat, centre.lon);
    picked = pick_trip_place(live_search_keep(found, home.lat, home.lon, radius, vitality, first), visited, seed);
  }
  if (!picked) return std::unexpected(std::string(kNothingScenicNearby));
  complete_picked_place(*picked);
  if (auto kept = keep_candidate_place(host, *picked); !kept) return kept;
  return travel_start_apply(host, picked->providerId, std::nullopt);
}

// ---------------------------------------------------------------------------
// Call-back, settlement, tearing

OpResult travel_cancel(Host& host, const std::string& tripId) {
  const int64_t now = host.now();
  return emit_after(host, mutate(host.store(), [&](StoreData& d) -> std::expected<void, std::string> {
                      TravelState& t = d.travel;
                      if (!t.active) return std::unexpected(std::string("它不在外面"));
                      if (t.active->id != tripId) return std::unexpected(std::string(kTripNotFound));
                      if (span(now, t.active->startedAt) > kCallBackWindowMs)
                        return std::unexpected(std::string("已经走远了，叫不回来；它会按计划回来"));
                      Trip trip = std::move(*t.active);
                      t.active.reset();
                      trip.status = "canceled";
                      trip.canceledAt = now;
                      for (auto& s : t.spends)
                        if (s.tripId == trip.id) {
                          s.refundedAt = now;
                          break;
                        }
                      t.trips.push_back(std::move(trip));
                      return {};
                    }));
}

bool travel_receipt_quiet(const HostRuntime& rt, const StoreData& doc, int64_t now) {
  const RuntimeState& r = doc.runtime;
  if (r.meeting) return true;
  if (rt.fullscreen) return true;
  if (r.autoMeeting && doc.settings.notify.meetingMute) return true;
  if (r.paused) return true;
  if (rt.restActive || rt.cloudShown || rt.prompt || rt.cloudHoldUntil > now) return true;
  if (r.muteUntil && *r.muteUntil > now) return true;
  if (r.snoozeUntil && *r.snoozeUntil > now) return true;
  return r.activity == ActivityState::away || r.activity == ActivityState::locked ||
         r.activity == ActivityState::sleeping;
}

OpResult travel_settle(Host& host, const std::string& tripId) {
  const int64_t now = host.now();
  auto saved = mutate(host.store(), [&](StoreData& d) -> std::expected<void, std::string> {
    auto settled = settle_trip(d, tripId, now);
    if (!settled) return std::unexpected(settled.error());
    return {};
  });
  if (!saved) return std::unexpected(saved.error());

  const SnapshotOut first = emit_snapshot(host);
  const auto& travel = first.snapshot.travel;
  const bool printed = std::any_of(travel.receipts->begin(), travel.receipts->end(),
                                   [&](const TripReceiptView& r) { return r.tripId == tripId && !r.tornAt; });
  if (!printed) return emit_snapshot(host);
  track(host, "travel_settle", "travel", nlohmann::json::object(), now);
  if (!travel.desktopReceipt) return emit_snapshot(host);

  const int64_t now2 = host.now();
  bool quiet = false;
  {
    auto runtime = host.lock_runtime();
    {
      auto doc = host.lock_store();
      quiet = travel_receipt_quiet(host.rt(), *doc, now2);
    }
    HostRuntime& rt = host.rt();
    rt.receiptTripId = tripId;
    rt.receipt.reset();
    rt.weeklyReceipt.reset();
    rt.receiptQueued = quiet;
    if (!quiet) {
      rt.receiptShowing = true;
      raise_time(rt.promptGraceUntil, now2, kReceiptGraceMs);
    }
  }
  if (quiet) return emit_snapshot(host);
  // The page is sent the trip's receipt before its window shows.
  SnapshotOut out = emit_snapshot(host, "receipt");
  // The shell places the window by the font scale on the primary display's
  // work area; a failure there never reaches the reply.
  if (auto placed = show_receipt_strip(host); !placed)
    std::fprintf(stderr, "[tide] receipt window not placed: %s\n", placed.error().c_str());
  return out;
}

OpResult travel_tear(Host& host, const std::string& tripId) {
  const int64_t now = host.now();
  return emit_after(host, mutate(host.store(), [&](StoreData& d) { tear_trip_receipt(d.travel.trips, tripId, now); }));
}

// ---------------------------------------------------------------------------
// Kept places

OpResult save_candidates(Host& host, const std::vector<PlaceSnapshot>& places) {
  return emit_after(host, mutate(host.store(), [&](StoreData& d) -> std::expected<void, std::string> {
                      if (!d.travel.home) return std::unexpected(std::string("先设定出发地"));
                      std::vector<PlaceSnapshot> taken;
                      std::unordered_set<std::string> keys;
                      for (const auto& p : places) {
                        if (taken.size() >= kKeptPlacesMax) break;
                        if (!validate_place(p)) continue;
                        if (!keys.insert(place_key(p)).second) continue;
                        taken.push_back(p);
                      }
                      if (taken.empty()) return std::unexpected(std::string("没有可用的真实地点"));
                      d.travel.candidates = std::move(taken);
                      return {};
                    }));
}

OpResult keep_candidate_place(Host& host, const PlaceSnapshot& place) {
  return emit_after(host, mutate(host.store(), [&](StoreData& d) -> std::expected<void, std::string> {
                      if (!d.travel.home) return std::unexpected(std::string("先设定出发地"));
                      if (!validate_place(place)) return std::unexpected(std::string("这处地方没有可用的坐标，换一处"));
                      auto& kept = d.travel.candidates;
                      const bool known = std::any_of(kept.begin(), kept.end(),
                                                     [&](const PlaceSnapshot& p) { return same_place_key(p, place); });
                      if (!known) {
                        if (kept.size() >= kKeptPlacesMax) kept.erase(kept.begin());
                        kept.push_back(place);
                      }
                      return {};
                    }));
}

OpResult travel_refresh_candidates(Host& host, bool network) {
  HomeFix home;
  uint64_t stage = 0;
  {
    auto doc = host.lock_store();
    if (!doc->travel.home) return std::unexpected(std::string("先告诉它从哪儿出发"));
    home = *doc->travel.home;
    stage = current_stage(*doc);
  }
  const uint32_t radius = std::clamp<uint32_t>(stage_reach_m(stage), 3'000, 25'000);
  const std::vector<PlaceSnapshot> near =
      refresh_index_places(poi_index(), poi_precision(), home.lat, home.lon, radius);
  std::vector<PlaceSnapshot> list = build_candidate_list(near, home.lat, home.lon);
  if (network || list.empty()) {
    const std::string query = overpass_candidate_query(list.empty() ? 25'000 : radius, home.lat, home.lon);
    if (auto elements = host.geo().overpass_post(query)) {
      std::vector<PlaceSnapshot> merged = list;
      for (auto& p : build_candidate_list(overpass_elements_to_places(*elements), home.lat, home.lon))
        merged.push_back(std::move(p));
      list = dedupe_within_200m(merged);
    }
  }
  if (list.empty()) return std::unexpected(std::string("这一带还没找到合适的地方，可以搜一个具体地名，或换个出发地"));
  return save_candidates(host, list);
}

std::expected<std::string, std::string> travel_search_places(Host& host, const std::string& query) {
  const std::string q(trim_unicode(query));
  if (q.empty()) return std::unexpected(std::string(kSearchNeedsQuery));
  HomeFix home;
  uint64_t stage = 0;
  std::vector<PlaceSnapshot> kept;
  {
    auto doc = host.lock_store();
    if (!doc->travel.home) return std::unexpected(std::string("先告诉它从哪儿出发"));
    home = *doc->travel.home;
    stage = current_stage(*doc);
    kept = doc->travel.candidates;
  }
  auto evaluate = [&](const std::vector<PlaceSnapshot>& places) {
    return build_trip_candidates(home, stage, places, false);
  };
  if (auto c = evaluate(kept_place_matches(kept, q, search_families(q))); !c.empty()) return travel_candidates_json(c);
  // A match hidden near home sends the search on to the services for its
  // real position; the index's answer stays for when they have none.
  const PoiSearch found = poi_search(poi_index(), poi_precision(), q, home.lat, home.lon);
  const std::vector<TravelCandidate> fromIndex = evaluate(found.places);
  if (!fromIndex.empty() && !found.nearMatchHidden) return travel_candidates_json(fromIndex);

  std::vector<PlaceSnapshot> online;
  if (auto features = host.geo().photon_search(q, std::pair{home.lat, home.lon}))
    for (const auto& f : *features)
      if (auto p = photon_feature_to_place(f)) online.push_back(std::move(*p));
  if (online.empty()) {
    const std::string name = clean_overpass_name(q);
    if (!name.empty())
      if (auto elements = host.geo().overpass_post(overpass_name_query(name, home.lat, home.lon))) {
        for (const auto& e : *elements)
          if (auto p = search_element_to_place(e)) online.push_back(std::move(*p));
      }
  }
  online = dedupe_within_200m(online);
  if (online.size() > 12) online.resize(12);
  if (auto c = evaluate(online); !c.empty()) return travel_candidates_json(c);
  if (!fromIndex.empty()) return travel_candidates_json(fromIndex);
  if (online.empty()) return std::unexpected(std::string(kSearchNotFound));
  return std::unexpected(std::string(kSearchOutOfRange));
}

// ---------------------------------------------------------------------------
// Home

OpResult travel_set_home_apply(Host& host, const std::string& label, const std::string& city, double lat, double lon,
                               const std::string& source) {
  const int64_t now = host.now();
  return emit_after(host, mutate_saved(host.store(), [&](StoreData& d) -> std::expected<void, std::string> {
                      if (!(std::fabs(lon) <= 180) || !(std::fabs(lat) <= 90) || !std::isfinite(lat) ||
                          !std::isfinite(lon) || trim_unicode(label).empty() || trim_unicode(city).empty())
                        return std::unexpected(std::string("出发地需要一个真实坐标与名称"));
                      if (source != "ip" && source != "system" && source != "manual")
                        return std::unexpected(std::string("出发地来源不正确"));
                      HomeFix home;
                      home.label = label;
                      home.city = city;
                      home.lat = round_to(lat, 100);
                      home.lon = round_to(lon, 100);
                      home.source = source;
                      home.updatedAt = now;
                      d.travel.home = std::move(home);
                      d.travel.candidates.clear();
                      return {};
                    }));
}

std::expected<std::string, std::string> travel_search_home(Host& host, const std::string& query) {
  auto homes = host.geo().search_home(query, host.now());
  if (!homes) return std::unexpected(homes.error());
  std::string out = "[";
  for (const auto& h : *homes) {
    if (out.size() > 1) out += ',';
    out += home_location_json(h);
  }
  return out + "]";
}

std::expected<std::string, std::string> travel_locate_home(Host& host) {
  auto home = host.geo().locate_home(host.now());
  if (!home) return std::unexpected(home.error());
  return home_location_json(*home);
}

OpResult travel_forget_home(Host& host) {
  return emit_after(host, mutate_saved(host.store(), [&](StoreData& d) {
                      TravelState& t = d.travel;
                      t.home.reset();
                      t.candidates.clear();
                      auto forget = [](Trip& trip) {
                        trip.origin.reset();
                        trip.distanceM = 0;
                        trip.bearingDeg = 0;
                      };
                      if (t.active) forget(*t.active);
                      for (auto& trip : t.trips) forget(trip);
                    }));
}

OpResult travel_clear(Host& host) {
  return emit_after(host, mutate_saved(host.store(), [&](StoreData& d) {
                      TravelState& t = d.travel;
                      t.active.reset();
                      t.trips.clear();
                      t.candidates.clear();
                      t.collectibles.clear();
                      t.home.reset();
                    }));
}

std::string get_local_weather(Host& host) {
  std::optional<std::string> userCity;
  std::optional<HomeFix> home;
  {
    auto doc = host.lock_store();
    userCity = doc->settings.userCity;
    home = doc->travel.home;
  }
  std::string name;
  double lat = 0, lon = 0;
  if (userCity && !trim_unicode(*userCity).empty()) {
    auto hit = match_city_name(trim_unicode(*userCity));
    if (!hit) return "null";
    name = hit->name;
    lat = hit->lat;
    lon = hit->lon;
  } else if (home) {
    name = home->city;
    lat = home->lat;
    lon = home->lon;
  } else {
    return "null";
  }
  auto weather = host.geo().fetch_current_weather(name, lat, lon, host.now());
  return weather ? weather_json(*weather) : "null";
}

// ---------------------------------------------------------------------------
// Settings

OpResult travel_set_scope(Host& host, const std::string& scope) {
  if (scope != "local" && scope != "city" && scope != "province" && scope != "nation" && scope != "global")
    return std::unexpected(std::string("未知的出门范围"));
  return emit_after(host, mutate_saved(host.store(), [&](StoreData& d) { d.travel.settings.scope = scope; }));
}

OpResult travel_set_enabled(Host& host, bool enabled) {
  return emit_after(host, mutate_saved(host.store(), [&](StoreData& d) { d.travel.settings.enabled = enabled; }));
}

OpResult travel_set_desktop_receipt(Host& host, bool enabled) {
  return emit_after(host,
                    mutate_saved(host.store(), [&](StoreData& d) { d.travel.settings.desktopReceipt = enabled; }));
}

OpResult travel_set_intro_seen(Host& host) {
  return emit_after(host, mutate(host.store(), [&](StoreData& d) { d.travel.settings.introSeen = true; }));
}

}  // namespace tide
