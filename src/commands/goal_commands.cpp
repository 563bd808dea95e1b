// Bodies of the diary book's goal, reflection and weekly review commands,
// of the growth page's journeys, souvenir mat and daily wish, and of the
// backup import's commit.
#include "commands/command_bodies.h"
#include "host/diary/goal_ops.h"
#include "host/settings/import_commit.h"
#include "host/diary/journey_ops.h"

namespace tide {

CommandReply body_goal_add(CommandEnv& env, const Args& a) {
  return reply_op(goal_add_apply(*env.host, a.opt_text(0), a.text(1), a.opt_text(2)));
}
CommandReply body_goal_update(CommandEnv& env, const Args& a) {
  return reply_op(goal_update_apply(*env.host, a.text(0), a.text(1), a.opt_text(2)));
}
CommandReply body_goal_done(CommandEnv& env, const Args& a) {
  return reply_op(goal_done_apply(*env.host, a.text(0), a.boolean(1)));
}
CommandReply body_goal_skip(CommandEnv& env, const Args& a) { return reply_op(goal_skip_apply(*env.host, a.text(0))); }
CommandReply body_goal_archive(CommandEnv& env, const Args& a) {
  return reply_op(goal_archive_apply(*env.host, a.text(0)));
}
CommandReply body_reflection_save(CommandEnv& env, const Args& a) {
  return reply_op(reflection_save_apply(*env.host, a.text(0), a.text(1), a.opt_text(2)));
}
CommandReply body_reflection_delete(CommandEnv& env, const Args& a) {
  return reply_op(reflection_delete_apply(*env.host, a.text(0)));
}
CommandReply body_weekly_review(CommandEnv& env, const Args& a) {
  Host& host = *env.host;
  const int64_t now = host.now();
  auto doc = host.lock_store();
  auto review = weekly_review(*doc, a.text(0), now);
  if (!review) return CommandReply::reject(review.error());
  return CommandReply::raw(review->dump());
}

CommandReply body_journey_start(CommandEnv& env, const Args& a) { return reply_op(journey_start_apply(*env.host, a.text(0))); }

CommandReply body_journey_advance(CommandEnv& env, const Args& a) {
  std::optional<uint64_t> choice;
  if (auto c = a.opt_json(1); c && !c->is_null()) {
    if (!c->is_number_unsigned() && !(c->is_number_integer() && c->get<int64_t>() >= 0)) {
      const std::string detail = std::string("invalid type: ") +
                                 (c->is_number() ? "number `" + c->dump() + "`" : std::string(c->type_name())) +
                                 ", expected usize";
      return CommandReply::reject(invalid_arg_text("journey_advance", "choice", detail));
    }
    choice = c->get<uint64_t>();
  }
  return reply_op(journey_advance_apply(*env.host, a.text(0), choice));
}

CommandReply body_journey_resolve(CommandEnv& env, const Args&) { return reply_op(journey_resolve_apply(*env.host)); }

CommandReply body_set_display_item(CommandEnv& env, const Args& a) {
  return reply_op(set_display_item_apply(*env.host, a.opt_text(0)));
}

CommandReply body_wish_respond(CommandEnv& env, const Args& a) {
  return reply_op(wish_respond_apply(*env.host, a.boolean(0)));
}

CommandReply body_import_commit(CommandEnv& env, const Args& a) {
  std::vector<ConflictChoice> choices;
  if (auto raw = a.opt_json(2)) {
    auto read = read_conflict_choices(*raw);
    if (!read) return CommandReply::reject(invalid_arg_text("import_commit", "conflictChoices", read.error()));
    choices = std::move(*read);
  }
  auto r = import_commit_apply(*env.host, take_pending_import(*env.host), a.text(0), a.opt_text(1), std::move(choices));
  if (!r) return CommandReply::reject(r.error());
  return CommandReply::raw(r->json);
}

}  // namespace tide
