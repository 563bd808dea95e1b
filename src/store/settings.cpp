#include "store/settings_records.h"

namespace tide {

namespace {

// The AI settings' own defaults and time-out, whichever form the AI record has.
template <class A>
A ai_default() {
  if constexpr (requires { RecordInfo<A>::make_default(); })
    return RecordInfo<A>::make_default();
  else
    return A{};
}

template <class A>
std::optional<std::uint32_t> ai_timeout(const A& ai) {
  if constexpr (requires { ai.timeoutSec; })
    return ai.timeoutSec;
  else
    return std::nullopt;
}

}  // namespace

std::map<CareType, CareItemSetting> default_care_settings() {
  return {
      {CareType::water, CareItemSetting{true, 60, 250, 1700}},
      {CareType::eyes, CareItemSetting{true, 30, 250, 1700}},
      {CareType::movement, CareItemSetting{true, 60, 250, 1700}},
  };
}

Settings settings_default() {
  Settings s;
  s.nickname = "我的伙伴";
  s.care = default_care_settings();
  s.ai = ai_default<AiSettings>();
  return s;
}

std::vector<SettingsProblem> validate_settings(const Settings& s) {
  std::vector<SettingsProblem> out;
  auto add = [&](std::string path, std::string message) { out.push_back({std::move(path), std::move(message)}); };
  for (CareType t : kCareTypes) {
    const auto it = s.care.find(t);
    if (it == s.care.end()) continue;
    const CareItemSetting& c = it->second;
    const std::string base = "care." + std::string(enum_name(t));
    if (c.intervalMin < 5 || c.intervalMin > 240)
      add(base + ".intervalMin", "间隔需在 5—240 分钟之间");
    else if (c.intervalMin % 5 != 0)
      add(base + ".intervalMin", "间隔需为 5 的倍数");
    if (t == CareType::water) {
      if (c.cupMl < 100 || c.cupMl > 800) add("care.water.cupMl", "杯子容量需在 100—800 毫升之间");
      if (c.dailyMl < 500 || c.dailyMl > 5000) add("care.water.dailyMl", "每日饮水目标需在 500—5000 毫升之间");
    }
  }
  if (s.notify.volume > 100) add("notify.volume", "音量需在 0—100% 之间");
  if (s.desktop.homeAmbienceVolume > 100) add("desktop.homeAmbienceVolume", "环境音量需在 0—100% 之间");
  if (s.work.dayCutoffHour > 6) add("work.dayCutoffHour", "逻辑日切点需在 00:00—06:00 之间");
  if (s.work.eveningRemindHour > 23) add("work.eveningRemindHour", "晚间提醒小时需在 0—23 之间");
  if (s.work.offworkHour > 23) add("work.offworkHour", "收工小票小时需在 0—23 之间");
  if (s.guideSeconds < 5 || s.guideSeconds > 300) add("guideSeconds", "引导计时需在 5—300 秒之间");
  if (const auto t = ai_timeout(s.ai); t && (*t < 5 || *t > 60)) add("ai.timeoutSec", "AI 超时需在 5—60 秒之间");
  const std::uint32_t fs = s.access.fontScale;
  if (fs != 100 && fs != 125 && fs != 150 && fs != 200) add("access.fontScale", "字号仅支持 100/125/150/200%");
  if (s.work.mode == WorkMode::schedule && s.work.days.empty()) add("work.days", "至少选择一个工作日");
  if (s.work.mode == WorkMode::schedule && s.work.ranges.empty()) add("work.ranges", "至少保留一个工作时间段");
  return out;
}

}  // namespace tide
