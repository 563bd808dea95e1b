#include "tray/tray_plan.h"

#include <algorithm>

namespace tide {

namespace {

// Unicode white space (the characters with the White_Space property).
bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_blank(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    char32_t c = b;
    std::size_t len = 1;
    if (b >= 0xF0 && i + 3 < s.size()) {
      c = ((b & 0x07u) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) | (s[i + 3] & 0x3Fu);
      len = 4;
    } else if (b >= 0xE0 && i + 2 < s.size()) {
      c = ((b & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
      len = 3;
    } else if (b >= 0xC0 && i + 1 < s.size()) {
      c = ((b & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu);
      len = 2;
    }
    if (!is_space(c)) return false;
    i += len;
  }
  return true;
}

bool has_text(const std::optional<std::string>& s) { return s && !is_blank(*s); }

template <class T>
T num(const nlohmann::json& j, const char* key, T fallback) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number()) return fallback;
  return it->get<T>();
}

bool flag(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_boolean() && it->get<bool>();
}

std::string text(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

const nlohmann::json& obj(const nlohmann::json& j, const char* key) {
  static const nlohmann::json empty = nlohmann::json::object();
  if (!j.is_object()) return empty;
  auto it = j.find(key);
  return it != j.end() && it->is_object() ? *it : empty;
}

bool later_than(const nlohmann::json& runtime, const char* key, std::int64_t now) {
  auto it = runtime.find(key);
  return it != runtime.end() && it->is_number() && it->get<std::int64_t>() > now;
}

}  // namespace

TrayInputs tray_inputs_from_snapshot(const nlohmann::json& snap, std::optional<std::string> feedback) {
  TrayInputs in;
  in.now = snap.is_object() ? num<std::int64_t>(snap, "now", 0) : 0;
  const auto& settings = obj(snap, "settings");
  const auto& care = obj(snap, "care");
  const auto& runtime = obj(snap, "runtime");

  TrayView& v = in.view;
  v.feedback = std::move(feedback);
  const auto& travel = obj(snap, "travel");
  if (const auto& active = obj(travel, "active"); !active.empty()) {
    const auto& place = obj(active, "place");
    v.tripPlace = text(place, "name");
  }
  if (auto it = care.find("dueTypes"); it != care.end() && it->is_array()) {
    for (const auto& t : *it) {
      if (t.is_string()) v.dueTypes.push_back(t.get<std::string>());
    }
  }
  for (const auto& [type, item] : obj(care, "items").items()) {
    if (!item.is_object()) continue;
    v.items[type] = TrayCareItem{flag(item, "enabled"), num<std::uint32_t>(item, "intervalMin", 0),
                                 num<std::int64_t>(item, "elapsedMs", 0)};
  }
  if (auto m = text(care, "mode"); !m.empty()) v.mode = m;
  const auto& desktop = obj(settings, "desktop");
  v.showStatus = desktop.contains("trayShowStatus") ? flag(desktop, "trayShowStatus") : true;
  v.paused = flag(runtime, "paused");
  v.activity = text(obj(obj(snap, "pet"), "life"), "activity");
  if (auto failure = text(obj(snap, "backup"), "saveFailure"); !failure.empty()) v.saveFailure = std::move(failure);

  TrayMenuInputs& m = in.menu;
  const auto& careSettings = obj(settings, "care");
  if (auto w = careSettings.find("water"); w != careSettings.end() && w->is_object()) {
    m.cupMl = num<std::uint32_t>(*w, "cupMl", 250);
  }
  m.guideSeconds = std::max<std::uint32_t>(num<std::uint32_t>(settings, "guideSeconds", 5), 5);
  if (v.paused) {
    m.quiet = TrayQuietState::Paused;
  } else if (flag(runtime, "meeting")) {
    m.quiet = TrayQuietState::Meeting;
  } else if (later_than(runtime, "muteUntil", in.now)) {
    m.quiet = TrayQuietState::Muted;
  } else if (later_than(runtime, "snoozeUntil", in.now)) {
    m.quiet = TrayQuietState::Snoozed;
  }
  m.manualMode = text(obj(settings, "work"), "mode") == "manual";
  if (auto s = runtime.find("manualSessionStart"); s != runtime.end() && !s->is_null()) m.sessionRunning = true;
  return in;
}

std::string format_elapsed_short(std::int64_t ms) {
  const std::int64_t m = std::max<std::int64_t>(ms / 60000, 1);
  if (ms < 3600000) return std::to_string(m) + "m";
  return std::to_string(m / 60) + "h";
}

CareDue care_type_due(const std::map<std::string, TrayCareItem>& items, const std::vector<std::string>& dueTypes,
                      const std::string& type) {
  auto it = items.find(type);
  if (it == items.end()) return {};
  const TrayCareItem& item = it->second;
  const bool listed = std::find(dueTypes.begin(), dueTypes.end(), type) != dueTypes.end();
  const bool due = listed && item.enabled && item.intervalMin > 0 &&
                   item.elapsedMs >= static_cast<std::int64_t>(item.intervalMin) * 60000;
  return {due, item.elapsedMs};
}

std::optional<std::string> tray_title_text(const TrayView& v) {
  if (has_text(v.feedback)) return *v.feedback;
  if (!v.showStatus) return std::nullopt;
  if (v.paused) return "🦦 歇着";
  if (v.mode == "paused") return "🦦 歇着";
  if (v.mode == "meeting") return "🎙️ 会议勿扰";
  if (v.mode == "muted") return "🔕 今日静音";
  if (v.mode == "snoozed") return "⏳ 稍后提醒";
  if (v.mode == "normal" || v.mode == "unknown" || v.mode == "guide") {
    if (auto w = care_type_due(v.items, v.dueTypes, "water"); w.due) {
      return "💧 " + format_elapsed_short(w.elapsedMs) + " 没喝水";
    }
    if (care_type_due(v.items, v.dueTypes, "eyes").due) return "👀 该远眺了";
    if (care_type_due(v.items, v.dueTypes, "movement").due) return "🌿 起来走走";
  }
  if (has_text(v.tripPlace)) return "🦦 外出探险中";
  if (v.activity == "nap") return "🦦 打盹";
  if (v.activity == "read") return "🦦 看书";
  if (v.activity == "gaze") return "🦦 远眺";
  if (v.activity == "idle") return "🦦 发呆";
  return "🦦 在草地";
}

std::string tray_tooltip_text(const TrayView& view) {
  if (view.saveFailure) return "TideMark · " + *view.saveFailure;
  TrayView v = view;
  v.showStatus = true;
  return "TideMark · " + tray_title_text(v).value_or("");
}

std::vector<TrayMenuItem> tray_menu_plan(const TrayMenuInputs& in) {
  std::vector<TrayMenuItem> out;
  const TrayMenuItem sep{};
  if (in.manualMode) {
    out.push_back({"manual_toggle", in.sessionRunning ? "🌙 结束本次工作/专注" : "💡 开始本次工作/专注"});
    out.push_back(sep);
  }
  out.push_back({"water", "💧 刚喝了一杯水（" + std::to_string(in.cupMl) + " mL）"});
  out.push_back({"gaze", "👀 开始远眺 " + std::to_string(in.guideSeconds) + " 秒"});
  out.push_back({"movement", "🌿 起来活动一下"});
  out.push_back({"rest", "🛋️ 进暖屋歇 5 分钟"});
  out.push_back(sep);
  out.push_back({"offwork", "🧾 打印今日收工小票"});
  out.push_back({"weekly", "🗓️ 打印本周小票"});
  out.push_back({"main", "🏡 打开小家"});
  out.push_back(sep);
  switch (in.quiet) {
    case TrayQuietState::None:
      out.push_back({"dnd_60", "🔕 勿扰 1 小时"});
      out.push_back({"dnd_120", "🔕 勿扰 2 小时"});
      out.push_back({"mute_today", "🌙 今天不再提醒"});
      out.push_back({"pause", "⏸️ 让duz歇一会儿"});
      break;
    case TrayQuietState::Paused:
      out.push_back({"resume_all", "☀️ 恢复关怀提醒（当前已暂停）"});
      break;
    case TrayQuietState::Meeting:
      out.push_back({"resume_all", "☀️ 结束会议勿扰，恢复提醒"});
      break;
    case TrayQuietState::Muted:
      out.push_back({"resume_all", "☀️ 取消今日静音，恢复提醒"});
      break;
    case TrayQuietState::Snoozed:
      out.push_back({"resume_all", "☀️ 结束稍后延后，恢复提醒"});
      break;
  }
  out.push_back(sep);
  out.push_back({"quit", "退出"});
  return out;
}

TrayCache tray_cache_at_install(const TrayInputs& in) {
  TrayCache c;
  c.tooltip = tray_tooltip_text(in.view);
  c.title = tray_title_text(in.view);
  c.titleChangedAt = in.now;
  c.cupMl = in.menu.cupMl;
  c.guideSeconds = in.menu.guideSeconds;
  c.present = true;
  c.paused = in.view.paused;
  c.manualMode = in.menu.manualMode;
  c.sessionRunning = in.menu.sessionRunning;
  c.showStatus = in.view.showStatus;
  c.quiet = in.menu.quiet;
  return c;
}

std::optional<TrayUpdate> plan_tray_refresh(TrayCache& cache, const TrayInputs& in, bool force) {
  if (!cache.present) return std::nullopt;
  const auto title = tray_title_text(in.view);
  const auto tooltip = tray_tooltip_text(in.view);
  const bool titleSame = title == cache.title;
  const bool tooltipChanged = tooltip != cache.tooltip;
  const TrayMenuInputs& m = in.menu;
  // A failing save shows at once, however recently the title changed.
  const bool saveState = tooltipChanged && (in.view.saveFailure || cache.tooltip.find("保存失败") != std::string::npos);
  const bool gate = force || saveState || in.view.feedback.has_value() || in.view.showStatus != cache.showStatus ||
                    in.view.paused != cache.paused || m.quiet != cache.quiet || in.now - cache.titleChangedAt >= 2000;
  TrayUpdate u;
  u.setTitle = gate && !titleSame;
  u.setTooltip = gate && tooltipChanged;
  u.rebuildMenu = m.cupMl != cache.cupMl || m.guideSeconds != cache.guideSeconds || in.view.paused != cache.paused ||
                  m.quiet != cache.quiet || m.manualMode != cache.manualMode ||
                  m.sessionRunning != cache.sessionRunning;
  if (!u.setTitle && !u.setTooltip && !u.rebuildMenu) return std::nullopt;
  if (u.setTitle) {
    cache.title = title;
    cache.titleChangedAt = in.now;
  }
  if (u.setTooltip) cache.tooltip = tooltip;
  cache.showStatus = in.view.showStatus;
  if (u.rebuildMenu) {
    cache.cupMl = m.cupMl;
    cache.guideSeconds = m.guideSeconds;
    cache.paused = in.view.paused;
    cache.quiet = m.quiet;
    cache.manualMode = m.manualMode;
    cache.sessionRunning = m.sessionRunning;
  }
  u.title = title;
  u.tooltip = tooltip;
  u.menu = m;
  return u;
}

}  // namespace tide
