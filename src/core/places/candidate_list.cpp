#include "core/places/candidate_list.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/text.h"
#include "core/travel/geo.h"

namespace tide {

namespace {

constexpr std::array<std::string_view, 6> kCategories{"water", "green", "high", "old", "museum", "city"};

// Two places closer than 200 m differ by less than 200 m of latitude, so a
// same-name neighbour can only sit in the same latitude band or the next
// one: many places of one name never meet every other one.
constexpr double kBandDeg = kSamePlaceRadiusM / (kEarthRadiusM * kDegToRad);
constexpr int64_t kNoBand = std::numeric_limits<int64_t>::min();

int64_t band_of(double lat) {
  if (!std::isfinite(lat)) return kNoBand;
  return static_cast<int64_t>(std::floor(lat / kBandDeg));
}

struct NameBand {
  std::string_view name;
  int64_t band;
  bool operator==(const NameBand&) const = default;
};

struct NameBandHash {
  std::size_t operator()(const NameBand& k) const {
    return std::hash<std::string_view>{}(k.name) ^ (std::hash<int64_t>{}(k.band) * 0x9E3779B97F4A7C15ull);
  }
};

// Positions in `places` of the accepted ones (see dedupe_within_200m); the
// list is built on positions so only the chosen places are ever copied.
std::vector<std::size_t> accepted_positions(const std::vector<PlaceSnapshot>& places) {
  std::vector<std::size_t> accepted;
  accepted.reserve(places.size());
  std::unordered_set<std::string> keys;
  keys.reserve(places.size());
  std::unordered_map<NameBand, std::vector<std::size_t>, NameBandHash> byNameBand;  // views into `places`
  byNameBand.reserve(places.size());
  std::vector<std::size_t> unplaced;  // same-name places without a finite latitude
  for (std::size_t i = 0; i < places.size(); ++i) {
    const auto& p = places[i];
    std::string key = place_key(p);
    if (keys.contains(key)) continue;
    const int64_t band = band_of(p.lat);
    auto near_any = [&](const std::vector<std::size_t>& list) {
      for (std::size_t j : list) {
        const auto& q = places[j];
        if (q.name == p.name && distance_m(q.lat, q.lon, p.lat, p.lon) < kSamePlaceRadiusM) return true;
      }
      return false;
    };
    bool near = false;
    if (band == kNoBand) {
      for (const auto& [k, list] : byNameBand)
        if (k.name == p.name && near_any(list)) near = true;
      near = near || near_any(unplaced);
    } else {
      for (int64_t b = band - 1; b <= band + 1 && !near; ++b) {
        auto it = byNameBand.find(NameBand{p.name, b});
        if (it != byNameBand.end()) near = near_any(it->second);
      }
      near = near || near_any(unplaced);
    }
    if (near) continue;
    keys.insert(std::move(key));
    if (band == kNoBand)
      unplaced.push_back(i);
    else
      byNameBand[NameBand{p.name, band}].push_back(i);
    accepted.push_back(i);
  }
  return accepted;
}

bool within_window(uint32_t d) { return d >= 100 && d <= 2'000'000; }

}  // namespace

std::vector<PlaceSnapshot> dedupe_within_200m(const std::vector<PlaceSnapshot>& places) {
  std::vector<PlaceSnapshot> out;
  for (std::size_t i : accepted_positions(places)) out.push_back(places[i]);
  return out;
}

std::vector<PlaceSnapshot> build_candidate_list(const std::vector<PlaceSnapshot>& places, double originLat,
                                                double originLon) {
  std::vector<std::pair<uint32_t, std::size_t>> pairs;
  for (std::size_t i : accepted_positions(places)) {
    const auto& p = places[i];
    const uint32_t d = distance_m(originLat, originLon, p.lat, p.lon);
    if (within_window(d)) pairs.emplace_back(d, i);
  }
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::array<std::vector<std::size_t>, kCategories.size()> buckets;
  for (const auto& [d, i] : pairs) {
    const auto it = std::find(kCategories.begin(), kCategories.end(), places[i].category);
    if (it == kCategories.end()) continue;
    auto& bucket = buckets[static_cast<std::size_t>(it - kCategories.begin())];
    if (bucket.size() < kPlacesPerCategory) bucket.push_back(i);
  }
  std::vector<PlaceSnapshot> out;
  for (std::size_t r = 0; out.size() < kCandidateListMax; ++r) {
    bool appended = false;
    for (const auto& bucket : buckets) {
      if (bucket.size() <= r || out.size() >= kCandidateListMax) continue;
      out.push_back(places[bucket[r]]);
      appended = true;
    }
    if (!appended) break;
  }
  return out;
}

bool is_same_place(const PlaceSnapshot& candidate, const PlaceSnapshot& visited) {
  if (same_place_key(candidate, visited)) return true;
  if (distance_m(candidate.lat, candidate.lon, visited.lat, visited.lon) >= kSamePlaceRadiusM) return false;
  if (candidate.name == visited.name) return true;
  if (candidate.category != visited.category) return false;
  const std::size_t nc = count_scalars(candidate.name);
  const std::size_t nv = count_scalars(visited.name);
  const bool candidateShorter = nc < nv;
  const std::string& shorter = candidateShorter ? candidate.name : visited.name;
  const std::string& longer = candidateShorter ? visited.name : candidate.name;
  if ((candidateShorter ? nc : nv) <= 2) return false;
  return longer.find(shorter) != std::string::npos;
}

}  // namespace tide
