// The behaviour summary and profile on a large document, and the cost of one
// AI request on top of the exchange itself (a keep-alive fake on 127.0.0.1).
#include <benchmark/benchmark.h>

#include "ai/client.h"
#include "ai/profile.h"
#include "support/local_http_server.h"
#include "synthetic_document.h"

namespace {

using namespace tide;

// 10,000 events (the newest fortnight in the summary's windows), 600
// segments and 120 prompt outcomes.
StoreData summary_document(int64_t& now) {
  StoreData d = bench::synthetic_document(10'000);
  now = d.events.back().startTime + 60'000;
  for (int i = 0; i < 120; ++i) {
    PromptOutcome o;
    o.at = now - i * 3'600'000LL;
    o.careType = static_cast<CareType>(i % 3);
    o.hour = static_cast<uint8_t>(i % 24);
    o.action = i % 4 == 0 ? "snoozed" : i % 4 == 1 ? "dismissed" : "confirmed";
    d.ai.promptOutcomes.push_back(o);
  }
  for (auto& s : d.segments) {  // spread over the last fortnight
    s.start += now - 14 * 86'400'000LL - 1'700'000'000'000;
    if (s.end) *s.end += now - 14 * 86'400'000LL - 1'700'000'000'000;
  }
  return d;
}

void BM_BehaviorSummary_10kEvents(benchmark::State& state) {
  int64_t now = 0;
  const StoreData d = summary_document(now);
  for (auto _ : state) benchmark::DoNotOptimize(summarize_recent_mood(d, now));
}
BENCHMARK(BM_BehaviorSummary_10kEvents)->Unit(benchmark::kMicrosecond);

void BM_BehaviorProfile_10kEvents(benchmark::State& state) {
  int64_t now = 0;
  const StoreData d = summary_document(now);
  for (auto _ : state) benchmark::DoNotOptimize(build_behavior_profile(d, now, std::nullopt));
}
BENCHMARK(BM_BehaviorProfile_10kEvents)->Unit(benchmark::kMicrosecond);

// Median of ask_ai against a fake that answers at once on a kept-alive
// connection: what the request path adds to the exchange.
void BM_AskAi_KeepAlive(benchmark::State& state) {
  test::LocalHttpServer server(200, R"({"choices":[{"message":{"content":"你好"}}]})");
  server.set_keep_alive(true);
  AiSettings s;
  s.provider = AiProvider::openaiCompatible;
  s.baseUrl = server.url("/v1");
  s.apiKey = "sk-bench";
  const auto backends = default_ai_backends();
  (void)ask_ai(*backends, s, "connection", "sys", "user", nlohmann::json::object());  // the first connects
  for (auto _ : state)
    benchmark::DoNotOptimize(ask_ai(*backends, s, "connection", "sys", "user", nlohmann::json::object()));
  state.counters["connections"] = static_cast<double>(server.connections());
}
BENCHMARK(BM_AskAi_KeepAlive)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
