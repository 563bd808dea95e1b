#include "telemetry/telemetry.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <sys/utsname.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <memory>
#include <random>
#include <thread>

#include "core/text.h"
#include "net/http_client.h"
#include "net/url_check.h"

namespace tide {

namespace {

std::string trim_ascii(std::string_view s) {
  auto b = s.find_first_not_of(" \t\r\n\f\v");
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(" \t\r\n\f\v");
  return std::string(s.substr(b, e - b + 1));
}

std::string lower_ascii(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

void curl_init_once() { net::curl_global_once(); }

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

size_t discard_body(char*, size_t size, size_t n, void*) { return size * n; }

}  // namespace

bool telemetry_url_allowed(std::string_view url) {
  return net::check_outside_url(url).verdict == net::UrlVerdict::allowed;
}

std::optional<std::string> resolve_telemetry_endpoint(const char* offVar, const char* urlVar,
                                                      std::string_view builtIn) {
  if (offVar && valid_utf8(offVar)) {
    auto v = lower_ascii(trim_ascii(offVar));
    if (v == "0" || v == "no" || v == "off" || v == "false") return std::nullopt;
  }
  std::string chosen;
  if (urlVar && valid_utf8(urlVar)) {
    chosen = trim_ascii(urlVar);
  } else {
    chosen = trim_ascii(builtIn);
  }
  if (chosen.empty()) return std::nullopt;
  if (!telemetry_url_allowed(chosen)) {
    std::fprintf(stderr, "[tide] telemetry endpoint refused: only https or http to a loopback host\n");
    return std::nullopt;
  }
  return chosen;
}

#ifndef TIDE_TELEMETRY_ENDPOINT
#define TIDE_TELEMETRY_ENDPOINT ""
#endif

std::optional<std::string> telemetry_endpoint_from_env() {
  return resolve_telemetry_endpoint(std::getenv("TIDE_WELL_TELEMETRY"), std::getenv("TIDE_WELL_TELEMETRY_URL"),
                                    TIDE_TELEMETRY_ENDPOINT);
}

std::string new_telemetry_session_id() {
  std::random_device rd;
  uint64_t v = (static_cast<uint64_t>(rd()) << 32) ^ rd();
  char buf[24];
  std::snprintf(buf, sizeof buf, "ses_%016llx", static_cast<unsigned long long>(v));
  return buf;
}

std::string telemetry_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#else
  utsname u{};
  if (uname(&u) == 0) return u.machine;
  return "unknown";
#endif
}

std::string format_rfc3339_utc(int64_t ms) {
  std::time_t secs = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

nlohmann::json telemetry_event_json(const TelemetryEvent& e) {
  // nlohmann::json keeps object members in byte order, which is the wire order.
  nlohmann::json j = {{"app_id", e.app_id},
                      {"client_id", e.client_id},
                      {"session_id", e.session_id},
                      {"event_name", e.event_name},
                      {"event_category", e.event_category},
                      {"app_version", e.app_version},
                      {"os", e.os},
                      {"arch", e.arch},
                      {"env", e.env},
                      {"event_at", e.event_at}};
  if (e.props) j["props"] = *e.props;
  return j;
}

std::string telemetry_batch_body(const TelemetryBatch& batch) {
  nlohmann::json events = nlohmann::json::array();
  for (const auto& e : batch.events) events.push_back(telemetry_event_json(e));
  return nlohmann::json{{"events", std::move(events)}}.dump();
}

Telemetry::Telemetry(std::string clientId, std::optional<std::string> endpoint, bool enabled, TaskSpawner spawner)
    : sessionId_(new_telemetry_session_id()),
      endpoint_(std::move(endpoint)),
      spawner_(std::move(spawner)),
      enabled_(enabled),
      clientId_(std::move(clientId)) {
  if (!spawner_) spawner_ = [](std::function<void()> job) { std::thread(std::move(job)).detach(); };
}

std::size_t Telemetry::track_event(std::string_view name, std::string_view category, const nlohmann::json& props,
                                   int64_t nowMs) {
  if (!enabled() || !endpoint_) return 0;
  TelemetryEvent e;
  e.app_id = "tide-well";
  e.client_id = client_id();
  e.session_id = sessionId_;
  e.event_name = name;
  e.event_category = category;
  e.app_version = "1.0.1";
  e.os = "linux";
  e.arch = telemetry_arch();
  e.env = "prod";
  if (props.is_object() && !props.empty()) e.props = props;
  e.event_at = format_rfc3339_utc(nowMs);
  std::lock_guard lock(queueMutex_);
  if (queue_.size() >= kTelemetryQueueCap)
    queue_.erase(queue_.begin(),
                 queue_.begin() + static_cast<std::ptrdiff_t>(queue_.size() - (kTelemetryQueueCap - 1)));
  queue_.push_back(std::move(e));
  return queue_.size();
}

std::optional<TelemetryBatch> Telemetry::take_batch() {
  if (!enabled()) {
    clear_queue();
    return std::nullopt;
  }
  if (!endpoint_) return std::nullopt;
  std::lock_guard lock(queueMutex_);
  if (queue_.empty()) return std::nullopt;
  TelemetryBatch batch{*endpoint_, std::move(queue_)};
  queue_.clear();
  return batch;
}

void Telemetry::flush() {
  auto batch = take_batch();
  if (!batch) return;
  spawner_([b = std::move(*batch)] { send_telemetry_batch(b); });
}

void Telemetry::track_and_maybe_flush(std::string_view name, std::string_view category, const nlohmann::json& props,
                                      int64_t nowMs) {
  if (track_event(name, category, props, nowMs) >= 5) flush();
}

bool Telemetry::enabled() const {
  std::lock_guard lock(enabledMutex_);
  return enabled_;
}
void Telemetry::set_enabled(bool enabled) {
  {
    std::lock_guard lock(enabledMutex_);
    enabled_ = enabled;
  }
  if (!enabled) clear_queue();
}
std::string Telemetry::client_id() const {
  std::lock_guard lock(clientMutex_);
  return clientId_;
}
void Telemetry::set_client_id(std::string id) {
  std::lock_guard lock(clientMutex_);
  clientId_ = std::move(id);
}
std::size_t Telemetry::queued() const {
  std::lock_guard lock(queueMutex_);
  return queue_.size();
}
void Telemetry::clear_queue() {
  std::lock_guard lock(queueMutex_);
  queue_.clear();
}
int64_t Telemetry::last_flush_at() const {
  std::lock_guard lock(flushMutex_);
  return lastFlushAt_;
}
void Telemetry::set_last_flush_at(int64_t ms) {
  std::lock_guard lock(flushMutex_);
  lastFlushAt_ = ms;
}
std::optional<std::string> Telemetry::heartbeat_day() const {
  std::lock_guard lock(heartbeatMutex_);
  return heartbeatDay_;
}
int64_t Telemetry::heartbeat_at() const {
  std::lock_guard lock(heartbeatMutex_);
  return heartbeatAt_;
}
void Telemetry::set_heartbeat(std::optional<std::string> day, int64_t at) {
  std::lock_guard lock(heartbeatMutex_);
  heartbeatDay_ = std::move(day);
  heartbeatAt_ = at;
}

bool Telemetry::claim_heartbeat(const std::string& today, int64_t nowMs) {
  std::lock_guard lock(heartbeatMutex_);
  if (heartbeatAt_ != 0 && heartbeatDay_ == today && nowMs - heartbeatAt_ < 14'400'000) return false;
  heartbeatDay_ = today;
  heartbeatAt_ = nowMs;
  return true;
}

bool Telemetry::claim_wakeup(int64_t nowMs) {
  std::lock_guard lock(flushMutex_);
  if (lastFlushAt_ != 0 && nowMs - lastFlushAt_ < 30'000) return false;
  lastFlushAt_ = nowMs;
  return true;
}

void send_telemetry_batch(const TelemetryBatch& batch, std::optional<long> requestTimeoutMs) {
  curl_init_once();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return;
  std::string body = telemetry_batch_body(batch);
  std::unique_ptr<curl_slist, SlistDeleter> headers(curl_slist_append(nullptr, "Content-Type: application/json"));
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, batch.endpoint.c_str());
  curl_easy_setopt(c, CURLOPT_USERAGENT, std::string(kTelemetryUserAgent).c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 4000L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, requestTimeoutMs ? std::min(*requestTimeoutMs, 5000L) : 5000L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &discard_body);
  curl_easy_perform(c);  // the answer is never read
}

bool flush_telemetry_at_quit(Telemetry& telemetry) {
  auto batch = telemetry.take_batch();
  if (!batch) return false;
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread([b = std::move(*batch), done] {
    send_telemetry_batch(b, 300);
    done->store(true);
  }).detach();
  auto start = std::chrono::steady_clock::now();
  while (!done->load() && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(350))
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  return true;
}

}  // namespace tide
