#include "travel/queries.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/places/utf8.h"
#include "core/text.h"

namespace tide {

std::string shortest_plain(double value) {
  if (!std::isfinite(value)) return "0";
  if (value == 0) value = 0;  // no "-0"
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (ec != std::errc{}) return "0";
  return std::string(buf, end);
}

std::string fixed_decimals(double value, int decimals) {
  if (!std::isfinite(value)) value = 0;
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  std::string out(buf);
  // A negative value that rounds to zero is written without its sign.
  if (out.front() == '-' && out.find_first_not_of("-0.") == std::string::npos) out.erase(0, 1);
  return out;
}

std::string overpass_candidate_query(uint32_t radiusM, double lat, double lon) {
  const std::string around = "(around:" + std::to_string(std::clamp<uint32_t>(radiusM, 3'000, 25'000)) + "," +
                             shortest_plain(lat) + "," + shortest_plain(lon) + ");";
  std::string q = "[out:json][timeout:25];\n(\n";
  for (std::string_view clause : {
           R"(nwr["leisure"~"^(park|garden|nature_reserve)$"]["name"])",
           R"(nwr["natural"~"^(water|wetland|beach|spring)$"]["name"])",
           R"(nwr["tourism"~"^(viewpoint|museum|gallery|attraction)$"]["name"])",
           R"(nwr["amenity"="arts_centre"]["name"])",
           R"(nwr["historic"]["name"])",
           R"(nwr["place"~"^(suburb|quarter|neighbourhood)$"]["name"])",
       }) {
    q += "  ";
    q += clause;
    q += around;
    q += '\n';
  }
  q += ");\nout center tags 250;";
  return q;
}

std::string overpass_name_query(std::string_view name, double lat, double lon) {
  std::string q = "[out:json][timeout:20];\nnwr[\"name\"~\"";
  q += name;
  q += "\",i](around:50000," + shortest_plain(lat) + "," + shortest_plain(lon) + ");\nout center tags 80;";
  return q;
}

std::string clean_overpass_name(std::string_view query) {
  std::string out;
  bool pendingSpace = false;
  for (std::size_t i = 0; i < query.size();) {
    const std::size_t from = i;
    const char32_t c = next_scalar(query, i);
    if (is_unicode_white_space(c)) {
      pendingSpace = true;
      continue;
    }
    const bool keep = c == '-' || c == '_' || u_isalnum(static_cast<UChar32>(c));
    // A byte that is not valid UTF-8 comes back as itself and is dropped.
    const bool valid = i - from > 1 || c < 0x80;
    if (!keep || !valid) continue;
    if (pendingSpace && !out.empty()) out += ' ';
    pendingSpace = false;
    out.append(query.substr(from, i - from));
  }
  out = truncate_chars(out, 64);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace tide
