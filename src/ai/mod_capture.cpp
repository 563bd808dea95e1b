// Quick capture and the rest offload reply: both always answer, from the AI
// when it may be asked and gives something usable, else from local rules.
#include <algorithm>

#include "ai/mod.h"
#include "ai/prompts.h"
#include "core/text.h"

namespace tide {

namespace {

using nlohmann::json;

// A plain byte search is enough for Chinese words: in valid UTF-8 a match cannot begin in the
// middle of another character.
bool has_any(std::string_view text, std::initializer_list<std::string_view> words) {
  for (auto w : words)
    if (text.find(w) != std::string_view::npos) return true;
  return false;
}

// Accepts non-negative whole numbers only; negatives, fractions and strings give nothing. An
// unsigned value above INT64_MAX is capped first, as the cast would otherwise turn it negative.
std::optional<int64_t> clamped_whole(const json& v) {
  if (v.is_number_unsigned()) return static_cast<int64_t>(std::min<uint64_t>(v.get<uint64_t>(), INT64_MAX));
  if (v.is_number_integer() && v.get<int64_t>() >= 0) return v.get<int64_t>();
  return std::nullopt;
}

bool contains_type(const std::vector<CareType>& types, CareType t) {
  return std::find(types.begin(), types.end(), t) != types.end();
}

}  // namespace

nlohmann::ordered_json quick_capture_json(const QuickCaptureProposal& p) {
  using oj = nlohmann::ordered_json;
  // An empty optional becomes an explicit null, so every key is present in the output whatever was
  // recognised.
  auto opt = [](const auto& v) { return v ? oj(*v) : oj(nullptr); };
  oj types = oj::array();
  for (CareType t : p.careTypes) types.push_back(std::string(enum_name(t)));
  oj out;
  out["careTypes"] = types;
  out["waterMl"] = opt(p.waterMl);
  out["reflectionText"] = opt(p.reflectionText);
  out["mood"] = opt(p.mood);
  out["goals"] = p.goals;
  out["suggestRestMin"] = opt(p.suggestRestMin);
  out["otterReply"] = p.otterReply;
  return out;
}

// The limits stated here (50 to 800 ml, two goals of 18 characters, 2 to 10 minutes) are enforced
// again by read_quick_capture, so the two must change together.
std::string quick_capture_prompt(const std::string& text, uint32_t cupMl) {
  return "用户随手说了一句：「" + text + "」，ta 的杯子容量是 " + std::to_string(cupMl) + " ml。\n" +
         "请把它归置为一份待用户确认的提案，不要假装已经记录。\n"
         "规则：careTypes 只能取 water / eyes / movement；waterMl 只在明确提到水量时给出（50—800），否则 null；\n"
         "mood 只能是 low / ok / good / great 或 null；goals 最多 2 条，每条 18 字以内；\n"
         "suggestRestMin 只在明显疲惫/心烦时给 2—10 分钟，否则 null；otterReply 一句 20 字以内的回应。\n" +
         ai_json_instruction(
             R"({"careTypes": ["water"], "waterMl": 250, "reflectionText": null, "mood": null, "goals": [], "suggestRestMin": null, "otterReply": "收到"})");
}

// Keyword rules that need no AI and always give a proposal. The checks are independent, so one
// sentence can set several fields: "喝了一杯水，有点累" with a 250 ml cup gives water, 250 ml, a 2 minute
// rest and a low mood.
QuickCaptureProposal quick_capture_local(std::string_view text, uint32_t cupMl) {
  const std::string_view t = trim_unicode(text);
  QuickCaptureProposal p;
  if (has_any(t, {"水", "渴", "杯"})) p.careTypes.push_back(CareType::water);
  if (has_any(t, {"眼睛", "看远", "窗", "屏幕"})) p.careTypes.push_back(CareType::eyes);
  if (has_any(t, {"起身", "走", "散步", "伸", "腰"})) p.careTypes.push_back(CareType::movement);
  // Only the word for cup yields an amount; "水" or "渴" alone sets the type and leaves the amount
  // empty. The cup size is held to 100 to 800 ml, so a 50 ml cup counts as 100.
  if (contains_type(p.careTypes, CareType::water) && has_any(t, {"杯"}))
    p.waterMl = std::clamp<int64_t>(cupMl, 100, 800);
  if (has_any(t, {"累", "乱", "烦", "焦虑", "撑", "压力"})) p.suggestRestMin = 2;
  // Good words win over bad ones. "累但开心" gives a good mood, while the rest suggestion from the
  // check above still stands.
  if (has_any(t, {"开心", "不错", "挺好", "松"}))
    p.mood = "good";
  else if (has_any(t, {"累", "烦", "难过", "低落", "糟"}))
    p.mood = "low";
  // With no care type found, the sentence itself is kept as a reflection, so the user's words are
  // not lost.
  if (p.careTypes.empty()) {
    p.reflectionText = truncate_chars(t, 60);
    p.otterReply = "先记在这里，慢慢来。";
  } else {
    p.otterReply = "收到，先想一想再记录。";
  }
  return p;
}

// Reads each field on its own, so a wrong type or value costs that field and not the whole
// proposal. It returns nothing when the reply holds no proposal worth confirming, which sends
// quick_capture_parse to the local rules.
std::optional<QuickCaptureProposal> read_quick_capture(std::string_view reply) {
  auto value = extract_json_object(reply);
  if (!value || !value->is_object()) return std::nullopt;
  const json& v = *value;
  QuickCaptureProposal p;
  // Care types are read first because the water amount below is accepted only when water is among
  // them.
  if (auto it = v.find("careTypes"); it != v.end() && it->is_array()) {
    for (const auto& e : *it) {
      if (!e.is_string()) continue;
      std::optional<CareType> t;
      if (e == "water") t = CareType::water;
      if (e == "eyes") t = CareType::eyes;
      if (e == "movement") t = CareType::movement;
      if (t && !contains_type(p.careTypes, *t)) p.careTypes.push_back(*t);
    }
  }
  // An amount out of range is clamped, not dropped: 20 becomes 50 and 2000 becomes 800.
  if (auto it = v.find("waterMl"); it != v.end())
    if (auto ml = clamped_whole(*it); ml && contains_type(p.careTypes, CareType::water))
      p.waterMl = std::clamp<int64_t>(*ml, 50, 800);
  if (auto it = v.find("reflectionText"); it != v.end() && it->is_string())
    p.reflectionText = clean_model_line(it->get_ref<const std::string&>(), 60);
  if (auto it = v.find("mood"); it != v.end() && it->is_string()) {
    const auto& m = it->get_ref<const std::string&>();
    if (m == "low" || m == "ok" || m == "good" || m == "great") p.mood = m;
  }
  if (auto it = v.find("goals"); it != v.end() && it->is_array()) {
    for (const auto& g : *it) {
      // Only accepted goals count towards the two, so an entry that is no string or is cleaned
      // away does not use up a place.
      if (p.goals.size() == 2) break;
      if (!g.is_string()) continue;
      if (auto line = clean_model_line(g.get_ref<const std::string&>(), 18)) p.goals.push_back(std::move(*line));
    }
  }
  // Unlike the water amount, a rest outside 2 to 10 minutes is dropped: 30 gives no suggestion,
  // not 10.
  if (auto it = v.find("suggestRestMin"); it != v.end())
    if (auto m = clamped_whole(*it); m && *m >= 2 && *m <= 10) p.suggestRestMin = *m;
  if (auto it = v.find("otterReply"); it != v.end() && it->is_string())
    p.otterReply = clean_model_line(it->get_ref<const std::string&>(), 20).value_or("");
  // A mood or a reply line alone leaves nothing to confirm, so it counts as unusable. The water
  // amount needs no check, since it cannot be set without a care type.
  if (p.careTypes.empty() && !p.reflectionText && p.goals.empty() && !p.suggestRestMin) return std::nullopt;
  return p;
}

QuickCaptureProposal quick_capture_parse(const AiChannel& ai, const AiSettings& settings, bool ask,
                                         const std::string& text, uint32_t cupMl) {
  // With `ask` false the channel is never called. A failed exchange and an unusable reply both
  // fall through to the local rules, so the caller gets no error to handle.
  if (ask) {
    AiReply reply = ai.ask(settings, "quick_capture", ai_system_prompt(kAiToneConcise),
                           quick_capture_prompt(text, cupMl), json::object());
    if (reply)
      if (auto p = read_quick_capture(*reply)) return *p;
  }
  return quick_capture_local(text, cupMl);
}

// The last resort of offload_reply; both branches return at least one line, so the user is never
// left without an answer.
std::vector<std::string> offload_local_lines(std::string_view text) {
  if (has_any(text, {"累", "乱", "烦", "焦虑", "难受", "撑", "压力", "糟"}))
    return {"听起来这会儿心里挤了太多东西，先不用理清。", "把这一句放下，剩下的交给两分钟呼吸就好。"};
  return {"先在这里坐一会儿，什么都不用马上想明白。"};
}

std::string offload_prompt(const std::string& text, std::string_view opener, const json& profile) {
  return "用户在暖屋便签上写下：「" + text + "」，入口是「" + std::string(opener) + "」。\n" +
         "请用 1—2 句克制、无评判的共情回音接住情绪：先命名感受，再轻轻陪着；不要给清单、不要建议行动、不要追问。\n"
         "每句 12—40 个汉字。脱敏背景：" +
         compact_json(profile) + "\n" + ai_json_instruction(R"({"lines": ["回音"]})");
}

// Prefers the JSON form. When that gives no lines, the reply is read as plain text and cut into
// sentences, still with two lines at most.
std::vector<std::string> read_offload_lines(std::string_view reply) {
  if (auto v = extract_json_object(reply)) {
    auto lines = read_clean_lines(*v, "lines", 60, 2);
    if (!lines.empty()) return lines;
  }
  std::vector<std::string> out;
  std::string piece;
  // Closes the current sentence. The piece is cleared even when it is rejected, repeated or beyond
  // the second, so its text cannot leak into the next one.
  auto take = [&] {
    if (out.size() < 2)
      if (auto line = clean_model_line(piece, 60); line && std::find(out.begin(), out.end(), *line) == out.end())
        out.push_back(std::move(*line));
    piece.clear();
  };
  // Walks byte by byte. Bytes that start no mark are appended singly, which puts multi-byte
  // characters back together in `piece`; a mark is skipped whole and not kept in the line.
  for (std::size_t i = 0; i < reply.size();) {
    bool cut = false;
    for (std::string_view mark : {"\n", "。", "！", "？"}) {
      if (reply.substr(i).starts_with(mark)) {
        take();
        i += mark.size();
        cut = true;
        break;
      }
    }
    if (!cut) piece += reply[i++];
  }
  // The last sentence may have no closing mark, so it is taken here.
  take();
  return out;
}

std::vector<std::string> offload_reply(const AiChannel& ai, const AiSettings& settings, bool ask,
                                       const std::string& text, const std::optional<std::string>& opener,
                                       const json& profile) {
  if (ask) {
    // A missing opener and a blank one are treated alike, and both get the default phrase.
    const std::string_view o = opener ? trim_unicode(*opener) : std::string_view();
    const std::string openerText = o.empty() ? std::string("脑子很乱") : std::string(o);
    AiReply reply = ai.ask(settings, "rest_offload", ai_system_prompt(kAiToneGentle),
                           offload_prompt(text, openerText, profile), profile);
    if (reply) {
      auto lines = read_offload_lines(*reply);
      if (!lines.empty()) return lines;
    }
  }
  return offload_local_lines(text);
}

}  // namespace tide
