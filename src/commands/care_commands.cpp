// Bodies of the care, guide, away, rest, cloud, settings and data commands:
// each reads its arguments and calls one host operation.
#include "commands/command_bodies.h"
#include "host/care/away_ops.h"
#include "host/care/care_ops.h"
#include "host/care/cloud_ops.h"
#include "host/care/guide_ops.h"
#include "host/settings/settings_ops.h"
#include "store/record.h"

namespace tide {

namespace {



CareType to_care_type(CareTypeArg t) { return static_cast<CareType>(static_cast<uint8_t>(t)); }

std::vector<CareType> to_care_types(const std::vector<CareTypeArg>& in) {
  std::vector<CareType> out;
  out.reserve(in.size());
  for (auto t : in) out.push_back(to_care_type(t));
  return out;
}

// A variant named by a string or by a one-key object.
template <class E, size_t N>
std::expected<E, std::string> read_variant(const nlohmann::json& v, const std::array<std::string_view, N>& names) {
  std::string name;
  if (v.is_string()) {
    name = v.get<std::string>();
  } else if (v.is_object() && v.size() == 1) {
    name = v.begin().key();
  } else {
    return std::unexpected(std::string("invalid type: ") + v.type_name() + ", expected a variant");
  }
  for (size_t i = 0; i < N; ++i)
    if (names[i] == name) return static_cast<E>(i);
  std::string list;
  for (size_t i = 0; i < N; ++i) list += (i ? ", `" : "`") + std::string(names[i]) + "`";
  return std::unexpected("unknown variant `" + name + "`, expected one of " + list);
}

}  // namespace

CommandReply body_confirm_care(CommandEnv& env, const Args& a) {
  CareConfirmRequest req;
  req.eventId = a.opt_text(1);
  req.existingEventId = a.opt_text(2);
  req.amountMl = a.opt_u32(3);
  req.note = a.opt_text(4);
  req.startTime = a.opt_i64(5);
  req.endTime = a.opt_i64(6);
  req.durationMs = a.opt_i64(7);
  req.operationId = a.opt_text(8);
  req.confirmation = a.opt_text(9);
  return reply_op(confirm_care_apply(*env.host, to_care_types(a.care_types(0)), std::move(req)));
}

CommandReply body_undo_last(CommandEnv& env, const Args& a) { return reply_op(undo_last_apply(*env.host, a.opt_text(0))); }

CommandReply body_create_backfill(CommandEnv& env, const Args& a) {
  BackfillRequest req;
  req.eventId = a.opt_text(0);
  req.types = to_care_types(a.care_types(1));
  req.startTime = a.i64(2);
  req.endTime = a.i64(3);
  req.amountMl = a.opt_u32(4);
  req.note = a.opt_text(5);
  req.operationId = a.opt_text(6);
  return reply_op(create_backfill_apply(*env.host, std::move(req)));
}

CommandReply body_revise_event(CommandEnv& env, const Args& a) {
  ReviseRequest req;
  req.id = a.text(0);
  req.types = to_care_types(a.care_types(1));
  req.startTime = a.i64(2);
  req.endTime = a.i64(3);
  req.note = a.opt_text(4);
  req.amountMl = a.opt_u32(5);
  return reply_op(revise_event_apply(*env.host, std::move(req)));
}

CommandReply body_delete_event(CommandEnv& env, const Args& a) { return reply_op(delete_event_apply(*env.host, a.text(0))); }

CommandReply body_take_pending_route(CommandEnv& env, const Args&) {
  auto route = take_pending_route(*env.host);
  if (!route) return CommandReply::null();
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["page"] = route->page;
  out["param"] = route->param && !route->param->empty() ? nlohmann::ordered_json(*route->param) : nullptr;
  return CommandReply::raw(out.dump());
}

CommandReply body_start_guide(CommandEnv& env, const Args& a) {
  return reply_op(start_guide_apply(*env.host, to_care_type(a.care_type(0)), a.opt_text(1), false));
}
CommandReply body_complete_guide(CommandEnv& env, const Args&) { return reply_op(complete_guide(*env.host)); }
CommandReply body_cancel_guide(CommandEnv& env, const Args&) { return reply_op(cancel_guide(*env.host)); }

CommandReply body_start_away(CommandEnv& env, const Args& a) { return reply_op(start_away(*env.host, a.opt_text(0))); }
CommandReply body_finish_away(CommandEnv& env, const Args&) { return reply_op(finish_away(*env.host)); }
CommandReply body_resolve_away(CommandEnv& env, const Args& a) {
  return reply_op(resolve_away_apply(*env.host, a.text(0), a.boolean(1), to_care_types(a.care_types(2)), a.opt_u32(3)));
}
CommandReply body_dismiss_away(CommandEnv& env, const Args&) { return reply_op(dismiss_away(*env.host)); }
CommandReply body_set_rest_active(CommandEnv& env, const Args& a) {
  return reply_op(apply_rest_active(*env.host, a.boolean(0)));
}
CommandReply body_rest_complete_real(CommandEnv& env, const Args& a) {
  return reply_op(rest_complete_real(*env.host, to_care_types(a.care_types(0))));
}
CommandReply body_dismiss_prompt(CommandEnv& env, const Args&) { return reply_op(dismiss_prompt_apply(*env.host)); }

CommandReply body_cloud_close(CommandEnv& env, const Args&) { return reply_op(cloud_close(*env.host)); }
CommandReply body_cloud_settle(CommandEnv& env, const Args& a) { return reply_op(cloud_settle(*env.host, a.u32(0))); }
CommandReply body_cloud_preview(CommandEnv& env, const Args& a) {
  static constexpr std::array<std::string_view, 3> kActions{"water", "gaze", "movement"};
  auto action = read_variant<PreviewAction>(a.json(0), kActions);
  if (!action) return CommandReply::reject(invalid_arg_text("cloud_preview", "action", action.error()));
  auto position = read_variant<CloudPosition>(a.json(1), EnumInfo<CloudPosition>::names);
  if (!position) return CommandReply::reject(invalid_arg_text("cloud_preview", "position", position.error()));
  return reply_op(cloud_preview(*env.host, *action, *position));
}
CommandReply body_cloud_preview_close(CommandEnv& env, const Args&) {
  return reply_op(cloud_preview_close(*env.host));
}

CommandReply body_save_settings(CommandEnv& env, const Args& a) {
  auto settings = read_value<Settings>(a.json(0));
  if (!settings) return CommandReply::reject(invalid_arg_text("save_settings", "settings", settings.error().message));
  auto r = save_settings_apply(*env.host, std::move(*settings));
  if (!r) return CommandReply::reject(r.error());
  auto out = nlohmann::ordered_json::array();
  for (const auto& p : *r) out.push_back(nlohmann::ordered_json{{"path", p.path}, {"message", p.message}});
  return CommandReply::raw(out.dump());
}

CommandReply body_set_nickname(CommandEnv& env, const Args& a) { return reply_op(set_nickname_apply(*env.host, a.text(0))); }
CommandReply body_complete_onboarding(CommandEnv& env, const Args&) { return reply_op(complete_onboarding(*env.host)); }

CommandReply body_preview_notification(CommandEnv& env, const Args&) {
  if (auto r = env.host->shell().show_notification("TideMark", "这是一条预览通知，不会产生关怀记录。"); !r)
    return CommandReply::reject("通知发送失败：" + r.error());
  return CommandReply::null();
}

CommandReply body_delete_data(CommandEnv& env, const Args& a) { return reply_op(delete_data_apply(*env.host, a.text(0))); }

CommandReply body_quit_app(CommandEnv& env, const Args&) {
  quit_app(*env.host);
  return CommandReply::null();
}

}  // namespace tide
