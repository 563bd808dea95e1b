// A read-only Agent Client Protocol client for one prompt: initialize,
// session/new in the work folder, session/prompt; streamed text is
// gathered, permissions are refused, every other request is declined.
#include <cstdio>
#include <deque>
#include <optional>

#include "ai/agents.h"
#include "core/text.h"

namespace tide {

namespace {

using nlohmann::json;

constexpr std::size_t kAcpLineCap = std::size_t{1} << 20;
// An agent that streams for ever must not take the program's memory: one
// run gathers at most this much text.
constexpr std::size_t kGatherCap = kAiReplyCap;
// Answers that wait for an agent that does not read its input; past this
// its requests go unanswered (their ids are not even copied).
constexpr std::size_t kPendingCap = std::size_t{1} << 20;
constexpr auto kAcpPoll = std::chrono::milliseconds(60);
constexpr auto kInputGrace = std::chrono::milliseconds(500);

// The agent's output split into lines; a line over the cap is dropped
// whole, a line that is not UTF-8 ends the stream (as a failed read would).
struct LineSplitter {
  std::string partial;
  bool overlong = false;
  bool broken = false;
  std::deque<std::string> lines;

  void feed(std::string_view piece) {
    while (!piece.empty() && !broken) {
      const auto nl = piece.find('\n');
      const std::string_view part = piece.substr(0, nl == std::string_view::npos ? piece.size() : nl + 1);
      if (!overlong) {
        if (partial.size() + part.size() > kAcpLineCap) {
          overlong = true;
          partial.clear();
        } else {
          partial.append(part);
        }
      }
      if (nl == std::string_view::npos) return;
      finish_line();
      piece.remove_prefix(nl + 1);
    }
  }
  // At the end of the stream a last line without a line feed still counts.
  void end() {
    if (!partial.empty() || overlong) finish_line();
  }
  void finish_line() {
    if (!overlong) {
      if (!valid_utf8(partial))
        broken = true;
      else
        lines.push_back(std::move(partial));
    }
    partial.clear();
    overlong = false;
  }
};

json request(int id, std::string_view method, json params) {
  return json{{"id", id}, {"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
}

std::optional<int64_t> response_id(const json& msg) {
  auto it = msg.find("id");
  if (it == msg.end()) return std::nullopt;
  if (it->is_number_unsigned()) {
    const auto v = it->get<uint64_t>();
    return v > static_cast<uint64_t>(INT64_MAX) ? std::nullopt : std::optional<int64_t>(static_cast<int64_t>(v));
  }
  if (it->is_number_integer() && it->get<int64_t>() >= 0) return it->get<int64_t>();
  return std::nullopt;
}

}  // namespace

void append_agent_text(const json& value, std::string& gathered) {
  if (value.is_string()) {
    gathered += value.get_ref<const std::string&>();
  } else if (value.is_array()) {
    for (const auto& v : value) append_agent_text(v, gathered);
  } else if (value.is_object()) {
    auto text = value.find("text");
    if (text != value.end() && text->is_string()) {
      gathered += text->get_ref<const std::string&>();
    } else if (auto content = value.find("content"); content != value.end()) {
      append_agent_text(*content, gathered);
    }
  }
}

AiReply run_acp_agent(std::string_view program, const std::vector<std::string>& args, std::string_view systemPrompt,
                      std::string_view userPrompt, std::chrono::seconds limit, const AgentRunContext& ctx) {
  const std::string trimmed(trim_unicode(program));
  if (trimmed.empty()) return std::unexpected("还没有选择本机 ACP Agent");
  const std::string prompt = agent_prompt(systemPrompt, userPrompt);
  auto spec = prepare_agent_child(trimmed, args, ctx);
  if (!spec) return std::unexpected(agent_start_failure(trimmed, spec.error()));
  spec->stdinPipe = true;
  auto started = ChildProcess::start(*spec);
  if (!started) return std::unexpected(agent_start_failure(trimmed, started.error()));
  ChildProcess child = std::move(*started);
  const std::string workDir = spec->workDir;
  const auto deadline = std::chrono::steady_clock::now() + std::max(limit, std::chrono::seconds(1));

  LineSplitter lines;
  ChildIo io;
  io.onOut = [&](std::string_view piece) { lines.feed(piece); };
  io.onErr = nullptr;  // read and dropped

  auto send = [&](const json& msg) -> std::optional<std::string> {
    std::string text;
    try {
      text = msg.dump();
    } catch (const json::exception& e) {
      std::fprintf(stderr, "[tide] ACP request not encoded: %s\n", e.what());
      return "无法编码 ACP 请求：内容里有无法编码的文字";
    }
    if (child.stdin_fd() < 0) return "无法发送 ACP 请求：本机 Agent 已不再读取输入";
    io.pending += text;
    io.pending += '\n';
    return std::nullopt;
  };

  auto session = [&]() -> AiReply {
    const json init =
        request(0, "initialize",
                json{{"clientCapabilities",
                      json{{"fs", json{{"readTextFile", false}, {"writeTextFile", false}}}, {"terminal", false}}},
                     {"clientInfo", json{{"name", "tide-well"}, {"title", "TideMark"}, {"version", "1.0.0"}}},
                     {"protocolVersion", 1}});
    if (auto f = send(init)) return std::unexpected(*f);
    int stage = 0;
    std::string gathered;
    bool ended = false;
    std::optional<std::chrono::steady_clock::time_point> inputFailedAt;
    while (true) {
      while (!lines.lines.empty()) {
        std::string line = std::move(lines.lines.front());
        lines.lines.pop_front();
        const std::string_view t = trim_unicode(line);
        if (t.empty()) continue;
        const json msg = json::parse(t, nullptr, false);
        if (msg.is_discarded()) continue;
        const bool isObject = msg.is_object();
        auto method = isObject ? msg.find("method") : msg.end();
        if (isObject && method != msg.end() && method->is_string()) {
          const std::string& m = method->get_ref<const std::string&>();
          auto id = msg.find("id");
          if (m != "session/update" && id != msg.end() && io.pending.size() >= kPendingCap) {
            // Not reading: its requests get no answer.
          } else if (m == "session/request_permission") {
            if (id != msg.end())
              if (auto f = send(json{
                      {"id", *id}, {"jsonrpc", "2.0"}, {"result", json{{"outcome", json{{"outcome", "cancelled"}}}}}}))
                return std::unexpected(*f);
          } else if (m == "session/update") {
            auto params = msg.find("params");
            if (params != msg.end() && params->is_object()) {
              auto update = params->find("update");
              if (update != params->end() && update->is_object()) {
                auto kind = update->find("sessionUpdate");
                if (kind == update->end() || !kind->is_string() || *kind == "agent_message_chunk") {
                  if (auto c = update->find("content"); c != update->end()) append_agent_text(*c, gathered);
                  if (auto d = update->find("delta"); d != update->end()) append_agent_text(*d, gathered);
                  if (gathered.size() > kGatherCap) return std::unexpected(std::string(kAiReplyTooLarge));
                }
              }
            }
          } else if (id != msg.end()) {
            if (auto f = send(json{{"error", json{{"code", -32601}, {"message", "method not supported (read-only)"}}},
                                   {"id", *id},
                                   {"jsonrpc", "2.0"}}))
              return std::unexpected(*f);
          }
          continue;
        }
        const std::optional<int64_t> id = isObject ? response_id(msg) : std::nullopt;
        if (!id) continue;
        if (stage == 0 && *id == 0) {
          if (auto f = send(request(1, "session/new", json{{"cwd", workDir}, {"mcpServers", json::array()}})))
            return std::unexpected(*f);
          stage = 1;
        } else if (stage == 1 && *id == 1) {
          auto result = msg.find("result");
          std::optional<std::string> sessionId;
          if (result != msg.end() && result->is_object()) {
            auto sid = result->find("sessionId");
            if (sid != result->end() && sid->is_string() && !trim_unicode(sid->get_ref<const std::string&>()).empty())
              sessionId = sid->get<std::string>();
          }
          if (!sessionId) return std::unexpected("ACP：没有开启会话");
          const json promptParams{{"prompt", json::array({json{{"text", prompt}, {"type", "text"}}})},
                                  {"sessionId", *sessionId}};
          if (auto f = send(request(2, "session/prompt", promptParams))) return std::unexpected(*f);
          stage = 2;
        } else if (stage == 2 && *id == 2) {
          auto error = msg.find("error");
          if (error == msg.end()) return gathered;
          std::string text = "本机 Agent 返回错误";
          if (error->is_object())
            if (auto m = error->find("message"); m != error->end() && m->is_string()) text = m->get<std::string>();
          return std::unexpected("ACP：" + text);
        }
      }
      if (!io.inputError.empty()) {
        // An agent that stopped reading has nearly always ended: its output, closed a moment
        // later, is then the answer (one that wrote nothing is told so). One still running
        // after the grace could not be sent its request.
        const auto now = std::chrono::steady_clock::now();
        if (!inputFailedAt) inputFailedAt = now;
        const bool outputOpen = !lines.broken && child.stdout_fd() >= 0;
        if (outputOpen && now - *inputFailedAt >= kInputGrace) {
          std::fprintf(stderr, "[tide] ACP input failed: %s\n", io.inputError.c_str());
          return std::unexpected("无法发送 ACP 请求：本机 Agent 已不再读取输入");
        }
      }
      if (lines.broken || child.stdout_fd() < 0) {
        lines.end();
        if (lines.lines.empty()) return gathered;  // the agent closed its output
        continue;
      }
      if (ctx.stop && ctx.stop->load()) return std::unexpected("本机 Agent 没有正常结束");
      if (!ended) {
        auto e = child.ended();
        if (e && *e) {
          // The agent is gone: so are its helpers, and what it wrote is the
          // rest of its output (a helper outside its group is not waited for).
          ended = true;
          child.kill_group();
          io.drain_ended(child);
          continue;
        }
      }
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) return std::unexpected("本机 Agent 超时未返回");
      io.pump(child, std::min(kAcpPoll, std::chrono::ceil<std::chrono::milliseconds>(deadline - now)), !ended);
    }
  };

  AiReply result = session();
  child.finish();
  if (!result) return result;
  std::string text(trim_unicode(strip_ansi(*result)));
  if (detect_login_required(text))
    return std::unexpected("该本地 Agent 尚未完成登录，请先在终端完成账号登录再测试连接。");
  if (text.empty()) return std::unexpected("本机 Agent 没有输出内容");
  return text;
}

}  // namespace tide
