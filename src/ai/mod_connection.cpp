// The connection test and the receipt insight.
#include <chrono>
#include <future>

#include "ai/mod.h"
#include "ai/profile.h"
#include "ai/prompts.h"
#include "core/text.h"

namespace tide {

namespace {
using nlohmann::json;
}  // namespace

// Picks the greeting in order of preference: the "line" string of a JSON object, then the first
// text line that survives cleaning, then the raw beginning of the answer.
std::string connection_preview(std::string_view answer) {
  bool tryLines = true;
  if (auto v = extract_json_object(answer); v && v->is_object()) {
    auto it = v->find("line");
    if (it != v->end() && it->is_string()) {
      if (auto line = clean_model_line(it->get_ref<const std::string&>(), 25)) return *line;
      // The reply had the JSON shape but an unusable line, so its raw text is not searched for a
      // greeting.
      tryLines = false;
    }
  }
  if (tryLines) {
    std::size_t pos = 0;
    for (;;) {
      const std::size_t end = answer.find('\n', pos);
      if (auto line = clean_model_line(answer.substr(pos, end == std::string_view::npos ? end : end - pos), 25))
        return *line;
      if (end == std::string_view::npos) break;
      pos = end + 1;
    }
  }
  // Reached when cleaning left nothing. A blank answer gives an empty preview, which
  // run_connection_test still reports as a success.
  return truncate_chars(trim_unicode(answer), 40);
}

ConnectionTestResult run_connection_test(const AiChannel& ai, const AiSettings& tested, const std::string& nickname) {
  // The real exchange on the steady clock, whatever the wall clock says.
  const auto start = std::chrono::steady_clock::now();
  ConnectionTestResult r;
  r.provider = tested.provider;
  // The model list is asked beside the test, so the whole test keeps to one time limit.
  std::future<std::vector<std::string>> models;
  if (tested.provider == AiProvider::ollama)
    models = std::async(std::launch::async, [url = tested.ollamaUrl, stop = ai.stop] {
      // A failed listing becomes an empty list, so it cannot fail the test itself. The URL is
      // captured by value, so the task holds no reference to the settings.
      return ollama_list_models(url, stop).value_or(std::vector<std::string>{});
    });
  // For other providers the future was never set, and calling get() on it would be invalid. get()
  // waits for the task and uses the future up.
  auto take_models = [&] {
    if (models.valid()) r.models = models.get();
  };
  if (tested.provider == AiProvider::disabled) {
    r.error = "先在设置里选择一种接入方式";
    return r;
  }
  // Incomplete settings end the test before any exchange, but the Ollama models are still
  // collected and returned with the error.
  if (!is_ai_configured(tested)) {
    take_models();
    r.error = "接入参数还没填完整";
    return r;
  }
  const std::string user = "这是第一次连线测试。请用一句 25 字以内的话，像duz刚搬进房间那样，向「" + nickname +
                           "」轻轻打个招呼。只输出这句话。";
  AiReply reply = ai.ask(tested, kConnectionTask, ai_system_prompt(kAiToneGentle), user, json::object());
  take_models();
  r.latencyMs = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  if (reply) {
    r.ok = true;
    // Both the preview and the error text below are masked against the tested settings, as either
    // may carry text that came from outside.
    r.preview = mask_ai_secrets(connection_preview(*reply), tested);
  } else {
    r.error = mask_ai_secrets(describe_ai_error(reply.error()), tested);
  }
  return r;
}

nlohmann::ordered_json connection_test_json(const ConnectionTestResult& r) {
  nlohmann::ordered_json out;
  out["ok"] = r.ok;
  out["provider"] = std::string(enum_name(r.provider));
  out["latencyMs"] = r.latencyMs;
  out["preview"] = r.preview;
  out["models"] = r.models;
  out["error"] = r.error ? nlohmann::ordered_json(*r.error) : nlohmann::ordered_json(nullptr);
  return out;
}

std::string receipt_insight_prompt(const std::string& title, const json& facts, const json& profile) {
  return "请为" + title +
         "写 2—3 句温柔洞察。只能基于给出的真实统计与 contextMatrix 里的多维节奏质地，不打分、不比较、不催促进步，"
         "也绝不提及软件名或任何设备/传感器参数。\n"
         "把冷冰冰的数据化成生活体感（例如：连轴长谈后的安静、埋头很久后的抬头、晚收工时把灯调暗、移动奔波后松松肩）。"
         "\n"
         "真实统计：" +
         compact_json(facts) + "\n脱敏背景：" + compact_json(profile) + "\n每句 16—42 个汉字。\n" +
         ai_json_instruction(R"({"lines": ["句子1", "句子2"]})");
}

// The prompt asks for two or three sentences, so a single usable line is a failure and not a short
// insight.
std::expected<std::vector<std::string>, std::string> read_receipt_insight(std::string_view reply) {
  auto v = extract_json_object(reply);
  if (!v) return std::unexpected("小票洞察没有通过格式校验");
  auto lines = read_clean_lines(*v, "lines", 42, 3);
  if (lines.size() < 2) return std::unexpected("小票洞察没有通过格式校验");
  return lines;
}

// Trims the stored insights to 31 before inserting, so the entry being stored cannot be the one
// erased.
void store_receipt_insight(AiState& ai, const std::string& key, std::vector<std::string> lines) {
  while (ai.receiptInsights.size() > 31) ai.receiptInsights.erase(ai.receiptInsights.begin());
  insert_receipt_insight(ai.receiptInsights, key, std::move(lines));
}

}  // namespace tide
