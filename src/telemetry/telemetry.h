// Anonymous usage events: a bounded in-memory queue and batched sending.
// Nothing is written to disk; a batch that fails to send is dropped.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tide {

inline constexpr std::size_t kTelemetryQueueCap = 64;
inline constexpr std::string_view kTelemetryUserAgent = "tide-well/1.0.1";

struct TelemetryEvent {
  std::string app_id;
  std::string client_id;
  std::string session_id;
  std::string event_name;
  std::string event_category;
  std::string app_version;
  std::string os;
  std::string arch;
  std::string env;
  std::optional<nlohmann::json> props;  // an object with at least one member
  std::string event_at;                 // RFC 3339, whole seconds, "Z"
};

struct TelemetryBatch {
  std::string endpoint;
  std::vector<TelemetryEvent> events;
};

// Runs a job in the background; the caller never waits for it.
using TaskSpawner = std::function<void(std::function<void()>)>;

// Where events go, from the environment and the built-in endpoint (empty: none).
// `offVar` is TIDE_WELL_TELEMETRY, `urlVar` TIDE_WELL_TELEMETRY_URL (null when unset).
// Addresses other than HTTPS, or plain HTTP to a loopback host, are refused.
std::optional<std::string> resolve_telemetry_endpoint(const char* offVar, const char* urlVar, std::string_view builtIn);
std::optional<std::string> telemetry_endpoint_from_env();  // reads the real environment
// True for https URLs and for http URLs whose host is a loopback address.
bool telemetry_url_allowed(std::string_view url);

std::string new_telemetry_session_id();
std::string telemetry_arch();
std::string format_rfc3339_utc(int64_t ms);

nlohmann::json telemetry_event_json(const TelemetryEvent& event);
// {"events":[...]} compact, oldest first.
std::string telemetry_batch_body(const TelemetryBatch& batch);

class Telemetry {
 public:
  Telemetry(std::string clientId, std::optional<std::string> endpoint, bool enabled, TaskSpawner spawner = {});

  // Queues one event (when enabled and an endpoint exists); answers the queue
  // length after the call, 0 when nothing was queued. Callers flush at 5+.
  std::size_t track_event(std::string_view name, std::string_view category, const nlohmann::json& props, int64_t nowMs);
  std::optional<TelemetryBatch> take_batch();
  // Takes a batch and sends it in the background; returns at once.
  void flush();
  // track_event, then flush when 5 or more wait.
  void track_and_maybe_flush(std::string_view name, std::string_view category, const nlohmann::json& props,
                             int64_t nowMs);

  bool enabled() const;
  // Switching off empties the queue.
  void set_enabled(bool enabled);
  const std::optional<std::string>& endpoint() const { return endpoint_; }
  const std::string& session_id() const { return sessionId_; }
  std::string client_id() const;
  void set_client_id(std::string id);
  std::size_t queued() const;
  void clear_queue();

  int64_t last_flush_at() const;
  void set_last_flush_at(int64_t ms);
  std::optional<std::string> heartbeat_day() const;
  int64_t heartbeat_at() const;
  void set_heartbeat(std::optional<std::string> day, int64_t at);
  // The tick's heartbeat: true (and the day and time taken) on the first call
  // of a day and then once every 4 hours; false otherwise.
  bool claim_heartbeat(const std::string& today, int64_t nowMs);
  // The tick's wake-up of the sender: true (and the time taken) when nothing
  // was flushed by it in the last 30 seconds.
  bool claim_wakeup(int64_t nowMs);

 private:
  const std::string sessionId_;
  const std::optional<std::string> endpoint_;
  TaskSpawner spawner_;
  mutable std::mutex enabledMutex_;
  bool enabled_;
  mutable std::mutex clientMutex_;
  std::string clientId_;
  mutable std::mutex queueMutex_;
  std::vector<TelemetryEvent> queue_;
  mutable std::mutex flushMutex_;
  int64_t lastFlushAt_ = 0;
  mutable std::mutex heartbeatMutex_;
  std::optional<std::string> heartbeatDay_;
  int64_t heartbeatAt_ = 0;
};

// Posts the batch once; failures are ignored. requestTimeoutMs limits the
// whole request beyond the client's own limits (connect 4 s, total 5 s).
void send_telemetry_batch(const TelemetryBatch& batch, std::optional<long> requestTimeoutMs = std::nullopt);

// The last send while quitting: sends on its own thread with a 300 ms request
// limit and waits for it at most 350 ms (looking every 15 ms). Answers whether
// a send was started.
bool flush_telemetry_at_quit(Telemetry& telemetry);

}  // namespace tide
