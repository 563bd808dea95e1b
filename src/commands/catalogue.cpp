// The catalogue of every command the page (or any caller) may invoke: name,
// how it runs, what it needs, its arguments in reading order, and its body.
// Bodies that live with other areas are bound in command_bodies.cpp.
#include "commands/command_bodies.h"
#include "commands/dispatcher.h"

#include <unordered_map>

namespace tide {

namespace {

using enum ArgKind;

std::vector<CommandSpec> build_catalogue() {
  std::vector<CommandSpec> c;
  c.reserve(100);
  c.push_back({"get_snapshot", false, static_cast<uint8_t>(NeedsHost), {}, &body_get_snapshot});
  c.push_back({"take_pending_route", false, static_cast<uint8_t>(NeedsHost), {}, &body_take_pending_route});
  c.push_back({"open_main", false, static_cast<uint8_t>(NeedsApp | NeedsHost), {{"page", OptText}, {"param", OptText}}, &body_open_main});
  c.push_back({"confirm_care", false, static_cast<uint8_t>(NeedsHost), {{"types", CareTypes}, {"eventId", OptText}, {"existingEventId", OptText}, {"amountMl", OptU32}, {"note", OptText}, {"startTime", OptI64}, {"endTime", OptI64}, {"durationMs", OptI64}, {"operationId", OptText}, {"confirmation", OptText}}, &body_confirm_care});
  c.push_back({"undo_last", false, static_cast<uint8_t>(NeedsHost), {{"eventId", OptText}}, &body_undo_last});
  c.push_back({"create_backfill", false, static_cast<uint8_t>(NeedsHost), {{"eventId", OptText}, {"types", CareTypes}, {"startTime", I64}, {"endTime", I64}, {"amountMl", OptU32}, {"note", OptText}, {"operationId", OptText}}, &body_create_backfill});
  c.push_back({"revise_event", false, static_cast<uint8_t>(NeedsHost), {{"id", Text}, {"types", CareTypes}, {"startTime", I64}, {"endTime", I64}, {"note", OptText}, {"amountMl", OptU32}}, &body_revise_event});
  c.push_back({"delete_event", false, static_cast<uint8_t>(NeedsHost), {{"id", Text}}, &body_delete_event});
  c.push_back({"start_guide", true, static_cast<uint8_t>(NeedsHost), {{"careType", CareType}, {"suggestion", OptText}}, &body_start_guide});
  c.push_back({"complete_guide", true, static_cast<uint8_t>(NeedsHost), {}, &body_complete_guide});
  c.push_back({"cancel_guide", true, static_cast<uint8_t>(NeedsHost), {}, &body_cancel_guide});
  c.push_back({"snooze", false, static_cast<uint8_t>(NeedsHost), {{"minutes", U32}}, &body_snooze});
  c.push_back({"set_meeting", false, static_cast<uint8_t>(NeedsHost), {{"meeting", Bool}, {"minutes", OptU32}}, &body_set_meeting});
  c.push_back({"mute_today", false, static_cast<uint8_t>(NeedsHost), {}, &body_mute_today});
  c.push_back({"set_paused", false, static_cast<uint8_t>(NeedsHost), {{"paused", Bool}}, &body_set_paused});
  c.push_back({"set_manual_session", false, static_cast<uint8_t>(NeedsHost), {{"active", Bool}}, &body_set_manual_session});
  c.push_back({"clear_quiet_modes", false, static_cast<uint8_t>(NeedsHost), {}, &body_clear_quiet_modes});
  c.push_back({"cloud_settle", false, static_cast<uint8_t>(NeedsHost), {{"ms", U32}}, &body_cloud_settle});
  c.push_back({"cloud_close", false, static_cast<uint8_t>(NeedsHost), {}, &body_cloud_close});
  c.push_back({"cloud_preview", false, static_cast<uint8_t>(NeedsHost), {{"action", Json}, {"position", Json}}, &body_cloud_preview});
  c.push_back({"cloud_preview_close", false, static_cast<uint8_t>(NeedsHost), {}, &body_cloud_preview_close});
  c.push_back({"cloud_activate", false, static_cast<uint8_t>(NeedsHost), {}, &body_cloud_activate});
  c.push_back({"dismiss_prompt", false, static_cast<uint8_t>(NeedsHost), {}, &body_dismiss_prompt});
  c.push_back({"start_away", false, static_cast<uint8_t>(NeedsHost), {{"kind", OptText}}, &body_start_away});
  c.push_back({"finish_away", false, static_cast<uint8_t>(NeedsHost), {}, &body_finish_away});
  c.push_back({"resolve_away", false, static_cast<uint8_t>(NeedsHost), {{"eventId", Text}, {"confirmed", Bool}, {"types", CareTypes}, {"amountMl", OptU32}}, &body_resolve_away});
  c.push_back({"dismiss_away", false, static_cast<uint8_t>(NeedsHost), {}, &body_dismiss_away});
  c.push_back({"set_rest_active", false, static_cast<uint8_t>(NeedsHost), {{"active", Bool}}, &body_set_rest_active});
  c.push_back({"play_loop_video", false, static_cast<uint8_t>(NeedsApp), {{"scene", Text}, {"x", F64}, {"y", F64}, {"width", F64}, {"height", F64}}, &body_play_loop_video});
  c.push_back({"move_loop_video", false, static_cast<uint8_t>(NeedsApp), {{"x", F64}, {"y", F64}, {"width", F64}, {"height", F64}}, &body_move_loop_video});
  c.push_back({"stop_loop_video", false, static_cast<uint8_t>(NeedsApp), {}, &body_stop_loop_video});
  c.push_back({"rest_complete_real", false, static_cast<uint8_t>(NeedsHost), {{"types", CareTypes}}, &body_rest_complete_real});
  c.push_back({"reflection_save", false, static_cast<uint8_t>(NeedsHost), {{"date", Text}, {"text", Text}, {"mood", OptText}}, &body_reflection_save});
  c.push_back({"reflection_delete", false, static_cast<uint8_t>(NeedsHost), {{"date", Text}}, &body_reflection_delete});
  c.push_back({"goal_add", false, static_cast<uint8_t>(NeedsHost), {{"id", OptText}, {"text", Text}, {"scope", OptText}}, &body_goal_add});
  c.push_back({"goal_update", false, static_cast<uint8_t>(NeedsHost), {{"id", Text}, {"text", Text}, {"scope", OptText}}, &body_goal_update});
  c.push_back({"goal_done", false, static_cast<uint8_t>(NeedsHost), {{"id", Text}, {"done", Bool}}, &body_goal_done});
  c.push_back({"goal_skip", false, static_cast<uint8_t>(NeedsHost), {{"id", Text}}, &body_goal_skip});
  c.push_back({"goal_archive", false, static_cast<uint8_t>(NeedsHost), {{"id", Text}}, &body_goal_archive});
  c.push_back({"weekly_review", false, static_cast<uint8_t>(NeedsHost), {{"weekStart", Text}}, &body_weekly_review});
  c.push_back({"journey_start", false, static_cast<uint8_t>(NeedsHost), {{"id", Text}}, &body_journey_start});
  c.push_back({"journey_advance", false, static_cast<uint8_t>(NeedsHost), {{"id", Text}, {"choice", OptJson}}, &body_journey_advance});
  c.push_back({"journey_resolve", false, static_cast<uint8_t>(NeedsHost), {}, &body_journey_resolve});
  c.push_back({"set_display_item", false, static_cast<uint8_t>(NeedsHost), {{"id", OptText}}, &body_set_display_item});
  c.push_back({"wish_respond", false, static_cast<uint8_t>(NeedsHost), {{"respond", Bool}}, &body_wish_respond});
  c.push_back({"set_nickname", false, static_cast<uint8_t>(NeedsHost), {{"name", Text}}, &body_set_nickname});
  c.push_back({"receipt_print_offwork", false, static_cast<uint8_t>(NeedsHost), {}, &body_receipt_print_offwork});
  c.push_back({"receipt_print_weekly", false, static_cast<uint8_t>(NeedsHost), {{"weekStart", OptText}}, &body_receipt_print_weekly});
  c.push_back({"receipt_dismiss", false, static_cast<uint8_t>(NeedsHost), {{"torn", Bool}}, &body_receipt_dismiss});
  c.push_back({"receipt_focus", false, static_cast<uint8_t>(NeedsHost), {}, &body_receipt_focus});
  c.push_back({"receipt_save_image", false, static_cast<uint8_t>(NeedsNone), {{"pngBase64", Text}, {"filename", OptText}}, &body_receipt_save_image});
  c.push_back({"receipt_reveal_image", false, static_cast<uint8_t>(NeedsNone), {{"path", Text}}, &body_receipt_reveal_image});
  c.push_back({"save_settings", false, static_cast<uint8_t>(NeedsHost), {{"settings", Json}}, &body_save_settings});
  c.push_back({"complete_onboarding", false, static_cast<uint8_t>(NeedsHost), {}, &body_complete_onboarding});
  c.push_back({"request_notifications", false, static_cast<uint8_t>(NeedsHost), {}, &body_request_notifications});
  c.push_back({"preview_notification", false, static_cast<uint8_t>(NeedsHost), {}, &body_preview_notification});
  c.push_back({"export_data", true, static_cast<uint8_t>(NeedsApp | NeedsHost), {}, &body_export_data});
  c.push_back({"import_preview", true, static_cast<uint8_t>(NeedsApp | NeedsHost), {}, &body_import_preview});
  c.push_back({"import_commit", false, static_cast<uint8_t>(NeedsHost), {{"mode", Text}, {"conflictMode", OptText}, {"conflictChoices", OptJson}}, &body_import_commit});
  c.push_back({"delete_data", false, static_cast<uint8_t>(NeedsHost), {{"scope", Text}}, &body_delete_data});
  c.push_back({"quit_app", false, static_cast<uint8_t>(NeedsApp | NeedsHost), {}, &body_quit_app});
  c.push_back({"get_local_weather", true, static_cast<uint8_t>(NeedsHost), {}, &body_get_local_weather});
  c.push_back({"travel_set_intro_seen", false, static_cast<uint8_t>(NeedsHost), {}, &body_travel_set_intro_seen});
  c.push_back({"travel_settle", false, static_cast<uint8_t>(NeedsHost), {{"tripId", Text}}, &body_travel_settle});
  c.push_back({"travel_set_home", false, static_cast<uint8_t>(NeedsHost), {{"label", Text}, {"city", Text}, {"lat", F64}, {"lon", F64}, {"source", Text}}, &body_travel_set_home});
  c.push_back({"travel_locate_home", true, static_cast<uint8_t>(NeedsNone), {}, &body_travel_locate_home});
  c.push_back({"travel_search_home", true, static_cast<uint8_t>(NeedsNone), {{"query", Text}}, &body_travel_search_home});
  c.push_back({"travel_start", true, static_cast<uint8_t>(NeedsHost), {{"placeId", Text}}, &body_travel_start});
  c.push_back({"travel_start_random", true, static_cast<uint8_t>(NeedsHost), {{"nonce", OptJson}}, &body_travel_start_random});
  c.push_back({"travel_search_places", true, static_cast<uint8_t>(NeedsHost), {{"query", Text}}, &body_travel_search_places});
  c.push_back({"travel_refresh_candidates", true, static_cast<uint8_t>(NeedsHost), {{"network", OptBool}}, &body_travel_refresh_candidates});
  c.push_back({"travel_set_candidates", false, static_cast<uint8_t>(NeedsHost), {{"places", Json}}, &body_travel_set_candidates});
  c.push_back({"travel_keep_place", false, static_cast<uint8_t>(NeedsHost), {{"place", Json}}, &body_travel_keep_place});
  c.push_back({"travel_set_scope", false, static_cast<uint8_t>(NeedsHost), {{"scope", Text}}, &body_travel_set_scope});
  c.push_back({"travel_cancel", false, static_cast<uint8_t>(NeedsHost), {{"tripId", Text}}, &body_travel_cancel});
  c.push_back({"travel_tear", false, static_cast<uint8_t>(NeedsHost), {{"tripId", Text}}, &body_travel_tear});
  c.push_back({"travel_forget_home", false, static_cast<uint8_t>(NeedsHost), {}, &body_travel_forget_home});
  c.push_back({"travel_clear", false, static_cast<uint8_t>(NeedsHost), {}, &body_travel_clear});
  c.push_back({"travel_set_enabled", false, static_cast<uint8_t>(NeedsHost), {{"enabled", Bool}}, &body_travel_set_enabled});
  c.push_back({"travel_set_desktop_receipt", false, static_cast<uint8_t>(NeedsHost), {{"enabled", Bool}}, &body_travel_set_desktop_receipt});
  // Until the updater keeps its own state these need none and answer their not-available sentence.
  c.push_back({"update_check", true, static_cast<uint8_t>(NeedsState), {{"force", OptBool}}, &body_update_check});
  c.push_back({"update_peek", false, static_cast<uint8_t>(NeedsState), {}, &body_update_peek});
  c.push_back({"update_download_and_install", true, static_cast<uint8_t>(NeedsState | NeedsApp), {{"url", Text}, {"version", Text}, {"sha256", OptText}}, &body_update_download_and_install});
  c.push_back({"update_cancel_download", false, static_cast<uint8_t>(NeedsState), {}, &body_update_cancel_download});
  c.push_back({"update_open_download_page", false, static_cast<uint8_t>(NeedsApp), {{"url", Text}}, &body_update_open_download_page});
  c.push_back({"ai_test_connection", true, static_cast<uint8_t>(NeedsHost), {{"settings", OptJson}}, &body_ai_test_connection});
  c.push_back({"ai_preview_context", false, static_cast<uint8_t>(NeedsHost), {}, &body_ai_preview_context});
  c.push_back({"ai_detect_local_env", true, static_cast<uint8_t>(NeedsHost), {{"ollamaUrl", OptText}}, &body_ai_detect_local_env});
  c.push_back({"ai_install_agent", true, static_cast<uint8_t>(NeedsHost), {{"agentId", Text}, {"useCnMirror", OptBool}}, &body_ai_install_agent});
  c.push_back({"ai_install_agent_cancel", false, static_cast<uint8_t>(NeedsHost), {}, &body_ai_install_agent_cancel});
  c.push_back({"ai_open_agent_login", false, static_cast<uint8_t>(NeedsHost), {{"agentId", Text}}, &body_ai_open_agent_login});
  c.push_back({"ai_memory_upsert", false, static_cast<uint8_t>(NeedsHost), {{"id", OptText}, {"category", Text}, {"text", Text}}, &body_ai_memory_upsert});
  c.push_back({"ai_memory_delete", false, static_cast<uint8_t>(NeedsHost), {{"id", Text}}, &body_ai_memory_delete});
  c.push_back({"ai_memory_refresh", true, static_cast<uint8_t>(NeedsHost), {}, &body_ai_memory_refresh});
  c.push_back({"ai_refresh_ambient", true, static_cast<uint8_t>(NeedsHost), {{"weather", OptText}}, &body_ai_refresh_ambient});
  c.push_back({"ai_quick_capture_parse", true, static_cast<uint8_t>(NeedsHost), {{"text", Text}}, &body_ai_quick_capture_parse});
  c.push_back({"ai_suggestion_apply", false, static_cast<uint8_t>(NeedsHost), {{"id", Text}}, &body_ai_suggestion_apply});
  c.push_back({"ai_suggestion_dismiss", false, static_cast<uint8_t>(NeedsHost), {{"id", Text}}, &body_ai_suggestion_dismiss});
  c.push_back({"ai_offload_reply", true, static_cast<uint8_t>(NeedsHost), {{"text", Text}, {"opener", OptText}}, &body_ai_offload_reply});
  c.push_back({"ai_enhance_receipt", true, static_cast<uint8_t>(NeedsHost), {{"kind", Text}, {"weekStart", OptText}}, &body_ai_enhance_receipt});
  return c;
}

}  // namespace

const std::vector<CommandSpec>& command_catalogue() {
  static const std::vector<CommandSpec> catalogue = build_catalogue();
  return catalogue;
}

const CommandSpec* find_command(std::string_view name) {
  static const auto index = [] {
    std::unordered_map<std::string_view, const CommandSpec*> m;
    for (const auto& s : command_catalogue()) m.emplace(s.name, &s);
    return m;
  }();
  auto it = index.find(name);
  return it == index.end() ? nullptr : it->second;
}

}  // namespace tide

namespace tide {

bool waits_on_outside_service(std::string_view name) {
  static constexpr std::string_view kOutside[] = {
      "ai_test_connection", "ai_detect_local_env", "ai_install_agent", "ai_memory_refresh",
      "ai_refresh_ambient", "ai_quick_capture_parse", "ai_offload_reply", "ai_enhance_receipt",
      "get_local_weather", "travel_locate_home", "travel_search_home", "travel_start_random",
      "travel_search_places", "travel_refresh_candidates", "update_check", "update_download_and_install",
  };
  for (auto n : kOutside)
    if (n == name) return true;
  return false;
}

}  // namespace tide
