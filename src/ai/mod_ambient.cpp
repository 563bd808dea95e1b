// The day's ambient lines.
#include <algorithm>

#include "ai/mod.h"
#include "ai/prompts.h"
#include "core/text.h"

namespace tide {

namespace {

using nlohmann::json;

// The keys here must match what read_ambient_copy and rest_action look up, since ambient_prompt
// hands this sample to the model as the shape to copy. A key renamed on one side only would make
// that part of the reply go unread.
constexpr std::string_view kAmbientExample =
    R"({"waterLines": ["三句"], "eyesLines": ["三句"], "movementLines": ["三句"], "wish": "想晒一会儿太阳", "restMicroAction": {"title": "两分钟远眺", "minutes": 2, "why": "眼睛有点累", "lead": "把视线放到窗外", "endLine": "回来啦，窗外看过的光还在眼睛里。", "resetTypes": ["eyes"]}})";

// A closing line must read as "already back": a whole sentence with its end
// mark, not a dangling phrase or an instruction.
std::string end_line(const json& obj) {
  std::string line = cleaned_or_empty(obj, "endLine", 40);
  const std::string_view t = trim_unicode(line);
  // The length counts characters, not bytes, because one Chinese character takes three bytes in
  // UTF-8. "回来啦。" is 4 characters and is dropped.
  if (count_scalars(t) < 6) return {};
  bool endsWell = false;
  for (std::string_view mark : {"。", "！", "？", "～", "~"}) endsWell = endsWell || t.ends_with(mark);
  if (!endsWell) return {};
  // These openings speak to someone still leaving or away. "坐回来时，喝上第一口。" is long enough and ends
  // well, yet is dropped here.
  for (std::string_view opening : {"坐回来时", "回来时", "等你", "到时候", "起身后", "走出去"})
    if (t.starts_with(opening)) return {};
  return line;
}

// Only a usable title is required. Without one there is no action at all, while the other fields
// fall back on their own and never reject it.
std::optional<AiRestAction> rest_action(const json& v) {
  auto it = v.find("restMicroAction");
  if (it == v.end() || !it->is_object()) return std::nullopt;
  const json& a = *it;
  auto title = a.find("title");
  if (title == a.end() || !title->is_string()) return std::nullopt;
  auto cleanTitle = clean_model_line(title->get_ref<const std::string&>(), 16);
  if (!cleanTitle) return std::nullopt;
  AiRestAction r;
  r.title = std::move(*cleanTitle);
  // Two minutes stands when the value is missing, negative, fractional or not a number. Whole
  // numbers are pulled into 1 to 10, so 0 becomes 1 and 45 becomes 10.
  r.minutes = 2;
  if (auto m = a.find("minutes"); m != a.end()) {
    if (m->is_number_unsigned())
      r.minutes = static_cast<uint32_t>(std::clamp<uint64_t>(m->get<uint64_t>(), 1, 10));
    else if (m->is_number_integer() && m->get<int64_t>() >= 0)
      r.minutes = static_cast<uint32_t>(std::clamp<int64_t>(m->get<int64_t>(), 1, 10));
  }
  r.why = cleaned_or_empty(a, "why", 40);
  r.lead = cleaned_or_empty(a, "lead", 40);
  r.endLine = end_line(a);
  if (auto types = a.find("resetTypes"); types != a.end() && types->is_array()) {
    for (const auto& t : *types) {
      if (!t.is_string()) continue;
      // An unknown word leaves this empty and is skipped, and a repeat is not added again:
      // ["eyes", "eyes", "nap"] gives just eyes.
      std::optional<CareType> type;
      if (t == "water") type = CareType::water;
      if (t == "eyes") type = CareType::eyes;
      if (t == "movement") type = CareType::movement;
      if (type && std::find(r.resetTypes.begin(), r.resetTypes.end(), *type) == r.resetTypes.end())
        r.resetTypes.push_back(*type);
    }
  }
  return r;
}

}  // namespace

std::string ambient_prompt(std::string_view slot, std::string_view weather, const json& context) {
  // Trimming only decides whether the weather is blank. A weather text that has content goes into
  // the prompt untrimmed.
  const std::string w = trim_unicode(weather).empty() ? std::string("未获取") : std::string(weather);
  return "请为桌面duz生成当天的语境台词包，时段是「" + std::string(slot) + "」，天气「" + w + "」。\n" +
         "waterLines / eyesLines / movementLines 各 3 句，每句 12—34 个汉字，用于不同时刻轮换；\n"
         "wish 是今日一个小愿望，18 字以内，生活化、可实现；\n"
         "restMicroAction 是一条 2—5 分钟的微歇建议，resetTypes 只能取 water / eyes / movement。\n"
         "title 是 6—14 字的动作名（如「去接杯温水」）；why 是 12—24 字说清为什么（如「忙过一阵，喉咙有点干」）；\n"
         "lead 是出发前的一句指引，说明怎么做（如「起身走到水边，慢慢接一杯」）；\n"
         "endLine 是用户回到座位后显示的一句话，必须写成「已经回来」的完整句子、以句号或波浪号收尾，\n"
         "不能写成半截短语、不能以「时」「后」「就」这类词悬空结尾，也不要写成祈使句（如「坐回来时，喝上第一口」不合格"
         "）。\n"
         "脱敏背景：" +
         compact_json(context) + "\n" + ai_json_instruction(kAmbientExample);
}

// Turns the raw reply into the day's cache entry. The three line lists are mandatory, and one
// empty list fails the whole reply; the wish and the rest action may be absent.
std::expected<AmbientCopyCache, std::string> read_ambient_copy(std::string_view reply, std::string date,
                                                               std::string slot, int64_t now) {
  auto v = extract_json_object(reply);
  if (!v) return std::unexpected("台词包没有通过格式校验");
  AmbientCopyCache c;
  c.date = std::move(date);
  c.slot = std::move(slot);
  // The limits 34 and 3 repeat the figures the prompt gives the model, so change both together.
  c.waterLines = read_clean_lines(*v, "waterLines", 34, 3);
  c.eyesLines = read_clean_lines(*v, "eyesLines", 34, 3);
  c.movementLines = read_clean_lines(*v, "movementLines", 34, 3);
  if (c.waterLines.empty() || c.eyesLines.empty() || c.movementLines.empty())
    return std::unexpected("台词包没有通过格式校验");
  // The prompt asks for at most 18 characters, and 24 leaves some slack before the limit applies.
  if (auto wish = v->find("wish"); wish != v->end() && wish->is_string())
    c.wish = clean_model_line(wish->get_ref<const std::string&>(), 24);
  c.restMicroAction = rest_action(*v);
  c.generatedAt = now;
  return c;
}

std::expected<AmbientCopyCache, std::string> generate_ambient_copy(const AiChannel& ai, const AiSettings& settings,
                                                                   const json& context, std::string date,
                                                                   std::string slot, std::string_view weather,
                                                                   int64_t now) {
  // The prompt has to be built before the last line moves `slot` away, because it reads the slot
  // through a view.
  const std::string user = ambient_prompt(slot, weather, context);
  AiReply reply = ai.ask(settings, "ambient_copy", ai_system_prompt(kAiToneGentle), user, context);
  // A failed exchange passes its own error on, while an unreadable reply gets the format error
  // from read_ambient_copy. No local text is substituted here.
  if (!reply) return std::unexpected(reply.error());
  return read_ambient_copy(*reply, std::move(date), std::move(slot), now);
}

}  // namespace tide
