// Finding a home: by a name (Photon, then Nominatim) or by the network
// address (two IP services, then the city table, Photon or the reported
// position).
#include "core/places/names.h"
#include "core/places/regions.h"
#include "core/text.h"
#include "travel/geo_services.h"

namespace tide {

namespace {

// "scheme://host[:port]/" of a base address.
std::string root_of(const std::string& base) {
  const std::size_t scheme = base.find("://");
  const std::size_t from = scheme == std::string::npos ? 0 : scheme + 3;
  const std::size_t slash = base.find('/', from);
  return (slash == std::string::npos ? base : base.substr(0, slash)) + "/";
}

std::string ip_sentence(GeoFailure f) {
  switch (f) {
    case GeoFailure::notConnected:
      return "没能连上网络定位服务，可以改用搜索或手动坐标";
    case GeoFailure::badStatus:
      return "网络定位服务暂时不可用，可以改用搜索或手动坐标";
    case GeoFailure::unreadable:
      break;
  }
  return "网络定位返回的内容看不懂，可以改用搜索或手动坐标";
}

}  // namespace

std::expected<std::vector<HomeFix>, std::string> GeoServices::search_home(std::string_view query, int64_t now) const {
  const std::string_view q = trim_unicode(query);
  if (q.empty()) return std::unexpected("先输入城市或街区名");
  std::vector<HomeFix> found;
  if (auto features = photon_search(q, std::nullopt)) {
    found = home_candidates_from_photon(*features, now);
  } else {
    auto places = nominatim_search(q);
    if (!places) return std::unexpected(places.error());
    found = home_candidates_from_nominatim(*places, now);
  }
  if (found.empty()) return std::unexpected("没搜到这个地名，换个写法试试");
  if (found.size() > 6) found.resize(6);
  return found;
}

std::expected<HomeFix, std::string> GeoServices::locate_home(int64_t now) const {
  std::optional<LocatedPlace> located;
  bool fromSecondService = false;

  // The domestic service; its failures only lead to the second service.
  if (endpoints_.ipPrimary) {
    GeoRequest r;
    r.base = endpoints_.ipPrimary;
    r.pathAndQuery = "/json";
    r.headers = {{"Referer", root_of(*endpoints_.ipPrimary)}};
    r.timeout = std::chrono::milliseconds(5'000);
    if (auto body = client_.fetch(r))
      if (auto reply = read_ipip_reply(*body))
        if (auto place = located_from_ipip(*reply)) located = std::move(*place);
  }

  if (!located) {
    std::string last;
    for (int attempt = 0; attempt < 2 && !located; ++attempt) {
      GeoRequest r;
      r.base = endpoints_.ipSecondary;
      r.pathAndQuery = "/?fields=success,city,region,country,latitude,longitude";
      r.timeout = std::chrono::milliseconds(8'000);
      auto body = client_.fetch(r);
      if (!body) {
        last = ip_sentence(body.error());
        continue;
      }
      auto reply = read_ipwho_reply(*body);
      if (!reply) {
        last = ip_sentence(GeoFailure::unreadable);
        continue;
      }
      auto place = located_from_ipwho(*reply);
      if (!place) {
        last = std::move(place.error());
        continue;
      }
      located = std::move(*place);
    }
    if (!located) return std::unexpected(last);
    fromSecondService = true;
  }

  std::string name;
  if (located->city && !trim_unicode(*located->city).empty())
    name = *located->city;
  else if (located->region)
    name = *located->region;
  else
    return std::unexpected("网络定位只到省市，但没认出城市；可以搜索或手动填坐标");

  HomeFix home;
  home.region = located->region;
  home.country = located->country;
  home.source = "ip";
  home.updatedAt = now;
  bool placed = false;
  std::optional<CityHit> hit;
  if (fromSecondService && is_latin_name(name)) {
    // Latin names repeat across provinces (Chaoyang is a district of Beijing
    // and a city of Liaoning): only a row inside the reported region will do.
    const RegionalMatch m = match_city_in_region(city_table(), city_regions(), name, located->region);
    if (m.kind == RegionalMatch::Kind::ambiguousOrOutside)
      return std::unexpected("没拿到城市坐标；可以搜索城市或手动填坐标");
    hit = m.hit;
  } else {
    hit = match_city_name(name);
  }
  if (hit) {
    home.city = hit->name;
    home.label = hit->name;
    home.lat = hit->lat;
    home.lon = hit->lon;
    if (!home.country) home.country = "中国";
    placed = true;
  }
  if (!placed) {
    if (auto features = photon_search(name, std::nullopt)) {
      const PhotonFeature* winner = nullptr;
      for (const auto& f : *features) {
        const auto& c = f.geometry.coordinates;
        if (c.size() < 2 || !usable_coordinates(c[1], c[0])) continue;
        if (f.properties.osm_key && *f.properties.osm_key == "place") {
          winner = &f;
          break;
        }
        if (!winner) winner = &f;
      }
      if (winner) {
        home.lat = winner->geometry.coordinates[1];
        home.lon = winner->geometry.coordinates[0];
        placed = true;
      }
    }
  }
  if (!placed && located->lat && located->lon && usable_coordinates(*located->lat, *located->lon)) {
    home.lat = *located->lat;
    home.lon = *located->lon;
    placed = true;
  }
  if (!placed) return std::unexpected("没拿到城市坐标；可以搜索城市或手动填坐标");
  if (home.label.empty()) {
    home.city = name;
    home.label = name;
  }
  home.lat = round_to(home.lat, 100);
  home.lon = round_to(home.lon, 100);
  return home;
}

}  // namespace tide
