#include "ai/client.h"

#include <algorithm>
#include <set>

#include "ai/agents.h"
#include "core/text.h"
#include "net/http_client.h"
#include "net/text_decode.h"
#include "net/url_userinfo.h"

namespace tide {

namespace {

using nlohmann::json;

constexpr std::string_view kMask = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";

bool filled(const std::string& s) { return !trim_unicode(s).empty(); }

std::string dump_compact(const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); }

// A function as a backend.
class FunctionBackend : public AiBackend {
 public:
  explicit FunctionBackend(AiReply (*fn)(const AiRequest&)) : fn_(fn) {}
  AiReply ask(const AiRequest& request) override { return fn_(request); }

 private:
  AiReply (*fn_)(const AiRequest&);
};

std::string address_name(AiAddress which);

// The library's own words never reach the user: a short Chinese reason
// stands in their place (the words went to standard error).
std::string failure_text(const net::Failure& f, AiAddress which) {
  switch (f.kind) {
    case net::FailureKind::refused:
      if (f.refusal == net::Refusal::userinfo)
        return address_name(which) + "里的用户名和密码只通过 https:// 发送，或发往本机地址：请改用 https://，或去掉地址里的用户名和密码";
      if (f.refusal == net::Refusal::outsideHomeNetwork)
        return address_name(which) + "指向本机和家庭网络以外的地址，需要使用 https://";
      return ai_address_refused_text(which);
    case net::FailureKind::notConnected:
      return "连不上服务：" + f.reason;
    case net::FailureKind::timedOut:
      return "请求超时";
    case net::FailureKind::unreadable:
      return f.overCap ? std::string(kAiReplyTooLarge) : "读取响应失败：" + f.reason;
    case net::FailureKind::invalid:
    case net::FailureKind::stopped:
      break;
  }
  return "请求失败：" + f.reason;
}

std::string address_name(AiAddress which) {
  switch (which) {
    case AiAddress::baseUrl:
      return "接口地址";
    case AiAddress::ollamaUrl:
      return "Ollama 地址";
    case AiAddress::agentEndpoint:
      return "本机 Agent 网关地址";
  }
  return "接口地址";
}

std::string error_message(const json& reply) {
  if (reply.is_object()) {
    auto it = reply.find("error");
    if (it != reply.end()) {
      if (it->is_object()) {
        auto m = it->find("message");
        if (m != it->end() && m->is_string()) return m->get<std::string>();
      } else if (it->is_string()) {
        return it->get<std::string>();
      }
    }
  }
  return "服务返回错误";
}

json two_messages(const AiRequest& r) {
  return json::array(
      {json{{"content", r.systemPrompt}, {"role", "system"}}, json{{"content", r.userPrompt}, {"role", "user"}}});
}

std::optional<std::string> usable_string(const json& obj, const char* key) {
  if (!obj.is_object()) return std::nullopt;
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return std::nullopt;
  const auto& s = it->get_ref<const std::string&>();
  if (trim_unicode(s).empty()) return std::nullopt;
  return s;
}

}  // namespace

void AiBackends::set(AiRoute route, std::shared_ptr<AiBackend> backend) { backends_[route] = std::move(backend); }

AiBackend* AiBackends::find(AiRoute route) const {
  auto it = backends_.find(route);
  return it == backends_.end() ? nullptr : it->second.get();
}

std::shared_ptr<AiBackends> default_ai_backends(std::shared_ptr<ChildGroups> groups) {
  auto b = std::make_shared<AiBackends>();
  b->set(AiRoute::openaiCompatible, std::make_shared<FunctionBackend>(&openai_chat));
  b->set(AiRoute::ollama, std::make_shared<FunctionBackend>(&ollama_chat));
  b->set(AiRoute::agentHttp, std::make_shared<FunctionBackend>(&agent_gateway_call));
  register_agent_backends(*b, std::move(groups));
  return b;
}

std::chrono::seconds ai_time_limit(uint32_t timeoutSec) {
  return std::chrono::seconds(std::clamp<uint32_t>(timeoutSec, 5, 60));
}

std::string mask_ai_secrets(std::string text, const AiSettings& s) {
  std::vector<std::string> secrets{s.apiKey, s.agentToken};
  // A server may quote the login or the query keys an address gave it.
  for (const std::string* address : {&s.baseUrl, &s.ollamaUrl, &s.agentEndpoint})
    for (auto& quote : net::url_secret_quotes(*address)) secrets.push_back(std::move(quote));
  // Longest first: nothing of a secret is left beside the mask of a longer one.
  std::stable_sort(secrets.begin(), secrets.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& secret : secrets) {
    if (secret.empty()) continue;
    for (std::size_t pos = net::find_quote(text, secret); pos != std::string::npos;
         pos = net::find_quote(text, secret, pos + kMask.size()))
      text.replace(pos, secret.size(), kMask);
  }
  return text;
}

AiReply ask_ai(const AiBackends& backends, const AiSettings& s, std::string_view task, std::string_view systemPrompt,
               std::string_view userPrompt, const json& context, const std::atomic<bool>* stop) {
  std::optional<AiRoute> route;
  switch (s.provider) {
    case AiProvider::disabled:
      return std::unexpected("还没有选择 AI 接入方式");
    case AiProvider::openaiCompatible:
      if (!filled(s.baseUrl)) return std::unexpected("还没有填写接口地址");
      if (!filled(s.apiKey)) return std::unexpected("还没有填写 API Key");
      if (!filled(s.model)) return std::unexpected("还没有填写模型名");
      route = AiRoute::openaiCompatible;
      break;
    case AiProvider::ollama:
      if (!filled(s.ollamaModel)) return std::unexpected("还没有选择本机模型");
      route = AiRoute::ollama;
      break;
    case AiProvider::localAgent:
      switch (s.agentTransport) {
        case AgentTransport::auto_:
          route = AiRoute::agentAuto;
          break;
        case AgentTransport::acp:
          if (!filled(s.agentCommand)) return std::unexpected("还没有选择本机 ACP Agent");
          route = AiRoute::agentAcp;
          break;
        case AgentTransport::http:
          if (!filled(s.agentEndpoint)) return std::unexpected("还没有填写本机 Agent 网关地址");
          route = AiRoute::agentHttp;
          break;
        case AgentTransport::cli:
          route = AiRoute::agentCli;
          break;
      }
      break;
  }
  AiBackend* backend = route ? backends.find(*route) : nullptr;
  if (!backend) return std::unexpected(std::string(kAgentUnavailable));
  AiRequest req;
  req.settings = s;
  req.task = std::string(task);
  req.systemPrompt = std::string(systemPrompt);
  req.userPrompt = std::string(userPrompt);
  req.context = context;
  req.limit = ai_time_limit(s.timeoutSec);
  req.stop = stop;
  AiReply r = backend->ask(req);
  // The reply goes to the feature as it came: a short key would cut into its
  // words. A failure may quote the request, and is shown or stored as it is.
  if (r) return r;
  return std::unexpected(mask_ai_secrets(std::move(r.error()), s));
}

std::string join_api_url(std::string_view base, std::string_view path) {
  base = trim_unicode(base);
  // The path goes on the address's path: a query (a key, say) or fragment stays after it.
  const std::size_t tail = base.find_first_of("?#");
  std::string b(base.substr(0, tail));
  while (!b.empty() && b.back() == '/') b.pop_back();
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return b + "/" + std::string(path) + std::string(tail == std::string_view::npos ? "" : base.substr(tail));
}

std::string http_status_text(long code) {
  static const std::map<long, std::string_view> kPhrases = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {103, "Early Hints"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non-Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  auto it = kPhrases.find(code);
  return std::to_string(code) + " " + std::string(it == kPhrases.end() ? "<unknown status code>" : it->second);
}

std::string ai_address_refused_text(AiAddress which) {
  // Plain http reaches the home network only without a secret (the HTTP client's rule).
  switch (which) {
    case AiAddress::baseUrl:
      return "接口地址需要使用 https://（API Key 只通过 https:// 发送，或发往本机地址）";
    case AiAddress::ollamaUrl:
      return "Ollama 地址需要使用 https://（本机和家庭网络地址可以用 http://）";
    case AiAddress::agentEndpoint:
      return "本机 Agent 网关地址需要使用 https://（本机地址可以用 http://；家庭网络地址只在不填令牌时可以用 "
             "http://，令牌只通过 https:// 发送，或发往本机地址）";
  }
  return "地址需要使用 https://";
}

std::expected<json, std::string> post_ai_json(const std::string& url, const json& body,
                                              std::optional<std::string_view> token, std::chrono::seconds limit,
                                              AiAddress which, const std::atomic<bool>* stop) {
  net::Request req;
  req.method = "POST";
  req.url = url;
  req.body = dump_compact(body);
  req.headers.emplace_back("Content-Type", "application/json");
  if (token && !trim_unicode(*token).empty())
    req.headers.emplace_back("Authorization", "Bearer " + std::string(*token));
  req.userAgent = std::string(kAiUserAgent);
  req.connectTimeout = std::chrono::seconds(5);
  req.totalTimeout = limit;
  req.bodyCap = kAiReplyCap;
  req.stop = stop;
  req.homeNetworkHttp = true;  // refused by the client when a token is sent
  net::Outcome out = net::shared_client().perform(req);
  if (!out) return std::unexpected(failure_text(out.error(), which));
  // Redirects are not followed (the key would go along): the user gives the final address.
  if (out->status >= 300 && out->status <= 399)
    return std::unexpected(address_name(which) + "发生了重定向，请改填它重定向后的最终地址");
  const std::string text = net::decode_body_text(out->body, out->contentType);
  const json parsed = json::parse(text, nullptr, false);
  const bool ok = out->status >= 200 && out->status <= 299;
  if (!parsed.is_discarded()) {
    if (ok) return parsed;
    return std::unexpected(http_status_text(out->status) + "：" + error_message(parsed));
  }
  if (ok) return std::unexpected("返回内容不是有效 JSON");
  return std::unexpected("服务返回 " + http_status_text(out->status));
}

std::optional<std::string> read_chat_completion_text(const json& v) {
  if (!v.is_object()) return std::nullopt;
  auto choices = v.find("choices");
  if (choices == v.end() || !choices->is_array() || choices->empty()) return std::nullopt;
  const json& first = choices->front();
  if (!first.is_object()) return std::nullopt;
  auto message = first.find("message");
  if (message == first.end() || !message->is_object()) return std::nullopt;
  auto content = message->find("content");
  if (content == message->end() || !content->is_string()) return std::nullopt;
  return content->get<std::string>();
}

AiReply openai_chat(const AiRequest& r) {
  const json body{{"messages", two_messages(r)}, {"model", r.settings.model}, {"stream", false}, {"temperature", 0.7}};
  auto reply = post_ai_json(join_api_url(r.settings.baseUrl, "chat/completions"), body, r.settings.apiKey, r.limit,
                            AiAddress::baseUrl, r.stop);
  if (!reply) return std::unexpected(reply.error());
  auto text = read_chat_completion_text(*reply);
  if (text && !trim_unicode(*text).empty()) return *text;
  return std::unexpected("服务没有返回内容");
}

AiReply ollama_chat(const AiRequest& r) {
  // A feature's fallback gets a fresh limit; the connection test measures the
  // whole exchange, so there both requests keep to its one limit.
  const auto deadline = std::chrono::steady_clock::now() + r.limit;
  const bool oneLimit = r.task == kConnectionTask;
  const json options{{"temperature", 0.7}};
  const json chat{
      {"messages", two_messages(r)}, {"model", r.settings.ollamaModel}, {"options", options}, {"stream", false}};
  auto first = post_ai_json(join_api_url(r.settings.ollamaUrl, "api/chat"), chat, std::nullopt, r.limit,
                            AiAddress::ollamaUrl, r.stop);
  if (first && first->is_object()) {
    auto message = first->find("message");
    if (message != first->end())
      if (auto content = usable_string(*message, "content")) return *content;
  }
  // Any failure or empty content: the older generate endpoint.
  const auto left =
      oneLimit ? std::chrono::floor<std::chrono::seconds>(deadline - std::chrono::steady_clock::now()) : r.limit;
  if (left < std::chrono::seconds(1)) return std::unexpected(first ? "本机模型没有返回内容" : first.error());
  const json generate{{"model", r.settings.ollamaModel},
                      {"options", options},
                      {"prompt", r.systemPrompt + "\n\n" + r.userPrompt},
                      {"stream", false}};
  auto second = post_ai_json(join_api_url(r.settings.ollamaUrl, "api/generate"), generate, std::nullopt, left,
                             AiAddress::ollamaUrl, r.stop);
  if (!second) return std::unexpected(second.error());
  if (auto response = usable_string(*second, "response")) return *response;
  return std::unexpected("本机模型没有返回内容");
}

AiReply agent_gateway_call(const AiRequest& r) {
  const json body{
      {"context", r.context}, {"systemPrompt", r.systemPrompt}, {"task", r.task}, {"userPrompt", r.userPrompt}};
  auto reply =
      post_ai_json(r.settings.agentEndpoint, body, r.settings.agentToken, r.limit, AiAddress::agentEndpoint, r.stop);
  if (!reply) return std::unexpected(reply.error());
  for (const char* key : {"text", "content", "output"})
    if (auto s = usable_string(*reply, key)) return *s;
  if (reply->is_object()) {
    if (auto s = usable_string(*reply, "message")) return *s;
    auto message = reply->find("message");
    if (message != reply->end() && message->is_object())
      if (auto s = usable_string(*message, "content")) return *s;
  }
  if (auto s = read_chat_completion_text(*reply)) return *s;
  return std::unexpected("本机 Agent 没有返回可识别的内容");
}

std::expected<std::vector<std::string>, std::string> ollama_list_models(std::string_view address,
                                                                        const std::atomic<bool>* stop) {
  net::Request req;
  req.url = join_api_url(address, "api/tags");
  req.userAgent = std::string(kAiUserAgent);
  req.connectTimeout = std::chrono::seconds(5);
  req.totalTimeout = std::chrono::seconds(5);
  req.bodyCap = kAiReplyCap;
  req.stop = stop;
  req.homeNetworkHttp = true;  // no secret is sent
  net::Outcome out = net::shared_client().perform(req);
  if (!out) return std::unexpected(failure_text(out.error(), AiAddress::ollamaUrl));
  if (out->status < 200 || out->status > 299) return std::unexpected("服务返回 " + http_status_text(out->status));
  const json v = json::parse(net::decode_body_text(out->body, out->contentType), nullptr, false);
  if (v.is_discarded()) return std::unexpected("返回内容不是有效 JSON");
  std::set<std::string> names;
  if (v.is_object()) {
    auto models = v.find("models");
    if (models != v.end() && models->is_array()) {
      for (const auto& m : *models) {
        if (!m.is_object()) continue;
        auto it = m.find("name");
        if (it == m.end()) it = m.find("model");
        if (it != m.end() && it->is_string()) names.insert(it->get<std::string>());
      }
    }
  }
  return std::vector<std::string>(names.begin(), names.end());
}

}  // namespace tide
