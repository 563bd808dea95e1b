// The travel story: the texts of a trip's follow-up.
#include <cstdio>

#include "ai/mod.h"
#include "ai/prompts.h"
#include "core/day_key.h"
#include "core/text.h"

namespace tide {

namespace {
using nlohmann::json;
}  // namespace

std::string story_season(int64_t ms) {
  auto lt = local_from_ms(ms);
  if (!lt) return "冬";
  const int m = lt->date.month;
  if (m >= 3 && m <= 5) return "春";
  if (m >= 6 && m <= 8) return "夏";
  if (m >= 9 && m <= 11) return "秋";
  return "冬";
}

std::string story_time_of_day(int64_t ms) {
  auto lt = local_from_ms(ms);
  if (!lt) return "上午";
  const int h = lt->hour;
  if (h >= 5 && h <= 8) return "清晨";
  if (h >= 9 && h <= 11) return "上午";
  if (h >= 12 && h <= 13) return "午间";
  if (h >= 14 && h <= 17) return "下午";
  if (h >= 18 && h <= 21) return "傍晚";
  return "夜里";
}

std::string story_weather_text(std::string_view label, double tempC) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.0f", tempC);
  std::string t = buf;
  if (t == "-0") t = "0";  // a temperature that rounds to zero has no sign
  return std::string(label) + " " + t + "°C";
}

std::string travel_story_prompt(const TravelStoryInputs& in) {
  const std::string weather = trim_unicode(in.weather).empty() ? std::string("未获取") : in.weather;
  return "duz正在替用户去一处真实地点。请写 3 句专属见闻，像从那里带回来的安静便签。\n"
         "已知事实：地名「" +
         in.name + "」；类别「" + in.category + "」；行政区「" + in.region + "」；季节「" + in.season + "」；时段「" +
         in.timeOfDay + "」；天气「" + weather + "」；第 " + std::to_string(in.visits) + " 次去；距离 " + in.distance +
         "。\n"
         "脱敏背景：" +
         compact_json(in.context) +
         "\n"
         "要求：每句 14—38 个汉字，具体、有画面，不编造未给出的事实；若 contextMatrix "
         "体现出用户今天长会/连轴专注/深夜忙/奔波等节奏质地，"
         "请在最后一句用旅途里的风、光、声音或小物轻轻呼应，绝不点破任何设备参数；再给小物注脚一句（18 字以内）。\n" +
         ai_json_instruction(R"({"lines": ["句子1", "句子2", "句子3"], "collectibleText": "小物注脚"})");
}

std::expected<TravelAiDraft, std::string> read_travel_story(std::string_view reply, const std::string& tripId,
                                                            int64_t startedAt) {
  auto v = extract_json_object(reply);
  if (!v) return std::unexpected("见闻没有通过格式校验");
  TravelAiDraft d;
  d.tripId = tripId;
  d.lines = read_clean_lines(*v, "lines", 40, 3);
  if (d.lines.empty()) return std::unexpected("见闻没有通过格式校验");
  if (v->is_object())
    if (auto c = v->find("collectibleText"); c != v->end() && c->is_string())
      d.collectibleText = clean_model_line(c->get_ref<const std::string&>(), 30);
  d.generatedAt = startedAt;
  return d;
}

}  // namespace tide
