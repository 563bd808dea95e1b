// The place search's stages that need no network: the keyword families,
// the kept places and the ranked name match over the built-in index; and
// the reply's form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/travel/candidates.h"
#include "core/places/precision.h"
#include "poi_index/poi_index.h"
#include "store/record.h"
#include "store/travel_records.h"

namespace tide {

inline constexpr std::string_view kSearchNeedsQuery = "先输入一个地方名";
inline constexpr std::string_view kSearchNotFound = "没搜到这个地点；OpenStreetMap/Overture 可能没有收录，换个名字试试";
inline constexpr std::string_view kSearchOutOfRange = "这些地方不在它能去的范围内，换一处或等它长大一点";

// The families whose keywords a query of fewer than 4 characters holds, in
// table order ("water", "green", "high", "old", "museum", "city").
std::vector<std::string_view> search_families(std::string_view trimmedQuery);

// Kept places whose name holds the query (case-sensitive) or whose category
// is one of the families.
std::vector<PlaceSnapshot> kept_place_matches(const std::vector<PlaceSnapshot>& kept, std::string_view trimmedQuery,
                                              const std::vector<std::string_view>& families);

struct ScoredPlace {
  uint32_t score = 0;
  PlaceSnapshot place;
};

// Every index record whose name holds the query (ASCII letters folded, all
// other bytes exact), scored by the match, the record's score and the
// distance, in index order.
std::vector<ScoredPlace> poi_name_hits(const PoiIndex& index, std::string_view trimmedQuery, double homeLat,
                                       double homeLon);
// The hits ranked (stable, highest first), the first 48, repeats removed,
// the first 12.
std::vector<PlaceSnapshot> poi_search_places(const PoiIndex& index, std::string_view trimmedQuery, double homeLat,
                                             double homeLon);

// The index stage with the positions' precision: a hit nearer than its
// position supports (a seat within 30 km, a town within 15 km) is left out,
// and tells that the index knows a match here without knowing where it is;
// the search then asks the online sources for its real position first, and
// answers with the farther hits only when they find nothing usable.
struct PoiSearch {
  std::vector<PlaceSnapshot> places;
  bool nearMatchHidden = false;
};
PoiSearch poi_search(const PoiIndex& index, const PoiPrecision& precision, std::string_view trimmedQuery,
                     double homeLat, double homeLon);

// The reply: a JSON array of candidates.
std::string travel_candidates_json(const std::vector<TravelCandidate>& candidates);

}  // namespace tide
