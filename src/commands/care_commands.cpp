// Bodies of the care, guide, away, rest, cloud, settings and data commands:
// each reads its arguments and calls one host operation.
#include "commands/command_groups.h"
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

struct ConfirmCareArgs {
  std::vector<CareTypeArg> types;
  std::optional<std::string> eventId;
  std::optional<std::string> existingEventId;
  std::optional<uint32_t> amountMl;
  std::optional<std::string> note;
  std::optional<int64_t> startTime;
  std::optional<int64_t> endTime;
  std::optional<int64_t> durationMs;
  std::optional<std::string> operationId;
  std::optional<std::string> confirmation;
  static constexpr auto fields = field_list(
      arg("types", &ConfirmCareArgs::types), arg("eventId", &ConfirmCareArgs::eventId),
      arg("existingEventId", &ConfirmCareArgs::existingEventId), arg("amountMl", &ConfirmCareArgs::amountMl),
      arg("note", &ConfirmCareArgs::note), arg("startTime", &ConfirmCareArgs::startTime),
      arg("endTime", &ConfirmCareArgs::endTime), arg("durationMs", &ConfirmCareArgs::durationMs),
      arg("operationId", &ConfirmCareArgs::operationId), arg("confirmation", &ConfirmCareArgs::confirmation));
};

CommandReply body_confirm_care(CommandEnv& env, const ConfirmCareArgs& a) {
  CareConfirmRequest req;
  req.eventId = a.eventId;
  req.existingEventId = a.existingEventId;
  req.amountMl = a.amountMl;
  req.note = a.note;
  req.startTime = a.startTime;
  req.endTime = a.endTime;
  req.durationMs = a.durationMs;
  req.operationId = a.operationId;
  req.confirmation = a.confirmation;
  return reply_op(confirm_care_apply(*env.host, to_care_types(a.types), std::move(req)));
}

struct UndoLastArgs {
  std::optional<std::string> eventId;
  static constexpr auto fields = field_list(arg("eventId", &UndoLastArgs::eventId));
};

CommandReply body_undo_last(CommandEnv& env, const UndoLastArgs& a) {
  return reply_op(undo_last_apply(*env.host, a.eventId));
}

struct CreateBackfillArgs {
  std::optional<std::string> eventId;
  std::vector<CareTypeArg> types;
  int64_t startTime = 0;
  int64_t endTime = 0;
  std::optional<uint32_t> amountMl;
  std::optional<std::string> note;
  std::optional<std::string> operationId;
  static constexpr auto fields =
      field_list(arg("eventId", &CreateBackfillArgs::eventId), arg("types", &CreateBackfillArgs::types),
                 arg("startTime", &CreateBackfillArgs::startTime), arg("endTime", &CreateBackfillArgs::endTime),
                 arg("amountMl", &CreateBackfillArgs::amountMl), arg("note", &CreateBackfillArgs::note),
                 arg("operationId", &CreateBackfillArgs::operationId));
};

CommandReply body_create_backfill(CommandEnv& env, const CreateBackfillArgs& a) {
  BackfillRequest req;
  req.eventId = a.eventId;
  req.types = to_care_types(a.types);
  req.startTime = a.startTime;
  req.endTime = a.endTime;
  req.amountMl = a.amountMl;
  req.note = a.note;
  req.operationId = a.operationId;
  return reply_op(create_backfill_apply(*env.host, std::move(req)));
}

struct ReviseEventArgs {
  std::string id;
  std::vector<CareTypeArg> types;
  int64_t startTime = 0;
  int64_t endTime = 0;
  std::optional<std::string> note;
  std::optional<uint32_t> amountMl;
  static constexpr auto fields =
      field_list(arg("id", &ReviseEventArgs::id), arg("types", &ReviseEventArgs::types),
                 arg("startTime", &ReviseEventArgs::startTime), arg("endTime", &ReviseEventArgs::endTime),
                 arg("note", &ReviseEventArgs::note), arg("amountMl", &ReviseEventArgs::amountMl));
};

CommandReply body_revise_event(CommandEnv& env, const ReviseEventArgs& a) {
  ReviseRequest req;
  req.id = a.id;
  req.types = to_care_types(a.types);
  req.startTime = a.startTime;
  req.endTime = a.endTime;
  req.note = a.note;
  req.amountMl = a.amountMl;
  return reply_op(revise_event_apply(*env.host, std::move(req)));
}

struct DeleteEventArgs {
  std::string id;
  static constexpr auto fields = field_list(arg("id", &DeleteEventArgs::id));
};

CommandReply body_delete_event(CommandEnv& env, const DeleteEventArgs& a) {
  return reply_op(delete_event_apply(*env.host, a.id));
}

CommandReply body_take_pending_route(CommandEnv& env, const NoArgs&) {
  auto route = take_pending_route(*env.host);
  if (!route) return CommandReply::null();
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["page"] = route->page;
  out["param"] = route->param && !route->param->empty() ? nlohmann::ordered_json(*route->param) : nullptr;
  return CommandReply::raw(out.dump());
}

struct StartGuideArgs {
  CareTypeArg careType = CareTypeArg::water;
  std::optional<std::string> suggestion;
  static constexpr auto fields =
      field_list(arg("careType", &StartGuideArgs::careType), arg("suggestion", &StartGuideArgs::suggestion));
};

CommandReply body_start_guide(CommandEnv& env, const StartGuideArgs& a) {
  return reply_op(start_guide_apply(*env.host, to_care_type(a.careType), a.suggestion, false));
}
CommandReply body_complete_guide(CommandEnv& env, const NoArgs&) { return reply_op(complete_guide(*env.host)); }
CommandReply body_cancel_guide(CommandEnv& env, const NoArgs&) { return reply_op(cancel_guide(*env.host)); }

struct StartAwayArgs {
  std::optional<std::string> kind;
  static constexpr auto fields = field_list(arg("kind", &StartAwayArgs::kind));
};

CommandReply body_start_away(CommandEnv& env, const StartAwayArgs& a) {
  return reply_op(start_away(*env.host, a.kind));
}
CommandReply body_finish_away(CommandEnv& env, const NoArgs&) { return reply_op(finish_away(*env.host)); }
struct ResolveAwayArgs {
  std::string eventId;
  bool confirmed = false;
  std::vector<CareTypeArg> types;
  std::optional<uint32_t> amountMl;
  static constexpr auto fields =
      field_list(arg("eventId", &ResolveAwayArgs::eventId), arg("confirmed", &ResolveAwayArgs::confirmed),
                 arg("types", &ResolveAwayArgs::types), arg("amountMl", &ResolveAwayArgs::amountMl));
};

CommandReply body_resolve_away(CommandEnv& env, const ResolveAwayArgs& a) {
  return reply_op(resolve_away_apply(*env.host, a.eventId, a.confirmed, to_care_types(a.types), a.amountMl));
}
CommandReply body_dismiss_away(CommandEnv& env, const NoArgs&) { return reply_op(dismiss_away(*env.host)); }
struct SetRestActiveArgs {
  bool active = false;
  static constexpr auto fields = field_list(arg("active", &SetRestActiveArgs::active));
};

CommandReply body_set_rest_active(CommandEnv& env, const SetRestActiveArgs& a) {
  return reply_op(apply_rest_active(*env.host, a.active));
}

struct RestCompleteRealArgs {
  std::vector<CareTypeArg> types;
  static constexpr auto fields = field_list(arg("types", &RestCompleteRealArgs::types));
};

CommandReply body_rest_complete_real(CommandEnv& env, const RestCompleteRealArgs& a) {
  return reply_op(rest_complete_real(*env.host, to_care_types(a.types)));
}
CommandReply body_dismiss_prompt(CommandEnv& env, const NoArgs&) { return reply_op(dismiss_prompt_apply(*env.host)); }

CommandReply body_cloud_close(CommandEnv& env, const NoArgs&) { return reply_op(cloud_close(*env.host)); }
struct CloudSettleArgs {
  uint32_t ms = 0;
  static constexpr auto fields = field_list(arg("ms", &CloudSettleArgs::ms));
};

CommandReply body_cloud_settle(CommandEnv& env, const CloudSettleArgs& a) {
  return reply_op(cloud_settle(*env.host, a.ms));
}

struct CloudPreviewArgs {
  nlohmann::json action;
  nlohmann::json position;
  static constexpr auto fields =
      field_list(arg("action", &CloudPreviewArgs::action), arg("position", &CloudPreviewArgs::position));
};

CommandReply body_cloud_preview(CommandEnv& env, const CloudPreviewArgs& a) {
  static constexpr std::array<std::string_view, 3> kActions{"water", "gaze", "movement"};
  auto action = read_variant<PreviewAction>(a.action, kActions);
  if (!action) return CommandReply::reject(invalid_arg_text("cloud_preview", "action", action.error()));
  auto position = read_variant<CloudPosition>(a.position, EnumInfo<CloudPosition>::names);
  if (!position) return CommandReply::reject(invalid_arg_text("cloud_preview", "position", position.error()));
  return reply_op(cloud_preview(*env.host, *action, *position));
}
CommandReply body_cloud_preview_close(CommandEnv& env, const NoArgs&) {
  return reply_op(cloud_preview_close(*env.host));
}

struct SaveSettingsArgs {
  nlohmann::json settings;
  static constexpr auto fields = field_list(arg("settings", &SaveSettingsArgs::settings));
};

CommandReply body_save_settings(CommandEnv& env, const SaveSettingsArgs& a) {
  auto settings = read_value<Settings>(a.settings);
  if (!settings) return CommandReply::reject(invalid_arg_text("save_settings", "settings", settings.error().message));
  auto r = save_settings_apply(*env.host, std::move(*settings));
  if (!r) return CommandReply::reject(r.error());
  auto out = nlohmann::ordered_json::array();
  for (const auto& p : *r) out.push_back(nlohmann::ordered_json{{"path", p.path}, {"message", p.message}});
  return CommandReply::raw(out.dump());
}

struct SetNicknameArgs {
  std::string name;
  static constexpr auto fields = field_list(arg("name", &SetNicknameArgs::name));
};

CommandReply body_set_nickname(CommandEnv& env, const SetNicknameArgs& a) {
  return reply_op(set_nickname_apply(*env.host, a.name));
}
CommandReply body_complete_onboarding(CommandEnv& env, const NoArgs&) {
  return reply_op(complete_onboarding(*env.host));
}

CommandReply body_preview_notification(CommandEnv& env, const NoArgs&) {
  if (auto r = env.host->shell().show_notification("TideMark", "这是一条预览通知，不会产生关怀记录。"); !r)
    return CommandReply::reject("通知发送失败：" + r.error());
  return CommandReply::null();
}

struct DeleteDataArgs {
  std::string scope;
  static constexpr auto fields = field_list(arg("scope", &DeleteDataArgs::scope));
};

CommandReply body_delete_data(CommandEnv& env, const DeleteDataArgs& a) {
  return reply_op(delete_data_apply(*env.host, a.scope));
}

CommandReply body_quit_app(CommandEnv& env, const NoArgs&) {
  quit_app(*env.host);
  return CommandReply::null();
}

}  // namespace

void add_care_commands(std::vector<CommandSpec>& out) {
  out.push_back({"take_pending_route", Run::now, NeedsHost, &with_args<&body_take_pending_route>});
  out.push_back({"confirm_care", Run::now, NeedsHost, &with_args<&body_confirm_care>});
  out.push_back({"undo_last", Run::now, NeedsHost, &with_args<&body_undo_last>});
  out.push_back({"create_backfill", Run::now, NeedsHost, &with_args<&body_create_backfill>});
  out.push_back({"revise_event", Run::now, NeedsHost, &with_args<&body_revise_event>});
  out.push_back({"delete_event", Run::now, NeedsHost, &with_args<&body_delete_event>});
  out.push_back({"start_guide", Run::task, NeedsHost, &with_args<&body_start_guide>});
  out.push_back({"complete_guide", Run::task, NeedsHost, &with_args<&body_complete_guide>});
  out.push_back({"cancel_guide", Run::task, NeedsHost, &with_args<&body_cancel_guide>});
  out.push_back({"cloud_settle", Run::now, NeedsHost, &with_args<&body_cloud_settle>});
  out.push_back({"cloud_close", Run::now, NeedsHost, &with_args<&body_cloud_close>});
  out.push_back({"cloud_preview", Run::now, NeedsHost, &with_args<&body_cloud_preview>});
  out.push_back({"cloud_preview_close", Run::now, NeedsHost, &with_args<&body_cloud_preview_close>});
  out.push_back({"dismiss_prompt", Run::now, NeedsHost, &with_args<&body_dismiss_prompt>});
  out.push_back({"start_away", Run::now, NeedsHost, &with_args<&body_start_away>});
  out.push_back({"finish_away", Run::now, NeedsHost, &with_args<&body_finish_away>});
  out.push_back({"resolve_away", Run::now, NeedsHost, &with_args<&body_resolve_away>});
  out.push_back({"dismiss_away", Run::now, NeedsHost, &with_args<&body_dismiss_away>});
  out.push_back({"set_rest_active", Run::now, NeedsHost, &with_args<&body_set_rest_active>});
  out.push_back({"rest_complete_real", Run::now, NeedsHost, &with_args<&body_rest_complete_real>});
  out.push_back({"set_nickname", Run::now, NeedsHost, &with_args<&body_set_nickname>});
  out.push_back({"save_settings", Run::now, NeedsHost, &with_args<&body_save_settings>});
  out.push_back({"complete_onboarding", Run::now, NeedsHost, &with_args<&body_complete_onboarding>});
  out.push_back({"preview_notification", Run::now, NeedsHost, &with_args<&body_preview_notification>});
  out.push_back({"delete_data", Run::now, NeedsHost, &with_args<&body_delete_data>});
  out.push_back({"quit_app", Run::now, NeedsApp | NeedsHost, &with_args<&body_quit_app>});
}

}  // namespace tide
