#include "travel/replies.h"

#include <charconv>
#include <cmath>
#include <initializer_list>

#include "core/places/names.h"
#include "core/text.h"
#include "travel/queries.h"

namespace tide {

namespace {

template <class T>
std::expected<T, std::string> read_reply(std::string_view body) {
  auto r = read_text<T>(body);
  if (!r) return std::unexpected(r.error().message);
  return std::move(*r);
}

bool one_of(std::string_view v, std::initializer_list<std::string_view> values) {
  for (auto x : values)
    if (v == x) return true;
  return false;
}

bool blank(const std::optional<std::string>& s) { return !s || trim_unicode(*s).empty(); }

// A trimmed text, or none when missing or blank.
std::optional<std::string> trimmed(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  const std::string_view t = trim_unicode(*s);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

template <class... T>
const std::optional<std::string>* first_present(const T&... values) {
  const std::optional<std::string>* found = nullptr;
  ((found == nullptr && values ? (found = &values, 0) : 0), ...);
  return found;
}

// Adds the candidate unless an earlier one has the same label and position.
void push_unique(std::vector<HomeFix>& out, HomeFix home) {
  for (const auto& h : out)
    if (h.label == home.label && h.lat == home.lat && h.lon == home.lon) return;
  out.push_back(std::move(home));
}

std::optional<double> parse_decimal(const std::string& text) {
  double v = 0;
  const char* b = text.data();
  const char* e = b + text.size();
  if (b != e && *b == '+') ++b;
  auto [end, ec] = std::from_chars(b, e, v);
  if (ec != std::errc{} || end != e || b == e) return std::nullopt;
  return v;
}

}  // namespace

std::expected<PhotonResponse, std::string> read_photon_reply(std::string_view body) {
  return read_reply<PhotonResponse>(body);
}
std::expected<std::vector<NominatimPlace>, std::string> read_nominatim_search_reply(std::string_view body) {
  return read_reply<std::vector<NominatimPlace>>(body);
}
std::expected<NominatimReverseResponse, std::string> read_nominatim_reverse_reply(std::string_view body) {
  return read_reply<NominatimReverseResponse>(body);
}
std::expected<OpenMeteoResponse, std::string> read_open_meteo_reply(std::string_view body) {
  return read_reply<OpenMeteoResponse>(body);
}
std::expected<IpIpResponse, std::string> read_ipip_reply(std::string_view body) {
  return read_reply<IpIpResponse>(body);
}
std::expected<IpWho, std::string> read_ipwho_reply(std::string_view body) { return read_reply<IpWho>(body); }

bool usable_coordinates(double lat, double lon) {
  return std::isfinite(lat) && std::isfinite(lon) && std::fabs(lat) <= 90 && std::fabs(lon) <= 180;
}

double round_to(double value, double factor) {
  const double r = std::round(value * factor) / factor;
  return r == 0 ? 0.0 : r;
}

std::pair<std::string_view, std::string_view> weather_condition(uint32_t code, double tempC,
                                                                std::optional<double> windKmh) {
  auto in = [&](uint32_t a, uint32_t b) { return code >= a && code <= b; };
  if (in(51, 57) || in(61, 67) || in(80, 82)) return {"rain", "下雨"};
  if (in(95, 99)) return {"rain", "雷阵雨"};
  if (in(71, 77) || code == 85 || code == 86) return {"snow", "下雪"};
  if (tempC <= 8) return {"cold", "偏冷"};
  if (tempC >= 32) return {"hot", "偏热"};
  if (windKmh && *windKmh >= 30) return {"windy", "大风"};
  if (code == 0 || code == 1) return {"clear", "晴"};
  return {"cloudy", "多云"};
}

std::string weather_cache_key(std::string_view city, double lat, double lon) {
  return std::string(trim_unicode(city)) + ":" + fixed_decimals(lat, 2) + "," + fixed_decimals(lon, 2);
}

std::optional<Weather> weather_from_reply(const OpenMeteoResponse& reply, std::string_view city, int64_t now) {
  if (!reply.current || !reply.current->temperature_2m || !reply.current->weather_code) return std::nullopt;
  const OpenMeteoCurrent& c = *reply.current;
  const auto [condition, label] = weather_condition(*c.weather_code, *c.temperature_2m, c.wind_speed_10m);
  Weather w;
  w.city = std::string(trim_unicode(city));
  w.tempC = round_to(*c.temperature_2m, 10);
  w.weatherCode = *c.weather_code;
  w.condition = std::string(condition);
  w.label = std::string(label);
  w.fetchedAt = now;
  return w;
}

std::string weather_json(const Weather& weather) { return write_compact(weather); }

std::optional<ReverseResult> reverse_from_reply(const NominatimReverseResponse& reply) {
  if (!reply.address) return std::nullopt;
  const NominatimReverseAddress& a = *reply.address;
  auto firstOf = [](std::initializer_list<const std::optional<std::string>*> values) -> std::optional<std::string> {
    for (const auto* v : values)
      if (auto t = trimmed(*v)) return t;
    return std::nullopt;
  };
  ReverseResult r;
  r.country = trimmed(a.country);
  r.label = join_region_parts(firstOf({&a.state, &a.province}), firstOf({&a.city, &a.town}),
                              firstOf({&a.city_district, &a.district, &a.county, &a.suburb}));
  if (!r.label && !r.country) return std::nullopt;
  return r;
}

std::optional<std::string_view> search_category(const OsmTags& tags) {
  if (auto c = osm_category(tags)) return c;
  if (auto v = tag_value(tags, "tourism");
      v && !one_of(*v, {"hotel", "motel", "hostel", "office", "apartment", "guest_house", "information"}))
    return "city";
  for (std::string_view key : {"leisure", "historic", "natural", "waterway", "place"})
    if (tag_value(tags, key)) return "city";
  if (auto v = tag_value(tags, "amenity");
      v && one_of(*v, {"marketplace", "arts_centre", "theatre", "library", "fountain", "place_of_worship",
                       "community_centre", "cinema"}))
    return "city";
  if (auto v = tag_value(tags, "shop"); v && one_of(*v, {"mall", "department_store"})) return "city";
  return std::nullopt;
}

std::optional<PlaceSnapshot> photon_feature_to_place(const PhotonFeature& feature) {
  const auto& coords = feature.geometry.coordinates;
  if (coords.size() < 2 || !usable_coordinates(coords[1], coords[0])) return std::nullopt;
  const PhotonProps& p = feature.properties;
  OsmTags tags;
  if (!blank(p.osm_key) && !blank(p.osm_value)) tags.emplace(*p.osm_key, *p.osm_value);
  if (osm_is_excluded(tags)) return std::nullopt;
  const auto category = search_category(tags);
  if (!category) return std::nullopt;
  if (blank(p.name)) return std::nullopt;
  if (!p.osm_type) return std::nullopt;
  std::string_view type;
  if (one_of(*p.osm_type, {"N", "node"}))
    type = "node";
  else if (one_of(*p.osm_type, {"W", "way"}))
    type = "way";
  else if (one_of(*p.osm_type, {"R", "relation"}))
    type = "relation";
  else
    return std::nullopt;
  if (!p.osm_id) return std::nullopt;
  PlaceSnapshot place;
  place.provider = "osm";
  place.providerId = std::string(type) + "/" + std::to_string(*p.osm_id);
  place.name = *p.name;
  place.category = std::string(*category);
  place.lat = coords[1];
  place.lon = coords[0];
  place.admin = join_region_parts(p.state, p.city, p.district);
  place.country = p.country;
  return place;
}

std::optional<PlaceSnapshot> search_element_to_place(const OverpassElement& element) {
  return osm_element_to_place(element, &search_category);
}

std::vector<HomeFix> home_candidates_from_photon(const std::vector<PhotonFeature>& features, int64_t now) {
  std::vector<HomeFix> out;
  for (const auto& f : features) {
    const auto& coords = f.geometry.coordinates;
    if (coords.size() < 2 || !usable_coordinates(coords[1], coords[0])) continue;
    const PhotonProps& p = f.properties;
    const auto* label = first_present(p.name, p.locality, p.district, p.street, p.city, p.state);
    if (!label || trim_unicode(**label).empty()) continue;
    HomeFix h;
    h.label = **label;
    if (is_municipality(p.state))
      h.city = *p.state;
    else if (const auto* c = first_present(p.city, p.district, p.state))
      h.city = **c;
    h.region = p.state;
    h.country = p.country;
    h.lat = round_to(coords[1], 100);
    h.lon = round_to(coords[0], 100);
    h.source = "manual";
    h.updatedAt = now;
    push_unique(out, std::move(h));
  }
  return out;
}

std::vector<HomeFix> home_candidates_from_nominatim(const std::vector<NominatimPlace>& places, int64_t now) {
  std::vector<HomeFix> out;
  for (const auto& p : places) {
    const auto lat = parse_decimal(p.lat);
    const auto lon = parse_decimal(p.lon);
    if (!lat || !lon || !usable_coordinates(*lat, *lon)) continue;
    HomeFix h;
    if (p.name)
      h.label = *p.name;
    else if (p.display_name)
      h.label = p.display_name->substr(0, p.display_name->find(','));
    else
      continue;
    if (trim_unicode(h.label).empty()) continue;
    if (p.address) {
      const NominatimAddress& a = *p.address;
      h.region = a.state;
      h.country = a.country;
      if (is_municipality(a.state))
        h.city = *a.state;
      else if (const auto* c = first_present(a.city, a.town, a.village, a.state_district, a.county))
        h.city = **c;
    }
    h.lat = round_to(*lat, 100);
    h.lon = round_to(*lon, 100);
    h.source = "manual";
    h.updatedAt = now;
    push_unique(out, std::move(h));
  }
  return out;
}

std::expected<LocatedPlace, std::string> located_from_ipip(const IpIpResponse& reply) {
  if (reply.ret != "ok") return std::unexpected("国内网络定位没有给出位置");
  static const std::vector<std::string> kNone;
  const auto& loc = reply.data ? reply.data->location : kNone;
  LocatedPlace out;
  if (loc.size() > 0 && !trim_unicode(loc[0]).empty()) out.country = loc[0];
  if (loc.size() > 1 && !trim_unicode(loc[1]).empty()) out.region = loc[1];
  std::string city = loc.size() > 2 ? loc[2] : std::string();
  if (trim_unicode(city).empty()) city = out.region.value_or(std::string());
  if (trim_unicode(city).empty()) return std::unexpected("国内网络定位没有给出城市");
  out.city = std::move(city);
  return out;
}

std::expected<LocatedPlace, std::string> located_from_ipwho(const IpWho& reply) {
  if (reply.success && !*reply.success) return std::unexpected("网络定位没给出可用位置，可以改用搜索或手动坐标");
  if (reply.latitude && reply.longitude && !usable_coordinates(*reply.latitude, *reply.longitude))
    return std::unexpected("网络定位返回的坐标不可用");
  LocatedPlace out;
  out.city = reply.city;
  out.region = reply.region;
  out.country = reply.country;
  out.lat = reply.latitude;
  out.lon = reply.longitude;
  return out;
}

}  // namespace tide
