#include "core/places/landmarks.h"

#include "core/places/builtin_data.h"

namespace tide {

std::vector<Landmark> parse_landmark_table(std::string_view text) {
  auto rows = read_text<std::vector<Landmark>>(text);
  if (!rows) return {};
  return std::move(*rows);
}

const std::vector<Landmark>& landmark_table() {
  static const std::vector<Landmark> table = parse_landmark_table(builtin_landmark_table_text());
  return table;
}

PlaceSnapshot landmark_place(const Landmark& l) {
  return PlaceSnapshot{"world", "world/" + l.id, l.name, l.category, l.lat, l.lon, l.city, l.country};
}

std::vector<PlaceSnapshot> world_landmark_ids() {
  std::vector<PlaceSnapshot> out;
  out.reserve(landmark_table().size());
  for (const auto& l : landmark_table()) out.push_back(landmark_place(l));
  return out;
}

}  // namespace tide
