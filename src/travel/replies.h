// The replies of the place and weather services as records, read strictly
// (one JSON value, only white space after it; a listed key given twice or a
// value of the wrong kind makes the reply unreadable; other keys skipped),
// and the pure rules that turn them into places, homes and readings.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/places/osm.h"
#include "store/record.h"
#include "store/travel_records.h"

namespace tide {

// ---- Photon ----

struct PhotonProps {
  std::optional<std::string> osm_type;
  std::optional<uint64_t> osm_id;
  std::optional<std::string> osm_key;
  std::optional<std::string> osm_value;
  std::optional<std::string> name;
  std::optional<std::string> street;
  std::optional<std::string> locality;
  std::optional<std::string> district;
  std::optional<std::string> city;
  std::optional<std::string> state;
  std::optional<std::string> country;
  friend bool operator==(const PhotonProps&, const PhotonProps&) = default;
};

struct PhotonGeometry {
  std::vector<double> coordinates;  // longitude, latitude
  friend bool operator==(const PhotonGeometry&, const PhotonGeometry&) = default;
};

struct PhotonFeature {
  PhotonProps properties;
  PhotonGeometry geometry;
  friend bool operator==(const PhotonFeature&, const PhotonFeature&) = default;
};

struct PhotonResponse {
  std::vector<PhotonFeature> features;
};

// ---- Nominatim ----

struct NominatimAddress {
  std::optional<std::string> city;
  std::optional<std::string> town;
  std::optional<std::string> village;
  std::optional<std::string> county;
  std::optional<std::string> state_district;
  std::optional<std::string> state;
  std::optional<std::string> country;
};

struct NominatimPlace {
  std::optional<std::string> display_name;
  std::optional<std::string> name;
  std::string lat;
  std::string lon;
  std::optional<NominatimAddress> address;
};

struct NominatimReverseAddress {
  std::optional<std::string> country;
  std::optional<std::string> state;
  std::optional<std::string> province;
  std::optional<std::string> city;
  std::optional<std::string> town;
  std::optional<std::string> city_district;
  std::optional<std::string> district;
  std::optional<std::string> county;
  std::optional<std::string> suburb;
};

struct NominatimReverseResponse {
  std::optional<NominatimReverseAddress> address;
};

// ---- Open-Meteo ----

struct OpenMeteoCurrent {
  std::optional<double> temperature_2m;
  std::optional<uint32_t> weather_code;
  std::optional<double> wind_speed_10m;
};

struct OpenMeteoResponse {
  std::optional<OpenMeteoCurrent> current;
};

// ---- IP location ----

struct IpIpData {
  std::vector<std::string> location;  // country, province, city, …
};

struct IpIpResponse {
  std::string ret;
  std::optional<IpIpData> data;
};

struct IpWho {
  std::optional<bool> success;
  std::optional<std::string> city;
  std::optional<std::string> region;
  std::optional<std::string> country;
  std::optional<double> latitude;
  std::optional<double> longitude;
};

// ---- results ----

struct Weather {
  std::string city;
  double tempC = 0;
  uint32_t weatherCode = 0;
  std::string condition;
  std::string label;
  int64_t fetchedAt = 0;
  friend bool operator==(const Weather&, const Weather&) = default;
};

struct ReverseResult {
  std::optional<std::string> label;
  std::optional<std::string> country;
  friend bool operator==(const ReverseResult&, const ReverseResult&) = default;
};

// What an IP service located.
struct LocatedPlace {
  std::optional<std::string> city;
  std::optional<std::string> region;
  std::optional<std::string> country;
  std::optional<double> lat;
  std::optional<double> lon;
};

// ---- readers ----

std::expected<PhotonResponse, std::string> read_photon_reply(std::string_view body);
std::expected<std::vector<NominatimPlace>, std::string> read_nominatim_search_reply(std::string_view body);
std::expected<NominatimReverseResponse, std::string> read_nominatim_reverse_reply(std::string_view body);
std::expected<OpenMeteoResponse, std::string> read_open_meteo_reply(std::string_view body);
std::expected<IpIpResponse, std::string> read_ipip_reply(std::string_view body);
std::expected<IpWho, std::string> read_ipwho_reply(std::string_view body);

// ---- rules ----

// Finite, |lat| ≤ 90 and |lon| ≤ 180.
bool usable_coordinates(double lat, double lon);
// × factor, to the nearest whole number (halves away from zero), ÷ factor;
// a result of zero is +0.
double round_to(double value, double factor);

// The first matching row: rain codes, thunder, snow, then the raw
// temperature (≤ 8 cold, ≥ 32 hot), wind ≥ 30, codes 0 and 1 clear, else cloudy.
std::pair<std::string_view, std::string_view> weather_condition(uint32_t code, double tempC,
                                                                std::optional<double> windKmh);
// "{city}:{lat},{lon}" with two decimals each.
std::string weather_cache_key(std::string_view city, double lat, double lon);
// A reading from a reply, or none without current, temperature or code.
std::optional<Weather> weather_from_reply(const OpenMeteoResponse& reply, std::string_view city, int64_t now);
// {city, tempC, weatherCode, condition, label, fetchedAt}.
std::string weather_json(const Weather& weather);

// The label (province · city · district) and country of an address, or
// none when both are absent.
std::optional<ReverseResult> reverse_from_reply(const NominatimReverseResponse& reply);

// The category rule for geocoder hits: the map category, else "city" for
// most named sights.
std::optional<std::string_view> search_category(const OsmTags& tags);
// A place of provider "osm" from a Photon feature, or none.
std::optional<PlaceSnapshot> photon_feature_to_place(const PhotonFeature& feature);
// Overpass elements with the search category instead of the map category.
std::optional<PlaceSnapshot> search_element_to_place(const OverpassElement& element);

// Home candidates of a name search, in reply order, repeats (same label,
// same rounded position) dropped; source "manual".
std::vector<HomeFix> home_candidates_from_photon(const std::vector<PhotonFeature>& features, int64_t now);
std::vector<HomeFix> home_candidates_from_nominatim(const std::vector<NominatimPlace>& places, int64_t now);

// The located place of each IP service, or the sentence of its failure.
std::expected<LocatedPlace, std::string> located_from_ipip(const IpIpResponse& reply);
std::expected<LocatedPlace, std::string> located_from_ipwho(const IpWho& reply);

// ---- sentences ----

inline constexpr std::string_view kPlaceServiceNotConnected = "地点服务暂时没连上";
inline constexpr std::string_view kPlaceServiceBadStatus = "地点服务暂时不可用";
inline constexpr std::string_view kPlaceServiceUnreadable = "地点服务返回的内容看不懂";
inline constexpr std::string_view kSearchNotConnected = "地点搜索暂时没连上";
inline constexpr std::string_view kSearchBadStatus = "地点搜索暂时不可用";
inline constexpr std::string_view kSearchUnreadable = "地点搜索返回的内容看不懂";

}  // namespace tide

// Field tables of the reply records.
namespace tide {

template <>
struct RecordInfo<PhotonProps> {
  static constexpr std::string_view name = "PhotonProps";
  static constexpr auto fields =
      field_list(optional_field("osm_type", &PhotonProps::osm_type), optional_field("osm_id", &PhotonProps::osm_id),
                 optional_field("osm_key", &PhotonProps::osm_key), optional_field("osm_value", &PhotonProps::osm_value),
                 optional_field("name", &PhotonProps::name), optional_field("street", &PhotonProps::street),
                 optional_field("locality", &PhotonProps::locality), optional_field("district", &PhotonProps::district),
                 optional_field("city", &PhotonProps::city), optional_field("state", &PhotonProps::state),
                 optional_field("country", &PhotonProps::country));
};
template <>
struct RecordInfo<PhotonGeometry> {
  static constexpr std::string_view name = "PhotonGeometry";
  static constexpr auto fields = field_list(defaulted_field("coordinates", &PhotonGeometry::coordinates));
};
template <>
struct RecordInfo<PhotonFeature> {
  static constexpr std::string_view name = "PhotonFeature";
  static constexpr auto fields = field_list(defaulted_field("properties", &PhotonFeature::properties),
                                            defaulted_field("geometry", &PhotonFeature::geometry));
};
template <>
struct RecordInfo<PhotonResponse> {
  static constexpr std::string_view name = "PhotonResponse";
  static constexpr auto fields = field_list(defaulted_field("features", &PhotonResponse::features));
};
template <>
struct RecordInfo<NominatimAddress> {
  static constexpr std::string_view name = "NominatimAddress";
  static constexpr auto fields = field_list(
      optional_field("city", &NominatimAddress::city), optional_field("town", &NominatimAddress::town),
      optional_field("village", &NominatimAddress::village), optional_field("county", &NominatimAddress::county),
      optional_field("state_district", &NominatimAddress::state_district),
      optional_field("state", &NominatimAddress::state), optional_field("country", &NominatimAddress::country));
};
template <>
struct RecordInfo<NominatimPlace> {
  static constexpr std::string_view name = "NominatimPlace";
  static constexpr auto fields =
      field_list(optional_field("display_name", &NominatimPlace::display_name),
                 optional_field("name", &NominatimPlace::name), defaulted_field("lat", &NominatimPlace::lat),
                 defaulted_field("lon", &NominatimPlace::lon), optional_field("address", &NominatimPlace::address));
};
template <>
struct RecordInfo<NominatimReverseAddress> {
  static constexpr std::string_view name = "NominatimReverseAddress";
  static constexpr auto fields = field_list(optional_field("country", &NominatimReverseAddress::country),
                                            optional_field("state", &NominatimReverseAddress::state),
                                            optional_field("province", &NominatimReverseAddress::province),
                                            optional_field("city", &NominatimReverseAddress::city),
                                            optional_field("town", &NominatimReverseAddress::town),
                                            optional_field("city_district", &NominatimReverseAddress::city_district),
                                            optional_field("district", &NominatimReverseAddress::district),
                                            optional_field("county", &NominatimReverseAddress::county),
                                            optional_field("suburb", &NominatimReverseAddress::suburb));
};
template <>
struct RecordInfo<NominatimReverseResponse> {
  static constexpr std::string_view name = "NominatimReverseResponse";
  static constexpr auto fields = field_list(optional_field("address", &NominatimReverseResponse::address));
};
template <>
struct RecordInfo<OpenMeteoCurrent> {
  static constexpr std::string_view name = "OpenMeteoCurrent";
  static constexpr auto fields = field_list(optional_field("temperature_2m", &OpenMeteoCurrent::temperature_2m),
                                            optional_field("weather_code", &OpenMeteoCurrent::weather_code),
                                            optional_field("wind_speed_10m", &OpenMeteoCurrent::wind_speed_10m));
};
template <>
struct RecordInfo<OpenMeteoResponse> {
  static constexpr std::string_view name = "OpenMeteoResponse";
  static constexpr auto fields = field_list(optional_field("current", &OpenMeteoResponse::current));
};
template <>
struct RecordInfo<IpIpData> {
  static constexpr std::string_view name = "IpIpData";
  static constexpr auto fields = field_list(defaulted_field("location", &IpIpData::location));
};
template <>
struct RecordInfo<IpIpResponse> {
  static constexpr std::string_view name = "IpIpResponse";
  static constexpr auto fields =
      field_list(defaulted_field("ret", &IpIpResponse::ret), optional_field("data", &IpIpResponse::data));
};
template <>
struct RecordInfo<IpWho> {
  static constexpr std::string_view name = "IpWho";
  static constexpr auto fields =
      field_list(optional_field("success", &IpWho::success), optional_field("city", &IpWho::city),
                 optional_field("region", &IpWho::region), optional_field("country", &IpWho::country),
                 optional_field("latitude", &IpWho::latitude), optional_field("longitude", &IpWho::longitude));
};
template <>
struct RecordInfo<Weather> {
  static constexpr std::string_view name = "Weather";
  static constexpr auto fields =
      field_list(required_field("city", &Weather::city), required_field("tempC", &Weather::tempC),
                 required_field("weatherCode", &Weather::weatherCode), required_field("condition", &Weather::condition),
                 required_field("label", &Weather::label), required_field("fetchedAt", &Weather::fetchedAt));
};

}  // namespace tide
