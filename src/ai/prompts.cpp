#include "ai/prompts.h"

#include <array>

#include "core/text.h"

namespace tide {

namespace {

using nlohmann::json;

// Decodes one UTF-8 code point at i (a bad byte counts as itself).
char32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  int len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 1;
  if (i + static_cast<std::size_t>(len) > s.size()) len = 1;
  char32_t c = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (int k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0x3F);
  i += static_cast<std::size_t>(len);
  return c;
}

}  // namespace

std::string collapse_white_space(std::string_view s) {
  std::string out;
  bool pendingSpace = false;
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t start = i;
    const char32_t c = next_code_point(s, i);
    if (is_unicode_white_space(c)) {
      pendingSpace = !out.empty();
      continue;
    }
    if (pendingSpace) out += ' ';
    pendingSpace = false;
    out.append(s.substr(start, i - start));
  }
  return out;
}

namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool contains_any(std::string_view text, std::initializer_list<std::string_view> parts) {
  for (auto p : parts)
    if (contains(text, p)) return true;
  return false;
}

std::optional<json> parse_json(std::string_view text) {
  json v = json::parse(text.begin(), text.end(), nullptr, false);
  if (v.is_discarded()) return std::nullopt;
  return v;
}

constexpr std::array<std::string_view, 6> kQuotes = {"'", "\"", "\u2018", "\u2019", "\u201C", "\u201D"};
constexpr std::array<std::string_view, 7> kBanned = {"加油",       "打工人", "亲爱的", "记住", "健康是革命的本钱",
                                                     "革命的本钱", "一定要"};

}  // namespace

const std::string_view kAiPersonaPrompt =
    "你是桌面自我汐屋「duz」，住在用户电脑边的一间暖屋里。\n"
    "你的性格：安静、温柔、克制、有生活质感，像一只会在窗边慢慢整理东西的duz。\n"
    "表达原则：\n"
    "- 只描述已经给出的真实事实与感受，不编造数字、地点、天气或用户行为。\n"
    "- 读取 contextMatrix "
    "里的多维节奏特征时，只转化成生活化的体感、节奏质地或自然隐喻，绝不提及任何软件名、电池/"
    "电量、屏幕形态、CPU、麦克风、摄像头等技术词，也不臆测情绪原因。\n"
    "- 不说教、不排比、不堆砌形容词，不使用感叹号轰炸。\n"
    "- 不使用 Emoji，不使用「加油 / 打工人 / 亲爱的 / 记住 / 健康是革命的本钱」之类口号。\n"
    "- 不扮演客服，不做打分与比较，不催促、不制造焦虑。\n"
    "- 一次只说一小段，留白比填满更重要。";

std::string ai_system_prompt(std::string_view toneLine) {
  return std::string(kAiPersonaPrompt) + "\n" + std::string(toneLine) + "\n" + std::string(kAiOutputOnlyLine);
}

std::string ai_json_instruction(std::string_view example) {
  return std::string(kAiJsonOnlyPrefix) + std::string(example);
}

std::string describe_ai_error(std::string_view failure) {
  const std::string_view t = trim_unicode(failure);
  if (t.empty()) return "AI 暂时没有回应，已改用本地文案。";
  if (contains_any(t, {"尚未完成登录", "未登录", "Authentication required", "/login"}))
    return "该本地 Agent 尚未完成登录，请先在终端完成账号登录再测试连接。";
  if (contains(t, "超时")) return "AI 这次想得有点久，先把这一步交给本地的小规则。";
  if (contains_any(t, {"401", "403", "密钥", "Key 未"})) return "密钥没有通过验证，请检查 API Key。";
  if (contains_any(t, {"连不上", "请求失败", "连接", "dns"})) return "暂时连不上 AI 服务，本地的关怀照常运行。";
  if (contains_any(t, {"JSON", "读懂", "内容"})) return "AI 的回复没有读懂，已改用本地文案。";
  if (contains_any(t, {"API Key", "接口地址", "模型", "命令", "网关", "Ollama"})) return std::string(t);
  return "AI 暂时没有回应，已改用本地文案。";
}

std::optional<json> extract_json_object(std::string_view reply) {
  constexpr std::string_view fence = "```";
  if (auto open = reply.find(fence); open != std::string_view::npos) {
    std::string_view rest = reply.substr(open + fence.size());
    if (rest.size() >= 4 && (rest.starts_with("json") || rest.starts_with("JSON"))) rest.remove_prefix(4);
    if (rest.starts_with('\n')) rest.remove_prefix(1);
    if (auto close = rest.find(fence); close != std::string_view::npos) {
      const std::string_view inner = trim_unicode(rest.substr(0, close));
      if (!inner.empty()) return parse_json(inner);
    }
  }
  const auto first = reply.find('{');
  const auto last = reply.rfind('}');
  if (first == std::string_view::npos || last == std::string_view::npos || last < first) return std::nullopt;
  return parse_json(reply.substr(first, last - first + 1));
}

std::optional<std::string> clean_model_line(std::string_view text, int maxChars) {
  if (maxChars < 1) maxChars = 1;
  std::string_view t = trim_unicode(text);
  bool bullet = false;
  for (std::string_view marker : {"- ", "• ", "* "}) {
    if (t.starts_with(marker)) {
      t = trim_unicode(t.substr(marker.size()));
      bullet = true;
      break;
    }
  }
  if (!bullet) {
    std::size_t digits = 0;
    while (digits < t.size() && t[digits] >= '0' && t[digits] <= '9') ++digits;
    if (digits > 0) {
      const std::string_view after = t.substr(digits);
      for (std::string_view mark : {". ", "、", "."}) {
        if (after.starts_with(mark)) {
          t = trim_unicode(after.substr(mark.size()));
          break;
        }
      }
    }
  }
  std::string s = collapse_white_space(t);
  std::string_view v = s;
  for (bool again = true; again && !v.empty();) {
    again = false;
    for (auto q : kQuotes) {
      if (v.starts_with(q)) {
        v.remove_prefix(q.size());
        again = true;
      }
    }
  }
  for (bool again = true; again && !v.empty();) {
    again = false;
    for (auto q : kQuotes) {
      if (v.ends_with(q)) {
        v.remove_suffix(q.size());
        again = true;
      }
    }
  }
  if (v.empty()) return std::nullopt;
  for (auto b : kBanned)
    if (contains(v, b)) return std::nullopt;
  const auto max = static_cast<std::size_t>(maxChars);
  if (count_scalars(v) > max) return truncate_chars(v, max - 1) + "…";
  return std::string(v);
}

std::string cleaned_or_empty(const nlohmann::json& value, const char* key, int maxChars) {
  auto it = value.find(key);
  if (it == value.end() || !it->is_string()) return {};
  return clean_model_line(it->get_ref<const std::string&>(), maxChars).value_or("");
}

std::vector<std::string> read_clean_lines(const json& value, std::string_view key, int maxChars, std::size_t maxCount) {
  std::vector<std::string> out;
  if (!value.is_object()) return out;
  auto it = value.find(std::string(key));
  if (it == value.end() || !it->is_array()) return out;
  for (const auto& e : *it) {
    if (out.size() >= maxCount) break;
    if (!e.is_string()) continue;
    if (auto line = clean_model_line(e.get_ref<const std::string&>(), maxChars)) out.push_back(std::move(*line));
  }
  return out;
}

}  // namespace tide
