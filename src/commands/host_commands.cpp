// Bodies of the commands served by the host core: reading the snapshot, the
// quiet modes, notifications permission and opening the main window.
#include "commands/command_groups.h"
#include "host/care/quiet.h"
#include "host/emit.h"

namespace tide {

namespace {

CommandReply body_get_snapshot(CommandEnv& env, const NoArgs&) {
  return CommandReply::whole_snapshot(host_snapshot(*env.host).json);
}

CommandReply body_cloud_activate(CommandEnv& env, const NoArgs&) {
  return CommandReply::whole_snapshot(host_snapshot(*env.host).json);
}

CommandReply body_request_notifications(CommandEnv& env, const NoArgs&) {
  // What the notification service answered, not a fixed yes: with none there is nothing
  // to allow.
  std::string state = env.host->shell().notification_state();
  {
    auto held = env.host->lock_runtime();
    env.host->rt().notifications = state;
  }
  (void)emit_snapshot(*env.host);
  return CommandReply::value(state);
}

struct SnoozeArgs {
  uint32_t minutes = 0;
  static constexpr auto fields = field_list(arg("minutes", &SnoozeArgs::minutes));
};

CommandReply body_snooze(CommandEnv& env, const SnoozeArgs& a) { return reply_op(apply_snooze(*env.host, a.minutes)); }

struct SetMeetingArgs {
  bool meeting = false;
  std::optional<uint32_t> minutes;
  static constexpr auto fields =
      field_list(arg("meeting", &SetMeetingArgs::meeting), arg("minutes", &SetMeetingArgs::minutes));
};

CommandReply body_set_meeting(CommandEnv& env, const SetMeetingArgs& a) {
  return reply_op(apply_meeting(*env.host, a.meeting, a.minutes));
}

CommandReply body_mute_today(CommandEnv& env, const NoArgs&) { return reply_op(apply_mute_today(*env.host)); }

struct SetPausedArgs {
  bool paused = false;
  static constexpr auto fields = field_list(arg("paused", &SetPausedArgs::paused));
};

CommandReply body_set_paused(CommandEnv& env, const SetPausedArgs& a) {
  return reply_op(apply_paused(*env.host, a.paused));
}

struct SetManualSessionArgs {
  bool active = false;
  static constexpr auto fields = field_list(arg("active", &SetManualSessionArgs::active));
};

CommandReply body_set_manual_session(CommandEnv& env, const SetManualSessionArgs& a) {
  return reply_op(apply_manual_session(*env.host, a.active));
}

CommandReply body_clear_quiet_modes(CommandEnv& env, const NoArgs&) { return reply_op(apply_resume_all(*env.host)); }

struct OpenMainArgs {
  std::optional<std::string> page;
  std::optional<std::string> param;
  static constexpr auto fields = field_list(arg("page", &OpenMainArgs::page), arg("param", &OpenMainArgs::param));
};

CommandReply body_open_main(CommandEnv& env, const OpenMainArgs& a) {
  auto r = open_main(*env.host, a.page, a.param);
  if (!r) return CommandReply::reject(r.error());
  return CommandReply::null();
}

}  // namespace

void add_host_commands(std::vector<CommandSpec>& out) {
  out.push_back({"get_snapshot", Run::now, NeedsHost, &with_args<&body_get_snapshot>});
  out.push_back({"open_main", Run::now, NeedsApp | NeedsHost, &with_args<&body_open_main>});
  out.push_back({"snooze", Run::now, NeedsHost, &with_args<&body_snooze>});
  out.push_back({"set_meeting", Run::now, NeedsHost, &with_args<&body_set_meeting>});
  out.push_back({"mute_today", Run::now, NeedsHost, &with_args<&body_mute_today>});
  out.push_back({"set_paused", Run::now, NeedsHost, &with_args<&body_set_paused>});
  out.push_back({"set_manual_session", Run::now, NeedsHost, &with_args<&body_set_manual_session>});
  out.push_back({"clear_quiet_modes", Run::now, NeedsHost, &with_args<&body_clear_quiet_modes>});
  out.push_back({"cloud_activate", Run::now, NeedsHost, &with_args<&body_cloud_activate>});
  out.push_back({"request_notifications", Run::now, NeedsHost, &with_args<&body_request_notifications>});
}

}  // namespace tide
