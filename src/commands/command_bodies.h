// Command bodies, one per catalogue entry.
#pragma once

#include "commands/dispatcher.h"
#include "host/emit.h"

namespace tide {

// A host operation's outcome as the command's reply: the emitted snapshot,
// or the operation's error text.
inline CommandReply reply_op(const OpResult& r) {
  if (!r) return CommandReply::reject(r.error());
  return CommandReply::whole_snapshot(r->json);
}
inline CommandReply reply_op(const SnapshotOut& s) { return CommandReply::whole_snapshot(s.json); }

CommandReply body_get_snapshot(CommandEnv& env, const Args& args);
CommandReply body_play_loop_video(CommandEnv& env, const Args& args);
CommandReply body_move_loop_video(CommandEnv& env, const Args& args);
CommandReply body_stop_loop_video(CommandEnv& env, const Args& args);
CommandReply body_take_pending_route(CommandEnv& env, const Args& args);
CommandReply body_open_main(CommandEnv& env, const Args& args);
CommandReply body_confirm_care(CommandEnv& env, const Args& args);
CommandReply body_undo_last(CommandEnv& env, const Args& args);
CommandReply body_create_backfill(CommandEnv& env, const Args& args);
CommandReply body_revise_event(CommandEnv& env, const Args& args);
CommandReply body_delete_event(CommandEnv& env, const Args& args);
CommandReply body_start_guide(CommandEnv& env, const Args& args);
CommandReply body_complete_guide(CommandEnv& env, const Args& args);
CommandReply body_cancel_guide(CommandEnv& env, const Args& args);
CommandReply body_snooze(CommandEnv& env, const Args& args);
CommandReply body_set_meeting(CommandEnv& env, const Args& args);
CommandReply body_mute_today(CommandEnv& env, const Args& args);
CommandReply body_set_paused(CommandEnv& env, const Args& args);
CommandReply body_set_manual_session(CommandEnv& env, const Args& args);
CommandReply body_clear_quiet_modes(CommandEnv& env, const Args& args);
CommandReply body_cloud_settle(CommandEnv& env, const Args& args);
CommandReply body_cloud_close(CommandEnv& env, const Args& args);
CommandReply body_cloud_preview(CommandEnv& env, const Args& args);
CommandReply body_cloud_preview_close(CommandEnv& env, const Args& args);
CommandReply body_cloud_activate(CommandEnv& env, const Args& args);
CommandReply body_dismiss_prompt(CommandEnv& env, const Args& args);
CommandReply body_start_away(CommandEnv& env, const Args& args);
CommandReply body_finish_away(CommandEnv& env, const Args& args);
CommandReply body_resolve_away(CommandEnv& env, const Args& args);
CommandReply body_dismiss_away(CommandEnv& env, const Args& args);
CommandReply body_set_rest_active(CommandEnv& env, const Args& args);
CommandReply body_rest_complete_real(CommandEnv& env, const Args& args);
CommandReply body_reflection_save(CommandEnv& env, const Args& args);
CommandReply body_reflection_delete(CommandEnv& env, const Args& args);
CommandReply body_goal_add(CommandEnv& env, const Args& args);
CommandReply body_goal_update(CommandEnv& env, const Args& args);
CommandReply body_goal_done(CommandEnv& env, const Args& args);
CommandReply body_goal_skip(CommandEnv& env, const Args& args);
CommandReply body_goal_archive(CommandEnv& env, const Args& args);
CommandReply body_weekly_review(CommandEnv& env, const Args& args);
CommandReply body_journey_start(CommandEnv& env, const Args& args);
CommandReply body_journey_advance(CommandEnv& env, const Args& args);
CommandReply body_journey_resolve(CommandEnv& env, const Args& args);
CommandReply body_set_display_item(CommandEnv& env, const Args& args);
CommandReply body_wish_respond(CommandEnv& env, const Args& args);
CommandReply body_set_nickname(CommandEnv& env, const Args& args);
CommandReply body_receipt_print_offwork(CommandEnv& env, const Args& args);
CommandReply body_receipt_print_weekly(CommandEnv& env, const Args& args);
CommandReply body_receipt_dismiss(CommandEnv& env, const Args& args);
CommandReply body_receipt_focus(CommandEnv& env, const Args& args);
CommandReply body_receipt_save_image(CommandEnv& env, const Args& args);
CommandReply body_receipt_reveal_image(CommandEnv& env, const Args& args);
CommandReply body_save_settings(CommandEnv& env, const Args& args);
CommandReply body_complete_onboarding(CommandEnv& env, const Args& args);
CommandReply body_request_notifications(CommandEnv& env, const Args& args);
CommandReply body_preview_notification(CommandEnv& env, const Args& args);
CommandReply body_export_data(CommandEnv& env, const Args& args);
CommandReply body_import_preview(CommandEnv& env, const Args& args);
CommandReply body_import_commit(CommandEnv& env, const Args& args);
CommandReply body_delete_data(CommandEnv& env, const Args& args);
CommandReply body_quit_app(CommandEnv& env, const Args& args);
CommandReply body_get_local_weather(CommandEnv& env, const Args& args);
CommandReply body_travel_set_intro_seen(CommandEnv& env, const Args& args);
CommandReply body_travel_settle(CommandEnv& env, const Args& args);
CommandReply body_travel_set_home(CommandEnv& env, const Args& args);
CommandReply body_travel_locate_home(CommandEnv& env, const Args& args);
CommandReply body_travel_search_home(CommandEnv& env, const Args& args);
CommandReply body_travel_start(CommandEnv& env, const Args& args);
CommandReply body_travel_start_random(CommandEnv& env, const Args& args);
CommandReply body_travel_search_places(CommandEnv& env, const Args& args);
CommandReply body_travel_refresh_candidates(CommandEnv& env, const Args& args);
CommandReply body_travel_set_candidates(CommandEnv& env, const Args& args);
CommandReply body_travel_keep_place(CommandEnv& env, const Args& args);
CommandReply body_travel_set_scope(CommandEnv& env, const Args& args);
CommandReply body_travel_cancel(CommandEnv& env, const Args& args);
CommandReply body_travel_tear(CommandEnv& env, const Args& args);
CommandReply body_travel_forget_home(CommandEnv& env, const Args& args);
CommandReply body_travel_clear(CommandEnv& env, const Args& args);
CommandReply body_travel_set_enabled(CommandEnv& env, const Args& args);
CommandReply body_travel_set_desktop_receipt(CommandEnv& env, const Args& args);
CommandReply body_update_check(CommandEnv& env, const Args& args);
CommandReply body_update_peek(CommandEnv& env, const Args& args);
CommandReply body_update_download_and_install(CommandEnv& env, const Args& args);
CommandReply body_update_cancel_download(CommandEnv& env, const Args& args);
CommandReply body_update_open_download_page(CommandEnv& env, const Args& args);
CommandReply body_ai_test_connection(CommandEnv& env, const Args& args);
CommandReply body_ai_preview_context(CommandEnv& env, const Args& args);
CommandReply body_ai_detect_local_env(CommandEnv& env, const Args& args);
CommandReply body_ai_install_agent(CommandEnv& env, const Args& args);
CommandReply body_ai_install_agent_cancel(CommandEnv& env, const Args& args);
CommandReply body_ai_open_agent_login(CommandEnv& env, const Args& args);
CommandReply body_ai_memory_upsert(CommandEnv& env, const Args& args);
CommandReply body_ai_memory_delete(CommandEnv& env, const Args& args);
CommandReply body_ai_memory_refresh(CommandEnv& env, const Args& args);
CommandReply body_ai_refresh_ambient(CommandEnv& env, const Args& args);
CommandReply body_ai_quick_capture_parse(CommandEnv& env, const Args& args);
CommandReply body_ai_suggestion_apply(CommandEnv& env, const Args& args);
CommandReply body_ai_suggestion_dismiss(CommandEnv& env, const Args& args);
CommandReply body_ai_offload_reply(CommandEnv& env, const Args& args);
CommandReply body_ai_enhance_receipt(CommandEnv& env, const Args& args);

}  // namespace tide
