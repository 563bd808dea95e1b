#include "host/settings/settings_ops.h"

#include <algorithm>

#include "core/care.h"
#include "core/schedule.h"
#include "host/care/care_ops.h"
#include "platform/child_process.h"
#include "host/displays.h"
#include "host/settings/nickname.h"
#include "host/secrets.h"
#include "host/tick/tick_upkeep.h"

namespace tide {

std::expected<std::vector<SettingsProblem>, std::string> save_settings_apply(Host& host, Settings incoming) {
  Settings current;
  {
    auto doc = host.lock_store();
    current = doc->settings;
  }
  // The page only ever sees the mask; sent back unchanged it keeps the secret.
  auto problems = keep_masked_secrets(incoming.ai, current.ai);
  auto more = settings_problems(incoming);
  problems.insert(problems.end(), more.begin(), more.end());
  if (!problems.empty()) return problems;

  std::vector<SettingsProblem> answer;
  bool switched = false;
  if (incoming.desktop.launchAtLogin != current.desktop.launchAtLogin) {
    if (auto r = host.shell().set_launch_at_login(incoming.desktop.launchAtLogin); !r) {
      answer.push_back(SettingsProblem{"desktop.launchAtLogin", "开机启动设置失败：" + r.error()});
      incoming.desktop.launchAtLogin = current.desktop.launchAtLogin;
    } else {
      switched = true;
    }
  }
  const int64_t now = host.now();
  auto saved = mutate_saved(host.store(), [&](StoreData& d) {
    d.care = sync_care_items_with_settings(d.care, incoming.care, now);
    if (!incoming.notify.meetingMute) d.runtime.autoMeeting = false;
    d.settings = incoming;
  });
  if (!saved) {
    if (switched) (void)host.shell().set_launch_at_login(current.desktop.launchAtLogin);
    return std::unexpected(saved.error());
  }
  bool previewShown = false;
  {
    auto rt = host.lock_runtime();
    previewShown = host.rt().cloudPreview.has_value();
    host.rt().cloudPreview.reset();
  }
  if (previewShown) hide_cloud_preview(host.shell());
  host.telemetry().set_enabled(incoming.privacy.telemetryEnabled);
  if (!incoming.privacy.telemetryEnabled) host.telemetry().clear_queue();
  (void)emit_snapshot(host);
  return answer;
}

OpResult set_nickname_apply(Host& host, std::string_view name) {
  auto checked = checked_nickname(name);
  if (!checked) return std::unexpected(checked.error());
  auto saved = mutate_saved(host.store(), [&](StoreData& d) { d.settings.nickname = *checked; });
  if (!saved) return std::unexpected(saved.error());
  return emit_snapshot(host);
}

OpResult complete_onboarding(Host& host) {
  const int64_t now = host.now();
  auto saved = mutate(host.store(), [&](StoreData& d) {
    // No week's receipt right after a first start late in the week: that week had no days yet.
    if (!d.onboardingDone) {
      if (auto week = week_closed_by_first_start(d, now)) d.weeklySummaryShownWeek = std::move(*week);
    }
    d.onboardingDone = true;
  });
  if (!saved) return std::unexpected(saved.error());
  track(host, "onboarding_complete", "lifecycle", nlohmann::json::object(), now);
  return emit_snapshot(host);
}

OpResult delete_data_apply(Host& host, std::string_view scope) {
  const int64_t now = host.now();
  if (scope != "all" && scope != "history" && scope != "activity")
    return std::unexpected(std::string("未知的删除范围"));
  std::string newClientId;
  // Deleting answers after its save: a deletion answered but not yet
  // written would come back after a crash.
  auto saved = mutate_saved(host.store(), [&](StoreData& d) {
    if (scope == "all") {
      d = default_store_data(now);
      newClientId = new_telemetry_client_id();
      d.telemetryClientId = newClientId;
    } else if (scope == "history") {
      d.events.clear();
      d.ledger.clear();
      d.segments.clear();
      d.rhythm = RhythmState{};
      d.context.slots.clear();
      d.guide.reset();
      d.runtime = RuntimeState{};
      d.care = new_care_state(now, d.settings.care);
      std::erase_if(d.pet.daily, [](const DailyEvent& e) { return e.kind == "care"; });
    } else {
      d.segments.clear();
      d.rhythm = RhythmState{};
      d.context.slots.clear();
      d.away.reset();
    }
  });
  if (!saved) return std::unexpected(saved.error());
  if (scope == "all") {
    Telemetry& t = host.telemetry();
    t.set_client_id(newClientId);
    t.clear_queue();
    t.set_heartbeat(std::nullopt, 0);
    t.set_enabled(true);
  }
  {
    auto rt = host.lock_runtime();
    auto& r = host.rt();
    r.charge.reset();
    r.celebration.reset();
    r.prompt.reset();
    r.undo.reset();
    r.moment = default_moment_state();
  }
  forget_stale_cloud_guide(host);
  return emit_snapshot(host);
}

void quit_app(Host& host) {
  host.stop_outside_work();  // a late AI answer stores nothing
  save_before_exit(host);
  // Its own thread with a 300 ms request limit; the exit waits 350 ms at most.
  (void)flush_telemetry_at_quit(host.telemetry());
  host.children().close();  // no agent or npm outlives the program
  host.shell().exit_app(0);
}

}  // namespace tide
