// The AI request path: `ask_ai` checks the settings a provider needs, then
// hands one AiRequest to the backend registered for the provider (and, for
// a local agent, its transport). The HTTP backends (an OpenAI-compatible
// chat service, a local Ollama server, a local agent's HTTP gateway) live
// here; the local agent runs register themselves behind the same interface.
#pragma once

#include <atomic>
#include <chrono>
#include <expected>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/ai_records.h"

namespace tide {

inline constexpr std::string_view kAiUserAgent = "tide-well/1.0 (desktop self-care companion)";
inline constexpr std::size_t kAiReplyCap = std::size_t{4} << 20;  // 4 MiB
// The failure of a reply (HTTP body or an agent's gathered text) over the cap.
inline constexpr std::string_view kAiReplyTooLarge = "读取响应失败：回复超过 4 MiB";

// The task name of the connection test.
inline constexpr std::string_view kConnectionTask = "connection";

// One request as a backend receives it.
struct AiRequest {
  AiSettings settings;  // a copy; read only
  std::string task;     // the calling feature ("connection", "memory_refresh", …)
  std::string systemPrompt;
  std::string userPrompt;
  nlohmann::json context = nlohmann::json::object();
  std::chrono::seconds limit{20};           // timeoutSec clamped to 5..60
  const std::atomic<bool>* stop = nullptr;  // set when the program quits
};

// The reply text, or a failure sentence.
using AiReply = std::expected<std::string, std::string>;

class AiBackend {
 public:
  virtual ~AiBackend() = default;
  virtual AiReply ask(const AiRequest& request) = 0;
};

// Which backend answers: the provider, and for a local agent its transport.
enum class AiRoute : unsigned char { openaiCompatible, ollama, agentAuto, agentAcp, agentHttp, agentCli };

// The registration point: one backend per route.
class AiBackends {
 public:
  void set(AiRoute route, std::shared_ptr<AiBackend> backend);
  AiBackend* find(AiRoute route) const;

 private:
  std::map<AiRoute, std::shared_ptr<AiBackend>> backends_;
};

class ChildGroups;

// The HTTP backends and the local agent runs ("auto", "acp" and "cli"),
// whose children are registered with `groups` (may be null).
std::shared_ptr<AiBackends> default_ai_backends(std::shared_ptr<ChildGroups> groups = nullptr);

// The sentence of a route that has no backend.
inline constexpr std::string_view kAgentUnavailable = "本机 Agent 命令暂不可用：此版本尚未提供该功能";

// timeoutSec clamped to 5..60 seconds.
std::chrono::seconds ai_time_limit(uint32_t timeoutSec);

// Checks what the provider needs (in the fixed order), then asks its
// backend. The reply comes back as the backend gave it; failure texts never
// carry the stored key or token.
AiReply ask_ai(const AiBackends& backends, const AiSettings& settings, std::string_view task,
               std::string_view systemPrompt, std::string_view userPrompt, const nlohmann::json& context,
               const std::atomic<bool>* stop = nullptr);

// Every occurrence of the stored key or token (when set), and of the keys an
// address carries (its login, its query values) as a server may quote them,
// replaced by the mask.
std::string mask_ai_secrets(std::string text, const AiSettings& settings);

// ---- HTTP exchanges ----

// base trimmed, its path stripped of trailing "/", one "/", path stripped of
// leading "/", then base's query and fragment as written.
std::string join_api_url(std::string_view base, std::string_view path);

// "401 Unauthorized"; a code without a standard phrase gets "<unknown status code>".
std::string http_status_text(long code);

// Which setting an address came from, for the address sentence.
enum class AiAddress : unsigned char { baseUrl, ollamaUrl, agentEndpoint };
std::string ai_address_refused_text(AiAddress which);

// POST of a compact JSON body; the reply parsed as one JSON value.
std::expected<nlohmann::json, std::string> post_ai_json(const std::string& url, const nlohmann::json& body,
                                                        std::optional<std::string_view> token,
                                                        std::chrono::seconds limit, AiAddress which,
                                                        const std::atomic<bool>* stop = nullptr);

std::optional<std::string> read_chat_completion_text(const nlohmann::json& value);

AiReply openai_chat(const AiRequest& request);
AiReply ollama_chat(const AiRequest& request);
AiReply agent_gateway_call(const AiRequest& request);

// The Ollama server's model names (sorted, unique), or a failure text.
std::expected<std::vector<std::string>, std::string> ollama_list_models(std::string_view address,
                                                                        const std::atomic<bool>* stop = nullptr);

}  // namespace tide
