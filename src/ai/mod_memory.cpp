// Memory cards, rhythm suggestions and the memory refresh.
#include <algorithm>
#include <cmath>

#include "ai/mod.h"
#include "ai/prompts.h"
#include "core/text.h"

namespace tide {

namespace {

using nlohmann::json;

constexpr std::size_t kCardLimit = 12;
constexpr std::size_t kSuggestionCap = 6;
constexpr int64_t kBiasLifeMs = 172'800'000;
constexpr int64_t kBiasMaxLifeMs = 259'200'000;

constexpr std::string_view kRefreshExample =
    R"({"memories": [{"category": "rhythm", "text": "午后更容易忘记喝水"}], "suggestions": [{"title": "把喝水间隔调到 45 分钟", "reason": "午后稍后提醒较多", "actionKind": "interval", "patch": {"care": "water", "intervalMin": 45}}], "policyBias": {"visualBias": 0.12, "cognitiveBias": 0.08, "bodyBias": 0.0, "opennessShift": -0.05, "preferSeatedMicro": false, "preferGentleRest": true, "reason": "傍晚用眼较密，提醒更柔和"}})";

bool is_category(const std::string& c) { return c == "rhythm" || c == "preference" || c == "context" || c == "care"; }

// A non-negative JSON integer.
std::optional<uint64_t> whole(const json& v) {
  if (v.is_number_unsigned()) return v.get<uint64_t>();
  if (v.is_number_integer() && v.get<int64_t>() >= 0) return static_cast<uint64_t>(v.get<int64_t>());
  return std::nullopt;
}

void sort_newest_first(std::vector<UserMemoryItem>& cards) {
  std::stable_sort(cards.begin(), cards.end(),
                   [](const UserMemoryItem& a, const UserMemoryItem& b) { return a.updatedAt > b.updatedAt; });
}

std::string string_member(const json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

float float_member(const json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_number() ? static_cast<float>(it->get<double>()) : 0.0f;
}

bool bool_member(const json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_boolean() && it->get<bool>();
}

void clamp_bias(ContextPolicyBias& b) {
  b.visualBias = std::clamp(b.visualBias, -0.25f, 0.25f);
  b.cognitiveBias = std::clamp(b.cognitiveBias, -0.25f, 0.25f);
  b.bodyBias = std::clamp(b.bodyBias, -0.25f, 0.25f);
  b.opennessShift = std::clamp(b.opennessShift, -0.2f, 0.2f);
}

}  // namespace

std::expected<void, std::string> upsert_memory_card(AiState& ai, const std::optional<std::string>& id,
                                                    const std::string& category, const std::string& text, int64_t now) {
  if (!is_category(category)) return std::unexpected("记忆分类只能是节奏、偏好、近况或关怀");
  std::string clean = collapse_white_space(text);
  if (clean.empty()) return std::unexpected("写一句话再保存吧");
  if (count_scalars(clean) > 40) clean = truncate_chars(clean, 39) + "…";
  if (!id) {
    if (ai.memories.size() >= kCardLimit)
      return std::unexpected("记忆卡最多 " + std::to_string(kCardLimit) + " 张，先删掉一张再加");
    UserMemoryItem card;
    card.id = "mem_" + std::to_string(now) + "_" + std::to_string(ai.memories.size() + 1);
    card.category = category;
    card.text = std::move(clean);
    card.source = "user";
    card.createdAt = now;
    card.updatedAt = now;
    ai.memories.push_back(std::move(card));
  } else {
    auto it = std::find_if(ai.memories.begin(), ai.memories.end(), [&](const auto& c) { return c.id == *id; });
    if (it == ai.memories.end()) return std::unexpected("找不到这张记忆卡");
    it->category = category;
    it->text = std::move(clean);
    it->source = "user";
    it->updatedAt = now;
  }
  sort_newest_first(ai.memories);
  return {};
}

std::optional<json> sanitize_suggestion_patch(std::string_view kind, const json& patch) {
  if (!patch.is_object()) return std::nullopt;
  auto ranged = [&](const char* key, uint64_t lo, uint64_t hi) -> std::optional<json> {
    auto it = patch.find(key);
    if (it == patch.end()) return std::nullopt;
    auto v = whole(*it);
    if (!v || *v < lo || *v > hi) return std::nullopt;
    return json{{key, *v}};
  };
  if (kind == "cutoff") return ranged("dayCutoffHour", 0, 6);
  if (kind == "offwork") return ranged("offworkHour", 15, 23);
  if (kind == "evening") return ranged("eveningRemindHour", 19, 23);
  if (kind == "rest") return json::object();
  if (kind == "interval") {
    auto it = patch.find("intervalMin");
    if (it == patch.end()) return std::nullopt;
    auto v = whole(*it);
    if (!v || *v < 15 || *v > 120 || *v % 5 != 0) return std::nullopt;
    std::string care = "water";
    auto c = patch.find("care");
    if (c != patch.end() && c->is_string() && (*c == "eyes" || *c == "movement")) care = c->get<std::string>();
    return json{{"care", care}, {"intervalMin", *v}};
  }
  return std::nullopt;
}

std::expected<Settings, std::string> settings_with_suggestion(const Settings& settings, const RhythmSuggestion& s) {
  auto safe = sanitize_suggestion_patch(s.actionKind, s.patch);
  if (!safe) return std::unexpected("这份建议不在安全范围内，未作修改");
  Settings next = settings;
  const auto value = [&](const char* key) { return static_cast<uint8_t>((*safe)[key].get<uint64_t>()); };
  if (s.actionKind == "cutoff") next.work.dayCutoffHour = value("dayCutoffHour");
  if (s.actionKind == "offwork") next.work.offworkHour = value("offworkHour");
  if (s.actionKind == "evening") next.work.eveningRemindHour = value("eveningRemindHour");
  if (s.actionKind == "interval") {
    const std::string care = (*safe)["care"].get<std::string>();
    const CareType type = care == "eyes" ? CareType::eyes : care == "movement" ? CareType::movement : CareType::water;
    auto it = next.care.find(type);
    if (it != next.care.end()) it->second.intervalMin = static_cast<uint32_t>((*safe)["intervalMin"].get<uint64_t>());
  }
  if (auto problems = validate_settings(next); !problems.empty()) return std::unexpected(problems.front().message);
  return next;
}

void apply_memory_refresh(StoreData& doc, const std::vector<UserMemoryItem>& cards,
                          const std::vector<RhythmSuggestion>& suggestions, int64_t now) {
  AiState& ai = doc.ai;
  std::vector<UserMemoryItem> next;
  for (const auto& c : ai.memories)
    if (c.source != "ai") next.push_back(c);
  for (const auto& c : cards) {
    if (std::any_of(next.begin(), next.end(), [&](const auto& k) { return k.text == c.text; })) continue;
    if (next.size() >= kCardLimit) break;
    next.push_back(c);
  }
  sort_newest_first(next);
  ai.memories = std::move(next);

  std::vector<RhythmSuggestion> sugg;
  for (const auto& s : ai.suggestions)
    if (s.applied || s.dismissed) sugg.push_back(s);
  sugg.insert(sugg.end(), suggestions.begin(), suggestions.end());
  if (sugg.size() > kSuggestionCap) sugg.erase(sugg.begin(), sugg.end() - static_cast<std::ptrdiff_t>(kSuggestionCap));
  ai.suggestions = std::move(sugg);
  ai.lastMemoryRefreshAt = now;
  ai.lastError.reset();
}

void apply_policy_bias(StoreData& doc, const std::optional<ContextPolicyBias>& bias, int64_t now) {
  if (!bias) return;
  ContextPolicyBias b = *bias;
  b.updatedAt = now;
  b.expiresAt = bias->expiresAt > now ? std::min(bias->expiresAt, now + kBiasMaxLifeMs) : now + kBiasLifeMs;
  clamp_bias(b);
  doc.context.policyBias = b;
}

json memory_settings_summary(const Settings& s) {
  json care = json::object();
  for (const auto& [type, item] : s.care)
    care[std::string(enum_name(type))] = json{{"enabled", item.enabled}, {"intervalMin", item.intervalMin}};
  return json{{"care", care},
              {"tone", std::string(enum_name(s.ai.tone))},
              {"work", json{{"dayCutoffHour", s.work.dayCutoffHour},
                            {"eveningRemindHour", s.work.eveningRemindHour},
                            {"offworkHour", s.work.offworkHour}}}};
}

std::string memory_refresh_prompt(const json& profile, const json& summary) {
  return "请根据客观画像、contextMatrix 多维时段特征与近期记录，提炼 3—6 条「它对你的了解」，给出 0—2 "
         "个可选的节奏微调提案，"
         "并可选输出一份给本地实时引擎微调用的 policyBias。\n"
         "记忆只能是人类可读的一句话（22 字以内），category 取 rhythm / preference / context / care。\n"
         "提案只能调这些安全范围：intervalMin 15—120 且为 5 的倍数；offworkHour 15—23；eveningRemindHour 19—23；"
         "dayCutoffHour 0—6。\n"
         "policyBias 字段均可选：visualBias / cognitiveBias / bodyBias 在 -0.25..0.25；opennessShift 在 -0.20..0.20；"
         "preferSeatedMicro / preferGentleRest 为布尔值；reason 为一句 24 字以内的生活化说明。\n"
         "不要替用户做决定，提案必须温和、可忽略。\n"
         "客观上下文：" +
         compact_json(profile) + "\n当前设置摘要：" + compact_json(summary) + "\n" +
         ai_json_instruction(kRefreshExample);
}

std::expected<MemoryRefreshOutcome, std::string> read_memory_refresh(std::string_view reply, int64_t now) {
  auto value = extract_json_object(reply);
  if (!value) return std::unexpected("记忆卡没有通过格式校验");
  MemoryRefreshOutcome out;
  const json& v = *value;
  if (v.is_object()) {
    std::vector<std::pair<std::string, std::string>> cards;
    if (auto it = v.find("memories"); it != v.end() && it->is_array()) {
      for (const auto& e : *it) {
        if (!e.is_object()) continue;
        auto cat = e.find("category");
        if (cat == e.end() || !cat->is_string() || !is_category(cat->get<std::string>())) continue;
        auto text = e.find("text");
        if (text == e.end() || !text->is_string()) continue;
        auto clean = clean_model_line(text->get_ref<const std::string&>(), 32);
        if (!clean) continue;
        if (std::any_of(cards.begin(), cards.end(), [&](const auto& c) { return c.second == *clean; })) continue;
        cards.emplace_back(cat->get<std::string>(), std::move(*clean));
      }
    }
    if (cards.size() > 6) cards.resize(6);
    for (std::size_t i = 0; i < cards.size(); ++i) {
      UserMemoryItem m;
      m.id = "mem_ai_" + std::to_string(now) + "_" + std::to_string(i);
      m.category = cards[i].first;
      m.text = cards[i].second;
      m.source = "ai";
      m.createdAt = now;
      m.updatedAt = now;
      out.memories.push_back(std::move(m));
    }
    if (auto it = v.find("suggestions"); it != v.end() && it->is_array()) {
      for (const auto& e : *it) {
        if (!e.is_object()) continue;
        const std::string kind = string_member(e, "actionKind");
        auto patch = e.find("patch");
        if (patch == e.end()) continue;
        auto safe = sanitize_suggestion_patch(kind, *patch);
        if (!safe) continue;
        auto title = e.find("title");
        if (title == e.end() || !title->is_string()) continue;
        auto cleanTitle = clean_model_line(title->get_ref<const std::string&>(), 18);
        if (!cleanTitle) continue;
        RhythmSuggestion s;
        s.title = std::move(*cleanTitle);
        s.reason = cleaned_or_empty(e, "reason", 40);
        s.actionKind = kind;
        s.patch = std::move(*safe);
        s.createdAt = now;
        out.suggestions.push_back(std::move(s));
        if (out.suggestions.size() == 2) break;
      }
    }
    for (std::size_t i = 0; i < out.suggestions.size(); ++i)
      out.suggestions[i].id = "sug_" + std::to_string(now) + "_" + std::to_string(i);
    if (auto it = v.find("policyBias"); it != v.end() && it->is_object()) {
      const json& p = *it;
      ContextPolicyBias b;
      b.reason = cleaned_or_empty(p, "reason", 32);
      b.visualBias = float_member(p, "visualBias");
      b.cognitiveBias = float_member(p, "cognitiveBias");
      b.bodyBias = float_member(p, "bodyBias");
      b.opennessShift = float_member(p, "opennessShift");
      b.preferSeatedMicro = bool_member(p, "preferSeatedMicro");
      b.preferGentleRest = bool_member(p, "preferGentleRest");
      const bool any = std::fabs(b.visualBias) > 0.005f || std::fabs(b.cognitiveBias) > 0.005f ||
                       std::fabs(b.bodyBias) > 0.005f || std::fabs(b.opennessShift) > 0.005f || b.preferSeatedMicro ||
                       b.preferGentleRest;
      if (any) {
        clamp_bias(b);
        b.expiresAt = now + kBiasLifeMs;
        out.policyBias = b;
      }
    }
  }
  if (out.memories.empty() && out.suggestions.empty() && !out.policyBias)
    return std::unexpected("这次没有提炼出可用的记忆卡");
  return out;
}

std::expected<MemoryRefreshOutcome, std::string> memory_refresh_run(const AiChannel& ai, const Settings& settings,
                                                                    const json& profile, int64_t now) {
  const std::string user = memory_refresh_prompt(profile, memory_settings_summary(settings));
  AiReply reply = ai.ask(settings.ai, "memory_refresh", ai_system_prompt(kAiToneGentle), user, profile);
  if (!reply) return std::unexpected(reply.error());
  return read_memory_refresh(*reply, now);
}

}  // namespace tide
