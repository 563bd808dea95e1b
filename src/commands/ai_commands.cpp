// Bodies of the AI commands: each reads its arguments and calls one host
// operation.
#include "commands/command_bodies.h"
#include "ai/prompts.h"
#include "host/ai/ai_ops.h"
#include "store/record_io.h"

namespace tide {

CommandReply body_ai_test_connection(CommandEnv& env, const Args& a) {
  std::optional<AiSettings> tested;
  if (auto v = a.opt_json(0); v && !v->is_null()) {
    auto s = read_value<AiSettings>(*v);
    if (!s) return CommandReply::reject(invalid_arg_text("ai_test_connection", "settings", s.error().message));
    tested = std::move(*s);
  }
  return CommandReply::raw(ai_test_connection(*env.host, std::move(tested)).dump());
}

CommandReply body_ai_preview_context(CommandEnv& env, const Args&) {
  return CommandReply::raw(compact_json(ai_preview_context(*env.host)));
}

CommandReply body_ai_memory_upsert(CommandEnv& env, const Args& a) {
  return reply_op(ai_memory_upsert_apply(*env.host, a.opt_text(0), a.text(1), a.text(2)));
}

CommandReply body_ai_memory_delete(CommandEnv& env, const Args& a) {
  return reply_op(ai_memory_delete_apply(*env.host, a.text(0)));
}

CommandReply body_ai_memory_refresh(CommandEnv& env, const Args&) { return reply_op(ai_memory_refresh_run(*env.host)); }

CommandReply body_ai_refresh_ambient(CommandEnv& env, const Args& a) {
  return reply_op(ai_refresh_ambient_run(*env.host, a.opt_text(0)));
}

CommandReply body_ai_quick_capture_parse(CommandEnv& env, const Args& a) {
  return CommandReply::raw(ai_quick_capture_parse(*env.host, a.text(0)).dump());
}

CommandReply body_ai_suggestion_apply(CommandEnv& env, const Args& a) {
  return reply_op(ai_suggestion_apply(*env.host, a.text(0)));
}

CommandReply body_ai_suggestion_dismiss(CommandEnv& env, const Args& a) {
  return reply_op(ai_suggestion_dismiss(*env.host, a.text(0)));
}

CommandReply body_ai_offload_reply(CommandEnv& env, const Args& a) {
  return CommandReply::raw(compact_json(ai_offload_reply(*env.host, a.text(0), a.opt_text(1))));
}

CommandReply body_ai_enhance_receipt(CommandEnv& env, const Args& a) {
  return reply_op(ai_enhance_receipt_run(*env.host, a.text(0), a.opt_text(1)));
}

}  // namespace tide
