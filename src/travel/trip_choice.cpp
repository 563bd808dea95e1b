#include "travel/trip_choice.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>

#include "core/places/candidate_list.h"
#include "core/places/landmarks.h"
#include "core/places/osm.h"
#include "core/places/precision.h"
#include "core/travel/bands.h"
#include "core/travel/geo.h"

namespace tide {

namespace {

// A distance that rounds below 200 m spans less than this much latitude
// (the great-circle distance is never shorter than the latitude arc).
constexpr double kSamePlaceLatDeg = 0.002;

bool scenic_category(std::string_view c) {
  return c == "water" || c == "green" || c == "high" || c == "old" || c == "museum";
}

bool affordable(uint32_t d, bool firstTrip, int64_t vitality) {
  const auto cost = trip_cost_for_distance(d, firstTrip);
  return cost && static_cast<int64_t>(*cost) <= vitality;
}

}  // namespace

std::optional<std::string> random_trip_gate(int64_t vitality, bool firstTrip) {
  const int64_t need = firstTrip ? 4 : 12;
  if (vitality >= need) return std::nullopt;
  const std::string gap = std::to_string(need - vitality);
  if (firstTrip) return "今天活力还差 " + gap + " 点（首次旅行只需 4 点活力）；记一次喝水或远眺就能出发";
  return "今天活力还差 " + gap + " 点（日常旅行需 12 点活力）；多照顾自己几次再来吧";
}

bool passes_suffix_test(std::string_view name) {
  if (name.size() >= 3 && (name.ends_with("区") || name.ends_with("县"))) return false;
  if (name.size() >= 6 && name.ends_with("街道")) return false;
  return true;
}

std::vector<VisitedPlace> visited_places(const std::vector<Trip>& trips) {
  std::vector<VisitedPlace> out;
  for (const auto& t : trips)
    if (t.status == "settled") out.push_back(VisitedPlace{t.place, t.endsAt});
  return out;
}

std::optional<PlaceSnapshot> pick_trip_place(const std::vector<PlaceSnapshot>& candidates,
                                             const std::vector<VisitedPlace>& visited, uint64_t seed) {
  if (candidates.empty()) return std::nullopt;
  // Visits by key (providerId, then provider) and by latitude for the
  // nearness tests; nothing is copied.
  std::vector<const VisitedPlace*> byKey, byLat, anywhere;
  for (const auto& v : visited) {
    byKey.push_back(&v);
    (std::isfinite(v.place.lat) ? byLat : anywhere).push_back(&v);
  }
  auto keyLess = [](const VisitedPlace* a, const VisitedPlace* b) {
    return std::tie(a->place.providerId, a->place.provider) < std::tie(b->place.providerId, b->place.provider);
  };
  std::sort(byKey.begin(), byKey.end(), keyLess);
  std::sort(byLat.begin(), byLat.end(), [](const auto* a, const auto* b) { return a->place.lat < b->place.lat; });

  std::vector<std::size_t> fresh;
  std::vector<std::pair<int64_t, std::size_t>> seen;  // (last visit, candidate index)
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const PlaceSnapshot& c = candidates[i];
    std::optional<int64_t> last;
    auto lo = std::lower_bound(byKey.begin(), byKey.end(), c.providerId,
                               [](const VisitedPlace* v, const std::string& id) { return v->place.providerId < id; });
    for (auto it = lo; it != byKey.end() && (*it)->place.providerId == c.providerId; ++it)
      if ((*it)->place.provider == c.provider && (!last || (*it)->endsAt > *last)) last = (*it)->endsAt;
    auto consider = [&](const VisitedPlace* v) {
      if ((!last || v->endsAt > *last) && is_same_place(c, v->place)) last = v->endsAt;
    };
    if (std::isfinite(c.lat)) {
      auto from = std::lower_bound(byLat.begin(), byLat.end(), c.lat - kSamePlaceLatDeg,
                                   [](const auto* v, double lat) { return v->place.lat < lat; });
      for (auto it = from; it != byLat.end() && (*it)->place.lat <= c.lat + kSamePlaceLatDeg; ++it) consider(*it);
    } else {
      for (const auto* v : byLat) consider(v);
    }
    for (const auto* v : anywhere) consider(v);
    if (last)
      seen.emplace_back(*last, i);
    else
      fresh.push_back(i);
  }
  if (!fresh.empty()) {
    // The element a stable sort by providerId would put at seed mod count
    // (equal ids keep list order).
    auto nth = fresh.begin() + static_cast<std::ptrdiff_t>(seed % fresh.size());
    std::nth_element(fresh.begin(), nth, fresh.end(), [&](std::size_t a, std::size_t b) {
      const std::string& x = candidates[a].providerId;
      const std::string& y = candidates[b].providerId;
      return x < y || (x == y && a < b);
    });
    return candidates[*nth];
  }
  return candidates[std::min_element(seen.begin(), seen.end())->second];
}

std::vector<PlaceSnapshot> affordable_landmarks(double homeLat, double homeLon, int64_t vitality, bool firstTrip) {
  std::vector<PlaceSnapshot> out;
  for (auto& p : world_landmark_ids())
    if (affordable(distance_m(homeLat, homeLon, p.lat, p.lon), firstTrip, vitality)) out.push_back(std::move(p));
  return out;
}

std::vector<PlaceSnapshot> scenic_index_places(const PoiIndex& index, double homeLat, double homeLon, uint32_t radiusM,
                                               int64_t vitality, bool firstTrip) {
  return scenic_index_places(index, PoiPrecision{}, homeLat, homeLon, radiusM, vitality, firstTrip);
}

std::vector<PlaceSnapshot> scenic_index_places(const PoiIndex& index, const PoiPrecision& precision, double homeLat,
                                               double homeLon, uint32_t radiusM, int64_t vitality, bool firstTrip) {
  std::vector<PlaceSnapshot> out;
  PoiCursor cursor = poi_index_cursor(index);
  while (auto r = poi_index_next(cursor)) {
    if (r->code > 4 || r->score < 70) continue;
    if (!passes_suffix_test(r->name)) continue;
    const uint32_t d = distance_m(homeLat, homeLon, r->lat, r->lon);
    if (d < 100 || d > radiusM) continue;
    if (too_near_for_position(poi_nearest_m(precision, r->ordinal), d)) continue;
    if (!affordable(d, firstTrip, vitality)) continue;
    if (auto p = poi_record_place(*r)) out.push_back(std::move(*p));
  }
  return out;
}

std::vector<PlaceSnapshot> refresh_index_places(const PoiIndex& index, const PoiPrecision& precision, double homeLat,
                                                double homeLon, uint32_t radiusM) {
  std::vector<PlaceSnapshot> out;
  PoiCursor cursor = poi_index_cursor(index);
  while (auto r = poi_index_next(cursor)) {
    if (r->code > 5) continue;
    const uint32_t d = distance_m(homeLat, homeLon, r->lat, r->lon);
    if (d < 100 || d > radiusM) continue;
    if (too_near_for_position(poi_nearest_m(precision, r->ordinal), d)) continue;
    if (auto p = poi_record_place(*r)) out.push_back(std::move(*p));
  }
  return out;
}

uint32_t live_search_reach(int64_t vitality, bool firstTrip) {
  uint32_t reach = 0;
  if (vitality >= 56) {
    reach = 20'000'000;
  } else if (vitality >= 1) {
    for (auto it = kDistanceBands.rbegin(); it != kDistanceBands.rend(); ++it)
      if (static_cast<int64_t>(it->cost) <= vitality) {
        reach = it->toM;
        break;
      }
  }
  if (firstTrip && vitality >= 4) reach = std::max<uint32_t>(reach, 25'000);
  return reach;
}

std::vector<SearchCentre> live_search_centres(std::string_view scope, uint32_t limitM, double homeLat, double homeLon) {
  const SearchCentre home{homeLat, homeLon};
  if (scope == "local" || limitM <= 25'000) return {home};
  std::vector<SearchCentre> out;
  for (const auto& c : cities_within_reach(homeLat, homeLon, limitM - 25'000)) out.push_back({c.lat, c.lon});
  if (out.empty()) out.push_back(home);
  return out;
}

std::vector<PlaceSnapshot> live_search_keep(const std::vector<PlaceSnapshot>& found, double homeLat, double homeLon,
                                            uint32_t radiusM, int64_t vitality, bool firstTrip) {
  std::vector<PlaceSnapshot> kept;
  for (const auto& p : found)
    if (scenic_category(p.category) && passes_suffix_test(p.name)) kept.push_back(p);
  if (auto cjk = cjk_named_places(kept); !cjk.empty()) kept = std::move(cjk);
  std::vector<PlaceSnapshot> out;
  for (auto& p : kept) {
    const uint32_t d = distance_m(homeLat, homeLon, p.lat, p.lon);
    if (d <= radiusM && affordable(d, firstTrip, vitality)) out.push_back(std::move(p));
  }
  return out;
}

void complete_picked_place(PlaceSnapshot& place) {
  if (place.provider != "overture" || place.admin) return;
  if (auto city = nearest_city(place.lat, place.lon)) place.admin = city->name;
  if (!place.country) place.country = "中国";
}

}  // namespace tide
