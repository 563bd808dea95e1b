// Bodies of the AI commands: each reads its arguments and calls one host
// operation.
#include "commands/command_groups.h"
#include "ai/prompts.h"
#include "host/ai/ai_ops.h"
#include "store/record_io.h"

namespace tide {

namespace {

struct AiTestConnectionArgs {
  std::optional<nlohmann::json> settings;
  static constexpr auto fields = field_list(arg("settings", &AiTestConnectionArgs::settings));
};

CommandReply body_ai_test_connection(CommandEnv& env, const AiTestConnectionArgs& a) {
  std::optional<AiSettings> tested;
  if (const auto& v = a.settings; v && !v->is_null()) {
    auto s = read_value<AiSettings>(*v);
    if (!s) return CommandReply::reject(invalid_arg_text("ai_test_connection", "settings", s.error().message));
    tested = std::move(*s);
  }
  return CommandReply::raw(ai_test_connection(*env.host, std::move(tested)).dump());
}

CommandReply body_ai_preview_context(CommandEnv& env, const NoArgs&) {
  return CommandReply::raw(compact_json(ai_preview_context(*env.host)));
}

struct AiMemoryUpsertArgs {
  std::optional<std::string> id;
  std::string category;
  std::string text;
  static constexpr auto fields =
      field_list(arg("id", &AiMemoryUpsertArgs::id), arg("category", &AiMemoryUpsertArgs::category),
                 arg("text", &AiMemoryUpsertArgs::text));
};

CommandReply body_ai_memory_upsert(CommandEnv& env, const AiMemoryUpsertArgs& a) {
  return reply_op(ai_memory_upsert_apply(*env.host, a.id, a.category, a.text));
}

struct IdArgs {
  std::string id;
  static constexpr auto fields = field_list(arg("id", &IdArgs::id));
};

CommandReply body_ai_memory_delete(CommandEnv& env, const IdArgs& a) {
  return reply_op(ai_memory_delete_apply(*env.host, a.id));
}

CommandReply body_ai_memory_refresh(CommandEnv& env, const NoArgs&) {
  return reply_op(ai_memory_refresh_run(*env.host));
}

struct AiRefreshAmbientArgs {
  std::optional<std::string> weather;
  static constexpr auto fields = field_list(arg("weather", &AiRefreshAmbientArgs::weather));
};

CommandReply body_ai_refresh_ambient(CommandEnv& env, const AiRefreshAmbientArgs& a) {
  return reply_op(ai_refresh_ambient_run(*env.host, a.weather));
}

struct AiQuickCaptureParseArgs {
  std::string text;
  static constexpr auto fields = field_list(arg("text", &AiQuickCaptureParseArgs::text));
};

CommandReply body_ai_quick_capture_parse(CommandEnv& env, const AiQuickCaptureParseArgs& a) {
  return CommandReply::raw(ai_quick_capture_parse(*env.host, a.text).dump());
}

CommandReply body_ai_suggestion_apply(CommandEnv& env, const IdArgs& a) {
  return reply_op(ai_suggestion_apply(*env.host, a.id));
}

CommandReply body_ai_suggestion_dismiss(CommandEnv& env, const IdArgs& a) {
  return reply_op(ai_suggestion_dismiss(*env.host, a.id));
}

struct AiOffloadReplyArgs {
  std::string text;
  std::optional<std::string> opener;
  static constexpr auto fields =
      field_list(arg("text", &AiOffloadReplyArgs::text), arg("opener", &AiOffloadReplyArgs::opener));
};

CommandReply body_ai_offload_reply(CommandEnv& env, const AiOffloadReplyArgs& a) {
  return CommandReply::raw(compact_json(ai_offload_reply(*env.host, a.text, a.opener)));
}

struct AiEnhanceReceiptArgs {
  std::string kind;
  std::optional<std::string> weekStart;
  static constexpr auto fields =
      field_list(arg("kind", &AiEnhanceReceiptArgs::kind), arg("weekStart", &AiEnhanceReceiptArgs::weekStart));
};

CommandReply body_ai_enhance_receipt(CommandEnv& env, const AiEnhanceReceiptArgs& a) {
  return reply_op(ai_enhance_receipt_run(*env.host, a.kind, a.weekStart));
}

}  // namespace

void add_ai_commands(std::vector<CommandSpec>& out) {
  out.push_back({"ai_test_connection", Run::outside, NeedsHost, &with_args<&body_ai_test_connection>});
  out.push_back({"ai_preview_context", Run::now, NeedsHost, &with_args<&body_ai_preview_context>});
  out.push_back({"ai_memory_upsert", Run::now, NeedsHost, &with_args<&body_ai_memory_upsert>});
  out.push_back({"ai_memory_delete", Run::now, NeedsHost, &with_args<&body_ai_memory_delete>});
  out.push_back({"ai_memory_refresh", Run::outside, NeedsHost, &with_args<&body_ai_memory_refresh>});
  out.push_back({"ai_refresh_ambient", Run::outside, NeedsHost, &with_args<&body_ai_refresh_ambient>});
  out.push_back({"ai_quick_capture_parse", Run::outside, NeedsHost, &with_args<&body_ai_quick_capture_parse>});
  out.push_back({"ai_suggestion_apply", Run::now, NeedsHost, &with_args<&body_ai_suggestion_apply>});
  out.push_back({"ai_suggestion_dismiss", Run::now, NeedsHost, &with_args<&body_ai_suggestion_dismiss>});
  out.push_back({"ai_offload_reply", Run::outside, NeedsHost, &with_args<&body_ai_offload_reply>});
  out.push_back({"ai_enhance_receipt", Run::outside, NeedsHost, &with_args<&body_ai_enhance_receipt>});
}

}  // namespace tide
