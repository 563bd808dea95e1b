// Bodies of the travel commands: trips, kept places, home, searches, the
// weather and the travel settings. The work is in host/travel_ops.
#include "commands/command_bodies.h"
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

}  // namespace

CommandReply body_travel_start(CommandEnv& env, const Args& a) {
  return reply_op(travel_start_apply(*env.host, a.text(0), std::nullopt));
}

CommandReply body_travel_start_random(CommandEnv& env, const Args& a) {
  std::optional<uint64_t> nonce;
  if (auto v = a.opt_json(0); v && !v->is_null()) {
    if (!v->is_number_unsigned())
      return CommandReply::reject(invalid_arg_text("travel_start_random", "nonce", "invalid type: expected u64"));
    nonce = v->get<uint64_t>();
  }
  return reply_op(travel_start_random(*env.host, nonce));
}

CommandReply body_travel_cancel(CommandEnv& env, const Args& a) { return reply_op(travel_cancel(*env.host, a.text(0))); }
CommandReply body_travel_settle(CommandEnv& env, const Args& a) { return reply_op(travel_settle(*env.host, a.text(0))); }
CommandReply body_travel_tear(CommandEnv& env, const Args& a) { return reply_op(travel_tear(*env.host, a.text(0))); }

CommandReply body_travel_set_home(CommandEnv& env, const Args& a) {
  return reply_op(travel_set_home_apply(*env.host, a.text(0), a.text(1), a.f64(2), a.f64(3), a.text(4)));
}

CommandReply body_travel_set_candidates(CommandEnv& env, const Args& a) {
  const nlohmann::json& v = a.json(0);
  if (!v.is_array())
    return CommandReply::reject(invalid_arg_text("travel_set_candidates", "places", "invalid type: expected a sequence"));
  std::vector<PlaceSnapshot> places;
  for (const auto& item : v) {
    auto p = read_travel_place(item);
    if (!p) return CommandReply::reject(invalid_arg_text("travel_set_candidates", "places", p.error()));
    places.push_back(std::move(*p));
  }
  return reply_op(save_candidates(*env.host, places));
}

CommandReply body_travel_keep_place(CommandEnv& env, const Args& a) {
  auto p = read_travel_place(a.json(0));
  if (!p) return CommandReply::reject(invalid_arg_text("travel_keep_place", "place", p.error()));
  return reply_op(keep_candidate_place(*env.host, *p));
}

CommandReply body_travel_refresh_candidates(CommandEnv& env, const Args& a) {
  return reply_op(travel_refresh_candidates(*env.host, a.opt_bool(0).value_or(false)));
}

CommandReply body_travel_search_places(CommandEnv& env, const Args& a) {
  return reply_text_or(travel_search_places(*env.host, a.text(0)));
}

CommandReply body_travel_search_home(CommandEnv& env, const Args& a) {
  if (!env.host) return not_available("travel_search_home");
  return reply_text_or(travel_search_home(*env.host, a.text(0)));
}

CommandReply body_travel_locate_home(CommandEnv& env, const Args&) {
  if (!env.host) return not_available("travel_locate_home");
  return reply_text_or(travel_locate_home(*env.host));
}

CommandReply body_get_local_weather(CommandEnv& env, const Args&) {
  return CommandReply::raw(get_local_weather(*env.host));
}

CommandReply body_travel_forget_home(CommandEnv& env, const Args&) { return reply_op(travel_forget_home(*env.host)); }
CommandReply body_travel_clear(CommandEnv& env, const Args&) { return reply_op(travel_clear(*env.host)); }

CommandReply body_travel_set_scope(CommandEnv& env, const Args& a) {
  return reply_op(travel_set_scope(*env.host, a.text(0)));
}
CommandReply body_travel_set_enabled(CommandEnv& env, const Args& a) {
  return reply_op(travel_set_enabled(*env.host, a.boolean(0)));
}
CommandReply body_travel_set_desktop_receipt(CommandEnv& env, const Args& a) {
  return reply_op(travel_set_desktop_receipt(*env.host, a.boolean(0)));
}
CommandReply body_travel_set_intro_seen(CommandEnv& env, const Args&) {
  return reply_op(travel_set_intro_seen(*env.host));
}

}  // namespace tide
