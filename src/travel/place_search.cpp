#include "travel/place_search.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/places/candidate_list.h"
#include "core/text.h"
#include "core/travel/geo.h"

namespace tide {

namespace {

struct Family {
  std::string_view name;
  std::vector<std::string_view> keywords;
};

const std::array<Family, 6>& families() {
  static const std::array<Family, 6> table{{
      {"water", {"水", "河", "湖", "海", "溪", "泉"}},
      {"green", {"公园", "绿地", "草地", "森林", "自然"}},
      {"high", {"高处", "观景", "山顶", "塔", "俯瞰"}},
      {"old", {"旧", "古", "遗址", "老街", "历史", "寺"}},
      {"museum", {"博物馆", "美术馆", "看展", "展览", "馆"}},
      {"city", {"广场", "街区", "城市", "城"}},
  }};
  return table;
}

unsigned char fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

// The first byte position of the (already folded) needle in the name, or npos.
std::size_t find_folded(std::string_view name, std::string_view needle, bool needleHasLetters) {
  if (!needleHasLetters) return name.find(needle);
  const std::size_t n = needle.size();
  if (n == 0) return 0;
  const auto first = static_cast<unsigned char>(needle[0]);
  for (std::size_t i = 0; i + n <= name.size(); ++i) {
    if (fold(static_cast<unsigned char>(name[i])) != first) continue;
    std::size_t k = 1;
    while (k < n && fold(static_cast<unsigned char>(name[i + k])) == static_cast<unsigned char>(needle[k])) ++k;
    if (k == n) return i;
  }
  return std::string_view::npos;
}

}  // namespace

std::vector<std::string_view> search_families(std::string_view q) {
  std::vector<std::string_view> out;
  if (count_scalars(q) >= 4) return out;
  for (const auto& f : families())
    for (auto k : f.keywords)
      if (q.find(k) != std::string_view::npos) {
        out.push_back(f.name);
        break;
      }
  return out;
}

std::vector<PlaceSnapshot> kept_place_matches(const std::vector<PlaceSnapshot>& kept, std::string_view q,
                                              const std::vector<std::string_view>& fams) {
  std::vector<PlaceSnapshot> out;
  for (const auto& p : kept)
    if (p.name.find(q) != std::string::npos || std::find(fams.begin(), fams.end(), p.category) != fams.end())
      out.push_back(p);
  return out;
}

namespace {

std::vector<ScoredPlace> name_hits(const PoiIndex& index, const PoiPrecision* precision, std::string_view q,
                                   double homeLat, double homeLon, bool& nearHidden) {
  std::string needle(q);
  bool letters = false;
  for (char& c : needle) {
    const auto u = static_cast<unsigned char>(c);
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z')) letters = true;
    c = static_cast<char>(fold(u));
  }
  std::vector<ScoredPlace> out;
  PoiCursor cursor = poi_index_cursor(index);
  while (auto r = poi_index_next(cursor)) {
    if (r->name.size() < needle.size()) continue;
    const std::size_t at = find_folded(r->name, needle, letters);
    if (at == std::string_view::npos) continue;
    auto place = poi_record_place(*r);
    if (!place) continue;
    uint32_t match = at == 0 ? (r->name.size() == needle.size() ? 1200u : 1000u) : 700u;
    if (r->code < 6) match += 60;
    const uint32_t d = distance_m(homeLat, homeLon, place->lat, place->lon);
    if (precision && too_near_for_position(poi_nearest_m(*precision, r->ordinal), d)) {
      nearHidden = true;
      continue;
    }
    const uint32_t score = r->score + match - std::min<uint32_t>(d, 200'000) / 1000 + 200;
    out.push_back(ScoredPlace{score, std::move(*place)});
  }
  return out;
}

std::vector<PlaceSnapshot> ranked(std::vector<ScoredPlace> hits) {
  std::stable_sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) { return a.score > b.score; });
  if (hits.size() > 48) hits.resize(48);
  std::vector<PlaceSnapshot> places;
  places.reserve(hits.size());
  for (auto& h : hits) places.push_back(std::move(h.place));
  places = dedupe_within_200m(places);
  if (places.size() > 12) places.resize(12);
  return places;
}

}  // namespace

std::vector<ScoredPlace> poi_name_hits(const PoiIndex& index, std::string_view q, double homeLat, double homeLon) {
  bool nearHidden = false;
  return name_hits(index, nullptr, q, homeLat, homeLon, nearHidden);
}

std::vector<PlaceSnapshot> poi_search_places(const PoiIndex& index, std::string_view q, double homeLat,
                                             double homeLon) {
  return ranked(poi_name_hits(index, q, homeLat, homeLon));
}

PoiSearch poi_search(const PoiIndex& index, const PoiPrecision& precision, std::string_view q, double homeLat,
                     double homeLon) {
  PoiSearch out;
  out.places = ranked(name_hits(index, &precision, q, homeLat, homeLon, out.nearMatchHidden));
  return out;
}

std::string travel_candidates_json(const std::vector<TravelCandidate>& candidates) { return write_compact(candidates); }

}  // namespace tide
