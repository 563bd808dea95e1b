// Bodies of the commands served by the host core: reading the snapshot, the
// quiet modes, notifications permission and opening the main window.
#include "commands/command_bodies.h"
#include "host/care/quiet.h"
#include "host/emit.h"

namespace tide {

CommandReply body_get_snapshot(CommandEnv& env, const Args&) {
  return CommandReply::whole_snapshot(host_snapshot(*env.host).json);
}

CommandReply body_cloud_activate(CommandEnv& env, const Args&) {
  return CommandReply::whole_snapshot(host_snapshot(*env.host).json);
}

CommandReply body_request_notifications(CommandEnv& env, const Args&) {
  (void)emit_snapshot(*env.host);
  return CommandReply::value("granted");
}

CommandReply body_snooze(CommandEnv& env, const Args& a) { return reply_op(apply_snooze(*env.host, a.u32(0))); }

CommandReply body_set_meeting(CommandEnv& env, const Args& a) {
  return reply_op(apply_meeting(*env.host, a.boolean(0), a.opt_u32(1)));
}

CommandReply body_mute_today(CommandEnv& env, const Args&) { return reply_op(apply_mute_today(*env.host)); }

CommandReply body_set_paused(CommandEnv& env, const Args& a) {
  return reply_op(apply_paused(*env.host, a.boolean(0)));
}

CommandReply body_set_manual_session(CommandEnv& env, const Args& a) {
  return reply_op(apply_manual_session(*env.host, a.boolean(0)));
}

CommandReply body_clear_quiet_modes(CommandEnv& env, const Args&) {
  return reply_op(apply_resume_all(*env.host));
}

CommandReply body_open_main(CommandEnv& env, const Args& a) {
  auto r = open_main(*env.host, a.opt_text(0), a.opt_text(1));
  if (!r) return CommandReply::reject(r.error());
  return CommandReply::null();
}

}  // namespace tide
