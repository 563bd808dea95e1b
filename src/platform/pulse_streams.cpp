#include "platform/pulse_streams.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>

#include <pulse/subscribe.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>

namespace tide {

namespace {

constexpr auto kWait = std::chrono::milliseconds(200);
// A server that could not be reached is tried again after this long, doubled
// after each failure up to the longest: a session without one rarely gains it,
// and every attempt reads the client configuration and asks the display.
constexpr auto kRetryAfter = std::chrono::seconds(30);
constexpr auto kLongestRetry = std::chrono::seconds(600);

struct MainloopFree {
  void operator()(pa_mainloop* m) const { pa_mainloop_free(m); }
};
struct ContextClose {
  void operator()(pa_context* c) const {
    pa_context_disconnect(c);
    pa_context_unref(c);
  }
};
struct OperationUnref {
  void operator()(pa_operation* o) const {
    if (pa_operation_get_state(o) == PA_OPERATION_RUNNING) pa_operation_cancel(o);
    pa_operation_unref(o);
  }
};
using Operation = std::unique_ptr<pa_operation, OperationUnref>;

struct Collected {
  std::set<std::uint32_t> monitorSources;
  SoundStreams streams;
};

}  // namespace

struct PulseStreams::Session {
  std::unique_ptr<pa_mainloop, MainloopFree> loop{pa_mainloop_new()};
  std::unique_ptr<pa_context, ContextClose> context;
  // The last answer holds until the server reports a change to the streams
  // or sources: the question costs three round trips, the news none.
  std::optional<SoundStreams> last;
  bool changed = true;

  // Takes what the server sent meanwhile, without waiting.
  void take_news() {
    while (pa_mainloop_iterate(loop.get(), 0, nullptr) > 0) {
    }
  }

  // Runs the loop until `done` or the deadline; false on the deadline.
  bool run_until(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline) {
    while (!done()) {
      auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      if (pa_mainloop_prepare(loop.get(), static_cast<int>(left.count())) < 0) return false;
      if (pa_mainloop_poll(loop.get()) < 0) return false;
      if (pa_mainloop_dispatch(loop.get()) < 0) return false;
    }
    return true;
  }

  bool run(pa_operation* raw, std::chrono::steady_clock::time_point deadline) {
    if (!raw) return false;
    Operation op(raw);
    return run_until([&] { return pa_operation_get_state(op.get()) != PA_OPERATION_RUNNING; }, deadline) &&
           pa_operation_get_state(op.get()) == PA_OPERATION_DONE;
  }
};

PulseStreams::PulseStreams(std::optional<std::string> server) : server_(std::move(server)) {}
PulseStreams::~PulseStreams() = default;

PulseStreams::Session* PulseStreams::session() {
  if (session_ && pa_context_get_state(session_->context.get()) == PA_CONTEXT_READY) return session_.get();
  session_.reset();
  auto now = std::chrono::steady_clock::now();
  if (now < retryAt_) return nullptr;

  auto next = std::make_unique<Session>();
  if (!next->loop) return failed(now);
  next->context.reset(pa_context_new(pa_mainloop_get_api(next->loop.get()), "TideWell"));
  if (!next->context) return failed(now);
  // Never spawn a server: a probe starts no process.
  if (pa_context_connect(next->context.get(), server_ ? server_->c_str() : nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) <
      0)
    return failed(now);
  pa_context* c = next->context.get();
  bool settled = next->run_until(
      [c] {
        pa_context_state_t s = pa_context_get_state(c);
        return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
      },
      now + kWait);
  if (!settled || pa_context_get_state(c) != PA_CONTEXT_READY) return failed(now);
  Session* s = next.get();
  pa_context_set_subscribe_callback(
      c,
      [](pa_context*, pa_subscription_event_type_t, std::uint32_t, void* data) {
        static_cast<Session*>(data)->changed = true;
      },
      s);
  const auto mask = static_cast<pa_subscription_mask_t>(
      PA_SUBSCRIPTION_MASK_SINK_INPUT | PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT | PA_SUBSCRIPTION_MASK_SOURCE);
  if (!s->run(pa_context_subscribe(c, mask, nullptr, nullptr), now + kWait)) return failed(now);
  retryAt_ = {};
  retryAfter_ = kRetryAfter;
  session_ = std::move(next);
  return session_.get();
}

PulseStreams::Session* PulseStreams::failed(std::chrono::steady_clock::time_point now) {
  session_.reset();
  retryAt_ = now + retryAfter_;
  retryAfter_ =
      std::min(retryAfter_ * 2, std::chrono::duration_cast<std::chrono::steady_clock::duration>(kLongestRetry));
  return nullptr;
}

std::optional<SoundStreams> PulseStreams::streams() {
  if (session_) {
    session_->take_news();
    if (!session_->changed && session_->last && pa_context_get_state(session_->context.get()) == PA_CONTEXT_READY)
      return session_->last;
  }
  Session* s = session();
  if (!s) return std::nullopt;
  pa_context* c = s->context.get();
  s->changed = false;  // news from here on asks again
  Collected collected;
  auto deadline = std::chrono::steady_clock::now() + kWait;

  auto onSource = [](pa_context*, const pa_source_info* info, int eol, void* data) {
    if (eol || !info) return;
    if (info->monitor_of_sink != PA_INVALID_INDEX) static_cast<Collected*>(data)->monitorSources.insert(info->index);
  };
  auto onSinkInput = [](pa_context*, const pa_sink_input_info* info, int eol, void* data) {
    if (eol || !info) return;
    if (!info->corked) static_cast<Collected*>(data)->streams.playing = true;
  };
  auto onSourceOutput = [](pa_context*, const pa_source_output_info* info, int eol, void* data) {
    if (eol || !info) return;
    auto* out = static_cast<Collected*>(data);
    if (info->corked || out->monitorSources.contains(info->source)) return;
    // Volume meters record with peak detection; they are not a microphone in use.
    if (info->resample_method && std::strcmp(info->resample_method, "peaks") == 0) return;
    out->streams.recording = true;
  };

  bool ok = s->run(pa_context_get_source_info_list(c, onSource, &collected), deadline) &&
            s->run(pa_context_get_sink_input_info_list(c, onSinkInput, &collected), deadline) &&
            s->run(pa_context_get_source_output_info_list(c, onSourceOutput, &collected), deadline);
  if (!ok) {
    (void)failed(std::chrono::steady_clock::now());  // a late answer must not land in the next question
    return std::nullopt;
  }
  s->last = collected.streams;
  return collected.streams;
}

}  // namespace tide
