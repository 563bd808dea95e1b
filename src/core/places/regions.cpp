#include "core/places/regions.h"

#include <cstdlib>

#include "core/places/builtin_data.h"
#include "core/places/names.h"
#include "core/places/utf8.h"

namespace tide {

namespace {

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  std::size_t from = 0;
  while (true) {
    const std::size_t at = s.find(sep, from);
    out.push_back(s.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (at == std::string_view::npos) break;
    from = at + 1;
  }
  return out;
}

std::optional<double> number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  const std::string text(s);
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size()) return std::nullopt;
  return v;
}

}  // namespace

std::string region_key(std::string_view text) {
  std::string key;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (c >= 'A' && c <= 'Z')
        key.push_back(static_cast<char>(c - 'A' + 'a'));
      else if (c >= 'a' && c <= 'z')
        key.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    const std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    if (len == 3) key.append(text.substr(i, 3));  // CJK and the rest of the BMP beyond U+0800
    i += len;
  }
  for (std::string_view tail : {"specialadministrativeregion", "autonomousregion", "municipality", "province", "sheng",
                                "shi", "sar", "特别行政区", "自治区", "省", "市"}) {
    if (key.size() > tail.size() && key.ends_with(tail)) {
      key.erase(key.size() - tail.size());
      break;
    }
  }
  return key;
}

CityRegions parse_city_regions(std::string_view text) {
  CityRegions out;
  bool cities = false;
  for (std::string_view line : split(text, '\n')) {
    if (line.empty()) continue;
    if (line == "-") {
      cities = true;
      continue;
    }
    const auto f = split(line, '\t');
    if (!cities) {
      if (f.size() != 2 || f[0].empty()) return {};
      Region r;
      r.code = std::string(f[0]);
      for (auto n : split(f[1], '|'))
        if (auto k = region_key(n); !k.empty()) r.keys.push_back(std::move(k));
      out.regions.push_back(std::move(r));
      continue;
    }
    const auto lat = f.size() == 4 ? number(f[1]) : std::nullopt;
    const auto lon = f.size() == 4 ? number(f[2]) : std::nullopt;
    if (!lat || !lon) return {};
    out.rows.push_back(CityRegion{std::string(f[0]), *lat, *lon, std::string(f[3])});
  }
  return out;
}

const CityRegions& city_regions() {
  static const CityRegions regions = parse_city_regions(builtin_city_regions_text());
  return regions;
}

std::optional<std::string> region_code_of(const CityRegions& regions, std::string_view reported) {
  const std::string key = region_key(reported);
  if (key.empty()) return std::nullopt;
  for (const auto& r : regions.regions)
    for (const auto& k : r.keys)
      if (k == key) return r.code;
  // "Xinjiang Uyghur", "Guangxi Zhuang": a longer form of exactly one region.
  const Region* only = nullptr;
  for (const auto& r : regions.regions)
    for (const auto& k : r.keys)
      if (k.size() >= 4 && key.starts_with(k) && only != &r) {
        if (only) return std::nullopt;
        only = &r;
      }
  if (only) return only->code;
  return std::nullopt;
}

std::optional<std::string> city_region_code(const CityRegions& regions, const City& city) {
  for (const auto& row : regions.rows)
    if (row.name == city.name && row.lat == city.lat && row.lon == city.lon) return row.code;
  return std::nullopt;
}

bool is_latin_name(std::string_view name) {
  bool letter = false;
  for (std::size_t i = 0; i < name.size();) {
    const char32_t cp = next_scalar(name, i);
    if (cp >= 0x250) return false;
    if ((cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z') || cp >= 0xC0) letter = true;
  }
  return letter;
}

RegionalMatch match_city_in_region(const std::vector<City>& table, const CityRegions& regions, std::string_view name,
                                   const std::optional<std::string>& region) {
  RegionalMatch out;
  const std::string query = normalise_region_name(name);
  if (query.empty()) return out;
  const std::optional<std::string> code = region ? region_code_of(regions, *region) : std::nullopt;
  const City* best = nullptr;
  bool tie = false;
  bool any = false;
  for (const auto& city : table) {
    bool equal = normalise_region_name(city.name) == query;
    for (std::size_t i = 0; !equal && i < city.aliases.size(); ++i)
      equal = normalise_region_name(city.aliases[i]) == query;
    if (!equal) continue;
    any = true;
    if (!code || city_region_code(regions, city) != code) continue;
    if (!best || city.priority > best->priority) {
      best = &city;
      tie = false;
    } else if (city.priority == best->priority) {
      tie = true;
    }
  }
  if (!any) return out;
  if (!best || tie) {
    out.kind = RegionalMatch::Kind::ambiguousOrOutside;
    return out;
  }
  out.kind = RegionalMatch::Kind::found;
  out.hit = CityHit{best->name, best->lat, best->lon};
  return out;
}

}  // namespace tide
