// Bodies of the travel commands: trips, kept places, home, searches, the
// weather and the travel settings. The work is in host/travel_ops.
#include "commands/command_groups.h"
#include "host/travel/travel_ops.h"
#include "store/record.h"

namespace tide {

namespace {

// A place argument in its object or array form; the reader's message names
// what was wrong.
std::expected<PlaceSnapshot, std::string> read_travel_place(const nlohmann::json& value) {
  auto place = read_value<PlaceSnapshot>(value);
  if (!place) return std::unexpected(place.error().message);
  return std::move(*place);
}

CommandReply reply_text_or(const std::expected<std::string, std::string>& r) {
  if (!r) return CommandReply::reject(r.error());
  return CommandReply::raw(*r);
}

struct TravelStartArgs {
  std::string placeId;
  static constexpr auto fields = field_list(arg("placeId", &TravelStartArgs::placeId));
};

CommandReply body_travel_start(CommandEnv& env, const TravelStartArgs& a) {
  return reply_op(travel_start_apply(*env.host, a.placeId, std::nullopt));
}

struct TravelStartRandomArgs {
  std::optional<nlohmann::json> nonce;
  static constexpr auto fields = field_list(arg("nonce", &TravelStartRandomArgs::nonce));
};

CommandReply body_travel_start_random(CommandEnv& env, const TravelStartRandomArgs& a) {
  std::optional<uint64_t> nonce;
  if (const auto& v = a.nonce; v && !v->is_null()) {
    if (!v->is_number_unsigned())
      return CommandReply::reject(invalid_arg_text("travel_start_random", "nonce", "invalid type: expected u64"));
    nonce = v->get<uint64_t>();
  }
  return reply_op(travel_start_random(*env.host, nonce));
}

struct TripIdArgs {
  std::string tripId;
  static constexpr auto fields = field_list(arg("tripId", &TripIdArgs::tripId));
};

CommandReply body_travel_cancel(CommandEnv& env, const TripIdArgs& a) {
  return reply_op(travel_cancel(*env.host, a.tripId));
}

CommandReply body_travel_settle(CommandEnv& env, const TripIdArgs& a) {
  return reply_op(travel_settle(*env.host, a.tripId));
}
CommandReply body_travel_tear(CommandEnv& env, const TripIdArgs& a) {
  return reply_op(travel_tear(*env.host, a.tripId));
}

struct TravelSetHomeArgs {
  std::string label;
  std::string city;
  double lat = 0;
  double lon = 0;
  std::string source;
  static constexpr auto fields =
      field_list(arg("label", &TravelSetHomeArgs::label), arg("city", &TravelSetHomeArgs::city),
                 arg("lat", &TravelSetHomeArgs::lat), arg("lon", &TravelSetHomeArgs::lon),
                 arg("source", &TravelSetHomeArgs::source));
};

CommandReply body_travel_set_home(CommandEnv& env, const TravelSetHomeArgs& a) {
  return reply_op(travel_set_home_apply(*env.host, a.label, a.city, a.lat, a.lon, a.source));
}

struct TravelSetCandidatesArgs {
  nlohmann::json places;
  static constexpr auto fields = field_list(arg("places", &TravelSetCandidatesArgs::places));
};

CommandReply body_travel_set_candidates(CommandEnv& env, const TravelSetCandidatesArgs& a) {
  const nlohmann::json& v = a.places;
  if (!v.is_array())
    return CommandReply::reject(
        invalid_arg_text("travel_set_candidates", "places", "invalid type: expected a sequence"));
  std::vector<PlaceSnapshot> places;
  for (const auto& item : v) {
    auto p = read_travel_place(item);
    if (!p) return CommandReply::reject(invalid_arg_text("travel_set_candidates", "places", p.error()));
    places.push_back(std::move(*p));
  }
  return reply_op(save_candidates(*env.host, places));
}

struct TravelKeepPlaceArgs {
  nlohmann::json place;
  static constexpr auto fields = field_list(arg("place", &TravelKeepPlaceArgs::place));
};

CommandReply body_travel_keep_place(CommandEnv& env, const TravelKeepPlaceArgs& a) {
  auto p = read_travel_place(a.place);
  if (!p) return CommandReply::reject(invalid_arg_text("travel_keep_place", "place", p.error()));
  return reply_op(keep_candidate_place(*env.host, *p));
}

struct TravelRefreshCandidatesArgs {
  std::optional<bool> network;
  static constexpr auto fields = field_list(arg("network", &TravelRefreshCandidatesArgs::network));
};

CommandReply body_travel_refresh_candidates(CommandEnv& env, const TravelRefreshCandidatesArgs& a) {
  return reply_op(travel_refresh_candidates(*env.host, a.network.value_or(false)));
}

struct QueryArgs {
  std::string query;
  static constexpr auto fields = field_list(arg("query", &QueryArgs::query));
};

CommandReply body_travel_search_places(CommandEnv& env, const QueryArgs& a) {
  return reply_text_or(travel_search_places(*env.host, a.query));
}

CommandReply body_travel_search_home(CommandEnv& env, const QueryArgs& a) {
  if (!env.host) return not_available("travel_search_home");
  return reply_text_or(travel_search_home(*env.host, a.query));
}

CommandReply body_travel_locate_home(CommandEnv& env, const NoArgs&) {
  if (!env.host) return not_available("travel_locate_home");
  return reply_text_or(travel_locate_home(*env.host));
}

CommandReply body_get_local_weather(CommandEnv& env, const NoArgs&) {
  return CommandReply::raw(get_local_weather(*env.host));
}

CommandReply body_travel_forget_home(CommandEnv& env, const NoArgs&) { return reply_op(travel_forget_home(*env.host)); }
CommandReply body_travel_clear(CommandEnv& env, const NoArgs&) { return reply_op(travel_clear(*env.host)); }

struct TravelSetScopeArgs {
  std::string scope;
  static constexpr auto fields = field_list(arg("scope", &TravelSetScopeArgs::scope));
};

CommandReply body_travel_set_scope(CommandEnv& env, const TravelSetScopeArgs& a) {
  return reply_op(travel_set_scope(*env.host, a.scope));
}

struct EnabledArgs {
  bool enabled = false;
  static constexpr auto fields = field_list(arg("enabled", &EnabledArgs::enabled));
};

CommandReply body_travel_set_enabled(CommandEnv& env, const EnabledArgs& a) {
  return reply_op(travel_set_enabled(*env.host, a.enabled));
}
CommandReply body_travel_set_desktop_receipt(CommandEnv& env, const EnabledArgs& a) {
  return reply_op(travel_set_desktop_receipt(*env.host, a.enabled));
}
CommandReply body_travel_set_intro_seen(CommandEnv& env, const NoArgs&) {
  return reply_op(travel_set_intro_seen(*env.host));
}

}  // namespace

void add_travel_commands(std::vector<CommandSpec>& out) {
  out.push_back({"get_local_weather", Run::outside, NeedsHost, &with_args<&body_get_local_weather>});
  out.push_back({"travel_set_intro_seen", Run::now, NeedsHost, &with_args<&body_travel_set_intro_seen>});
  out.push_back({"travel_settle", Run::now, NeedsHost, &with_args<&body_travel_settle>});
  out.push_back({"travel_set_home", Run::now, NeedsHost, &with_args<&body_travel_set_home>});
  out.push_back({"travel_locate_home", Run::outside, NeedsNone, &with_args<&body_travel_locate_home>});
  out.push_back({"travel_search_home", Run::outside, NeedsNone, &with_args<&body_travel_search_home>});
  out.push_back({"travel_start", Run::task, NeedsHost, &with_args<&body_travel_start>});
  out.push_back({"travel_start_random", Run::outside, NeedsHost, &with_args<&body_travel_start_random>});
  out.push_back({"travel_search_places", Run::outside, NeedsHost, &with_args<&body_travel_search_places>});
  out.push_back({"travel_refresh_candidates", Run::outside, NeedsHost, &with_args<&body_travel_refresh_candidates>});
  out.push_back({"travel_set_candidates", Run::now, NeedsHost, &with_args<&body_travel_set_candidates>});
  out.push_back({"travel_keep_place", Run::now, NeedsHost, &with_args<&body_travel_keep_place>});
  out.push_back({"travel_set_scope", Run::now, NeedsHost, &with_args<&body_travel_set_scope>});
  out.push_back({"travel_cancel", Run::now, NeedsHost, &with_args<&body_travel_cancel>});
  out.push_back({"travel_tear", Run::now, NeedsHost, &with_args<&body_travel_tear>});
  out.push_back({"travel_forget_home", Run::now, NeedsHost, &with_args<&body_travel_forget_home>});
  out.push_back({"travel_clear", Run::now, NeedsHost, &with_args<&body_travel_clear>});
  out.push_back({"travel_set_enabled", Run::now, NeedsHost, &with_args<&body_travel_set_enabled>});
  out.push_back({"travel_set_desktop_receipt", Run::now, NeedsHost, &with_args<&body_travel_set_desktop_receipt>});
}

}  // namespace tide
