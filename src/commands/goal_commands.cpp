// Bodies of the diary book's goal, reflection and weekly review commands,
// of the growth page's journeys, souvenir mat and daily wish, and of the
// backup import's commit.
#include "commands/command_groups.h"
#include "host/diary/goal_ops.h"
#include "host/settings/import_commit.h"
#include "host/diary/journey_ops.h"

namespace tide {

namespace {

struct GoalAddArgs {
  std::optional<std::string> id;
  std::string text;
  std::optional<std::string> scope;
  static constexpr auto fields =
      field_list(arg("id", &GoalAddArgs::id), arg("text", &GoalAddArgs::text), arg("scope", &GoalAddArgs::scope));
};

CommandReply body_goal_add(CommandEnv& env, const GoalAddArgs& a) {
  return reply_op(goal_add_apply(*env.host, a.id, a.text, a.scope));
}

struct GoalUpdateArgs {
  std::string id;
  std::string text;
  std::optional<std::string> scope;
  static constexpr auto fields = field_list(arg("id", &GoalUpdateArgs::id), arg("text", &GoalUpdateArgs::text),
                                            arg("scope", &GoalUpdateArgs::scope));
};

CommandReply body_goal_update(CommandEnv& env, const GoalUpdateArgs& a) {
  return reply_op(goal_update_apply(*env.host, a.id, a.text, a.scope));
}

struct GoalDoneArgs {
  std::string id;
  bool done = false;
  static constexpr auto fields = field_list(arg("id", &GoalDoneArgs::id), arg("done", &GoalDoneArgs::done));
};

CommandReply body_goal_done(CommandEnv& env, const GoalDoneArgs& a) {
  return reply_op(goal_done_apply(*env.host, a.id, a.done));
}

struct IdArgs {
  std::string id;
  static constexpr auto fields = field_list(arg("id", &IdArgs::id));
};

CommandReply body_goal_skip(CommandEnv& env, const IdArgs& a) { return reply_op(goal_skip_apply(*env.host, a.id)); }
CommandReply body_goal_archive(CommandEnv& env, const IdArgs& a) {
  return reply_op(goal_archive_apply(*env.host, a.id));
}

struct ReflectionSaveArgs {
  std::string date;
  std::string text;
  std::optional<std::string> mood;
  static constexpr auto fields =
      field_list(arg("date", &ReflectionSaveArgs::date), arg("text", &ReflectionSaveArgs::text),
                 arg("mood", &ReflectionSaveArgs::mood));
};

CommandReply body_reflection_save(CommandEnv& env, const ReflectionSaveArgs& a) {
  return reply_op(reflection_save_apply(*env.host, a.date, a.text, a.mood));
}

struct ReflectionDeleteArgs {
  std::string date;
  static constexpr auto fields = field_list(arg("date", &ReflectionDeleteArgs::date));
};

CommandReply body_reflection_delete(CommandEnv& env, const ReflectionDeleteArgs& a) {
  return reply_op(reflection_delete_apply(*env.host, a.date));
}

struct WeeklyReviewArgs {
  std::string weekStart;
  static constexpr auto fields = field_list(arg("weekStart", &WeeklyReviewArgs::weekStart));
};

CommandReply body_weekly_review(CommandEnv& env, const WeeklyReviewArgs& a) {
  Host& host = *env.host;
  const int64_t now = host.now();
  auto doc = host.lock_store();
  auto review = weekly_review(*doc, a.weekStart, now);
  if (!review) return CommandReply::reject(review.error());
  return CommandReply::raw(review->dump());
}

CommandReply body_journey_start(CommandEnv& env, const IdArgs& a) {
  return reply_op(journey_start_apply(*env.host, a.id));
}

struct JourneyAdvanceArgs {
  std::string id;
  std::optional<nlohmann::json> choice;
  static constexpr auto fields =
      field_list(arg("id", &JourneyAdvanceArgs::id), arg("choice", &JourneyAdvanceArgs::choice));
};

CommandReply body_journey_advance(CommandEnv& env, const JourneyAdvanceArgs& a) {
  std::optional<uint64_t> choice;
  if (const auto& c = a.choice; c && !c->is_null()) {
    if (!c->is_number_unsigned() && !(c->is_number_integer() && c->get<int64_t>() >= 0)) {
      const std::string detail = std::string("invalid type: ") +
                                 (c->is_number() ? "number `" + c->dump() + "`" : std::string(c->type_name())) +
                                 ", expected usize";
      return CommandReply::reject(invalid_arg_text("journey_advance", "choice", detail));
    }
    choice = c->get<uint64_t>();
  }
  return reply_op(journey_advance_apply(*env.host, a.id, choice));
}

CommandReply body_journey_resolve(CommandEnv& env, const NoArgs&) { return reply_op(journey_resolve_apply(*env.host)); }

struct SetDisplayItemArgs {
  std::optional<std::string> id;
  static constexpr auto fields = field_list(arg("id", &SetDisplayItemArgs::id));
};

CommandReply body_set_display_item(CommandEnv& env, const SetDisplayItemArgs& a) {
  return reply_op(set_display_item_apply(*env.host, a.id));
}

struct WishRespondArgs {
  bool respond = false;
  static constexpr auto fields = field_list(arg("respond", &WishRespondArgs::respond));
};

CommandReply body_wish_respond(CommandEnv& env, const WishRespondArgs& a) {
  return reply_op(wish_respond_apply(*env.host, a.respond));
}

struct ImportCommitArgs {
  std::string mode;
  std::optional<std::string> conflictMode;
  std::optional<nlohmann::json> conflictChoices;
  static constexpr auto fields =
      field_list(arg("mode", &ImportCommitArgs::mode), arg("conflictMode", &ImportCommitArgs::conflictMode),
                 arg("conflictChoices", &ImportCommitArgs::conflictChoices));
};

CommandReply body_import_commit(CommandEnv& env, const ImportCommitArgs& a) {
  std::vector<ConflictChoice> choices;
  if (const auto& raw = a.conflictChoices) {
    auto read = read_conflict_choices(*raw);
    if (!read) return CommandReply::reject(invalid_arg_text("import_commit", "conflictChoices", read.error()));
    choices = std::move(*read);
  }
  auto r = import_commit_apply(*env.host, take_pending_import(*env.host), a.mode, a.conflictMode, std::move(choices));
  if (!r) return CommandReply::reject(r.error());
  return CommandReply::raw(r->json);
}

}  // namespace

void add_goal_commands(std::vector<CommandSpec>& out) {
  out.push_back({"reflection_save", Run::now, NeedsHost, &with_args<&body_reflection_save>});
  out.push_back({"reflection_delete", Run::now, NeedsHost, &with_args<&body_reflection_delete>});
  out.push_back({"goal_add", Run::now, NeedsHost, &with_args<&body_goal_add>});
  out.push_back({"goal_update", Run::now, NeedsHost, &with_args<&body_goal_update>});
  out.push_back({"goal_done", Run::now, NeedsHost, &with_args<&body_goal_done>});
  out.push_back({"goal_skip", Run::now, NeedsHost, &with_args<&body_goal_skip>});
  out.push_back({"goal_archive", Run::now, NeedsHost, &with_args<&body_goal_archive>});
  out.push_back({"weekly_review", Run::now, NeedsHost, &with_args<&body_weekly_review>});
  out.push_back({"journey_start", Run::now, NeedsHost, &with_args<&body_journey_start>});
  out.push_back({"journey_advance", Run::now, NeedsHost, &with_args<&body_journey_advance>});
  out.push_back({"journey_resolve", Run::now, NeedsHost, &with_args<&body_journey_resolve>});
  out.push_back({"set_display_item", Run::now, NeedsHost, &with_args<&body_set_display_item>});
  out.push_back({"wish_respond", Run::now, NeedsHost, &with_args<&body_wish_respond>});
  // Seconds with a long history (the safety copy, the merge): on the pool, so
  // that the page's other commands are not held behind it.
  out.push_back({"import_commit", Run::task, NeedsHost, &with_args<&body_import_commit>});
}

}  // namespace tide
