#include "commands/tray_actions.h"

#include <optional>
#include <string>

#include "host/care/care_ops.h"
#include "platform/child_process.h"
#include "host/displays.h"
#include "host/care/quiet.h"
#include "host/emit.h"
#include "host/care/guide_ops.h"
#include "host/receipts/receipt_print.h"
#include "host/tick/tick.h"

namespace tide {

namespace {

void show_feedback(Host& host, std::string_view text) {
  const int64_t now = host.now();
  {
    auto rt = host.lock_runtime();
    host.rt().trayFeedback = std::string(text);
    host.rt().trayFeedbackUntil = now + kTrayFeedbackMs;
  }
  // The emission refreshes the tray and shows the feedback until it expires.
  (void)emit_snapshot(host);
}

void with_feedback(Host& host, const OpResult& r, std::string_view text) {
  if (r) show_feedback(host, text);
}

void open_rest_page(Host& host) {
  const bool existed = host.shell().has_window("main");
  (void)show_main_window(host);
  if (existed) {
    (void)navigate_main(host, "rest", std::nullopt);
  } else {
    auto rt = host.lock_runtime();
    host.rt().pendingRoute = PendingRoute{"rest", std::nullopt};
  }
}

}  // namespace

void on_tray_menu_event(Host& host, std::string_view id) {
  if (id == "water") {
    uint32_t cup = 250;
    {
      auto doc = host.lock_store();
      auto it = doc->settings.care.find(CareType::water);
      if (it != doc->settings.care.end()) cup = it->second.cupMl;
    }
    CareConfirmRequest req;
    req.confirmation = "tray";
    req.amountMl = cup;
    with_feedback(host, confirm_care_apply(host, {CareType::water}, std::move(req)), "💧 记下啦");
  } else if (id == "gaze") {
    (void)start_guide_apply(host, CareType::eyes, std::nullopt, true);
  } else if (id == "movement") {
    (void)start_guide_apply(host, CareType::movement, std::nullopt, true);
  } else if (id == "rest") {
    open_rest_page(host);
  } else if (id == "offwork") {
    (void)print_offwork_receipt(host);
  } else if (id == "weekly") {
    (void)print_weekly_receipt(host, std::nullopt);
  } else if (id == "main") {
    (void)show_main_window(host);
  } else if (id == "dnd_60") {
    with_feedback(host, apply_meeting(host, true, 60), "🔕 勿扰 1h");
  } else if (id == "dnd_120") {
    with_feedback(host, apply_meeting(host, true, 120), "🔕 勿扰 2h");
  } else if (id == "mute_today") {
    with_feedback(host, apply_mute_today(host), "🔕 今日静音");
  } else if (id == "pause") {
    bool paused = false;
    {
      auto doc = host.lock_store();
      paused = doc->runtime.paused;
    }
    (void)apply_paused(host, !paused);
  } else if (id == "resume_all") {
    with_feedback(host, apply_resume_all(host), "☀️ 已恢复");
  } else if (id == "manual_toggle") {
    bool running = false;
    {
      auto doc = host.lock_store();
      running = doc->runtime.manualSessionStart.has_value();
    }
    with_feedback(host, apply_manual_session(host, !running), running ? "🌙 已收工" : "💡 已开工");
  } else if (id == "quit") {
    // No telemetry on this path: save and leave (the pending drain with it).
    // The desktop program quits on its main loop instead (App::on_tray_item),
    // by the same deadline.
    save_before_exit(host, [&host] { mark_pending_counters(host); });
    host.children().close();
    host.shell().exit_app(0);
  }
}

}  // namespace tide
