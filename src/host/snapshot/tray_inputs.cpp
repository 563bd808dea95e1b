#include "host/snapshot/tray_inputs.h"

#include <algorithm>

namespace tide {

TrayInputs tray_inputs_for(const Snapshot& s, std::optional<std::string> feedback) {
  TrayInputs in;
  in.now = s.now;
  TrayView& v = in.view;
  v.feedback = std::move(feedback);
  if (s.travel.active) v.tripPlace = s.travel.active->place.name;
  for (CareType t : s.care.dueTypes) v.dueTypes.emplace_back(enum_name(t));
  for (const auto& [type, item] : s.care.items)
    v.items[std::string(enum_name(type))] = TrayCareItem{item.enabled, item.intervalMin, item.elapsedMs};
  if (!s.care.mode.empty()) v.mode = s.care.mode;
  v.showStatus = s.settings.desktop.trayShowStatus;
  v.paused = s.runtime.paused;
  v.activity = s.pet.life.activity;
  v.saveFailure = s.backup.saveFailure;

  TrayMenuInputs& m = in.menu;
  if (auto w = s.settings.care.find(CareType::water); w != s.settings.care.end()) m.cupMl = w->second.cupMl;
  m.guideSeconds = std::max<std::uint32_t>(s.settings.guideSeconds, 5);
  const auto& r = s.runtime;
  if (r.paused) {
    m.quiet = TrayQuietState::Paused;
  } else if (r.meeting) {
    m.quiet = TrayQuietState::Meeting;
  } else if (r.muteUntil && *r.muteUntil > s.now) {
    m.quiet = TrayQuietState::Muted;
  } else if (r.snoozeUntil && *r.snoozeUntil > s.now) {
    m.quiet = TrayQuietState::Snoozed;
  }
  m.manualMode = s.settings.work.mode == WorkMode::manual;
  m.sessionRunning = r.manualSessionStart.has_value();
  return in;
}

}  // namespace tide
