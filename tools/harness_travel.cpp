// Travel subcommands: the built-in place tables and the place rules.
#include <charconv>
#include <string>

#include "core/places/candidate_list.h"
#include "core/places/city_table.h"
#include "core/places/landmarks.h"
#include "core/places/names.h"
#include "core/places/osm.h"
#include "harness.h"
#include "poi_index/poi_index.h"
#include "store/record.h"
#include "travel/geo_services.h"

namespace tide {

namespace harness {
namespace {

struct PoiScanEntry {
  uint64_t ordinal = 0;
  uint8_t code = 0;
  uint8_t score = 0;
  std::optional<PlaceSnapshot> place;
};

}  // namespace
}  // namespace harness

template <>
struct RecordInfo<harness::PoiScanEntry> {
  static constexpr std::string_view name = "PoiScanEntry";
  static constexpr auto fields = field_list(
      required_field("ordinal", &harness::PoiScanEntry::ordinal), required_field("code", &harness::PoiScanEntry::code),
      required_field("score", &harness::PoiScanEntry::score), required_field("place", &harness::PoiScanEntry::place));
};

namespace harness {
namespace {

bool parse_double(std::string_view s, double& out) {
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc{} && end == s.data() + s.size();
}

bool parse_u32(std::string_view s, uint32_t& out) {
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc{} && end == s.data() + s.size();
}

std::string hit_json(const std::optional<CityHit>& hit) { return hit ? write_compact(*hit) : "null"; }

int city_table_cmd(Args args) {
  if (!args.empty()) return usage("travel city-table");
  print_line(write_compact(city_table()));
  return kOk;
}

int cities(Args args) {
  double lat = 0, lon = 0;
  uint32_t limit = 0;
  if (args.size() != 3 || !parse_double(args[0], lat) || !parse_double(args[1], lon) || !parse_u32(args[2], limit))
    return usage("travel cities LAT LON LIMIT_M");
  print_line("{\"nearest\":" + hit_json(nearest_city(lat, lon)) +
             ",\"within\":" + write_compact(cities_within_reach(lat, lon, limit)) + "}");
  return kOk;
}

int city_name(Args args) {
  if (args.size() != 1) return usage("travel city-name TEXT");
  const std::string text(args[0]);
  std::string out = "{\"key\":" + write_compact(normalise_region_name(text));
  out += ",\"match\":" + hit_json(match_city_name(text));
  out += std::string(",\"municipality\":") + (is_municipality(text) ? "true" : "false") + "}";
  print_line(out);
  return kOk;
}

int landmarks(Args args) {
  if (!args.empty()) return usage("travel landmarks");
  print_line(write_compact(world_landmark_ids()));
  return kOk;
}

int poi_scan(Args args) {
  if (!args.empty()) return usage("travel poi-scan");
  std::vector<PoiScanEntry> out;
  PoiCursor cursor = poi_index_cursor(poi_index());
  while (auto r = poi_index_next(cursor))
    out.push_back(PoiScanEntry{r->ordinal, r->code, r->score, poi_record_place(*r)});
  print_line(write_compact(out));
  return kOk;
}

int osm_places(Args args) {
  if (args.size() != 1) return usage("travel osm-places FILE");
  std::string body;
  if (!read_file(std::string(args[0]), body)) return usage("cannot read " + std::string(args[0]));
  auto reply = overpass_read_response(body);
  if (!reply) return fail(reply.error());
  print_line(write_compact(overpass_elements_to_places(reply->elements)));
  return kOk;
}

// FILE read as a JSON value of type T.
template <class T>
std::expected<T, std::string> read_json_file(std::string_view path, bool& readable) {
  std::string text;
  readable = read_file(std::string(path), text);
  if (!readable) return std::unexpected("cannot read " + std::string(path));
  auto value = read_text<T>(text);
  if (!value) return std::unexpected(value.error().message);
  return std::move(*value);
}

int candidate_list(Args args) {
  double lat = 0, lon = 0;
  if (args.size() != 3 || !parse_double(args[1], lat) || !parse_double(args[2], lon))
    return usage("travel candidate-list FILE LAT LON");
  bool readable = false;
  auto places = read_json_file<std::vector<PlaceSnapshot>>(args[0], readable);
  if (!readable) return usage(places.error());
  if (!places) return fail(places.error());
  print_line(write_compact(build_candidate_list(*places, lat, lon)));
  return kOk;
}

int same_place(Args args) {
  if (args.size() != 1) return usage("travel same-place FILE");
  bool readable = false;
  auto pair = read_json_file<std::vector<PlaceSnapshot>>(args[0], readable);
  if (!readable) return usage(pair.error());
  if (!pair) return fail(pair.error());
  if (pair->size() != 2) return fail("expected [candidate, visited]");
  print_line(is_same_place((*pair)[0], (*pair)[1]) ? "true" : "false");
  return kOk;
}

// The place services as the program would reach them (endpoints from the
// environment).
GeoServices& geo_services() {
  static GeoServices geo(geo_endpoints_from_env(), net::shared_client());
  return geo;
}

int reverse(Args args) {
  double lat = 0, lon = 0;
  if (args.size() != 2 || !parse_double(args[0], lat) || !parse_double(args[1], lon))
    return usage("travel reverse LAT LON");
  auto r = geo_services().reverse_geocode(lat, lon);
  if (!r) {
    print_line("null");
    return kOk;
  }
  nlohmann::ordered_json out;
  out["label"] = r->label ? nlohmann::ordered_json(*r->label) : nlohmann::ordered_json(nullptr);
  out["country"] = r->country ? nlohmann::ordered_json(*r->country) : nlohmann::ordered_json(nullptr);
  print_line(out.dump());
  return kOk;
}

int overpass(Args args) {
  if (args.size() != 1) return usage("travel overpass FILE");
  std::string query;
  if (!read_file(std::string(args[0]), query)) return usage("cannot read " + std::string(args[0]));
  auto r = geo_services().overpass_post(query);
  if (!r) return fail(r.error());
  print_line("{\"elements\":" + std::to_string(r->size()) + "}");
  return kOk;
}

}  // namespace

int travel_main(Args args) {
  if (args.empty())
    return usage(
        "travel city-table|cities|city-name|landmarks|poi-scan|osm-places|candidate-list|same-place|reverse|overpass");
  const std::string_view cmd = args.front();
  const Args rest = args.subspan(1);
  if (cmd == "city-table") return city_table_cmd(rest);
  if (cmd == "cities") return cities(rest);
  if (cmd == "city-name") return city_name(rest);
  if (cmd == "landmarks") return landmarks(rest);
  if (cmd == "poi-scan") return poi_scan(rest);
  if (cmd == "osm-places") return osm_places(rest);
  if (cmd == "candidate-list") return candidate_list(rest);
  if (cmd == "same-place") return same_place(rest);
  if (cmd == "reverse") return reverse(rest);
  if (cmd == "overpass") return overpass(rest);
  return usage("unknown travel subcommand: " + std::string(cmd));
}

}  // namespace harness
}  // namespace tide
