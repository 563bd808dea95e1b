// The AI features on a real host with an OpenAI-compatible fake on 127.0.0.1.
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "ai/prompts.h"
#include "core/schedule.h"
#include "host/ai/ai_ops.h"
#include "host/secrets.h"
#include "store/load.h"
#include "host/tick/tick.h"
#include "platform/child_process.h"
#include "support/agent_sandbox.h"
#include "support/local_http_server.h"
#include "test_host.h"

namespace tide {
namespace {

using nlohmann::json;
using test::HttpAnswer;
using test::LocalHttpServer;

constexpr int64_t kAiNow = 1'778'400'000'000;  // 2026-05-10

std::string chat(const json& content) {
  const std::string text = content.is_string() ? content.get<std::string>() : content.dump();
  return json{{"choices", json::array({json{{"message", json{{"content", text}}}}})}}.dump();
}

StoreData ai_doc(const LocalHttpServer& server) {
  StoreData d = default_store_data(kAiNow);
  d.onboardingDone = true;
  auto& ai = d.settings.ai;
  ai.enabled = true;
  ai.provider = AiProvider::openaiCompatible;
  ai.baseUrl = server.url("/v1");
  ai.apiKey = "sk-live-secret";
  ai.timeoutSec = 5;
  return d;
}

struct AiRig {
  LocalHttpServer server;
  std::unique_ptr<test::TestHost> t;
  explicit AiRig(const std::function<void(StoreData&)>& edit = {}) {
    StoreData d = ai_doc(server);
    if (edit) edit(d);
    t = std::make_unique<test::TestHost>(kAiNow, d);
  }
  Host& host() { return *t->host; }
  void reply(const json& content) { server.answer("/v1/chat/completions", HttpAnswer{.body = chat(content)}); }
  void status(int code, std::string body) {
    server.answer("/v1/chat/completions", HttpAnswer{.status = code, .body = std::move(body)});
  }
  StoreData doc() { return *host().lock_store(); }
  StoreData saved() { return value_read_store_data_file(json::parse(test::read_all(t->data_file()))).value(); }
  json last_body() { return json::parse(server.requests().back().body); }
};

TEST(AiOps, MemoryRefreshStoresCardsAndFailuresKeepThem) {
  AiRig rig;
  rig.reply(
      json{{"memories", {{{"category", "rhythm"}, {"text", "午后容易忘记喝水"}}}},
           {"suggestions", {{{"actionKind", "offwork"}, {"patch", {{"offworkHour", 19}}}, {"title", "早点收工"}}}}});
  auto r = ai_memory_refresh_run(rig.host());
  ASSERT_TRUE(r) << r.error();
  StoreData d = rig.saved();
  ASSERT_EQ(d.ai.memories.size(), 1u);
  EXPECT_EQ(d.ai.memories[0].id, "mem_ai_" + std::to_string(kAiNow) + "_0");
  EXPECT_EQ(d.ai.lastMemoryRefreshAt, kAiNow);
  const json body = rig.last_body();
  EXPECT_TRUE(body["messages"][1]["content"].get<std::string>().starts_with("请根据客观画像、contextMatrix "));

  // Taking the suggestion, twice; dismissing it afterwards.
  const std::string id = d.ai.suggestions.at(0).id;
  ASSERT_TRUE(ai_suggestion_apply(rig.host(), id));
  EXPECT_EQ(rig.saved().settings.work.offworkHour, 19);
  EXPECT_EQ(ai_suggestion_apply(rig.host(), id).error(), "这条建议已经处理过了");
  EXPECT_EQ(ai_suggestion_dismiss(rig.host(), id).error(), "这条建议已经采纳过了");
  EXPECT_EQ(ai_suggestion_apply(rig.host(), "nope").error(), "找不到这条建议");

  rig.status(401, R"({"error":{"message":"key sk-live-secret rejected"}})");
  auto bad = ai_memory_refresh_run(rig.host());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "密钥没有通过验证，请检查 API Key。");
  d = rig.saved();
  EXPECT_EQ(d.ai.lastError, "密钥没有通过验证，请检查 API Key。");
  EXPECT_EQ(d.ai.memories.size(), 1u);

  rig.reply("没有括号");
  EXPECT_EQ(ai_memory_refresh_run(rig.host()).error(), "AI 暂时没有回应，已改用本地文案。");
  EXPECT_EQ(ai_memory_delete_apply(rig.host(), "nope").error(), "找不到这张记忆卡");
  ASSERT_TRUE(ai_memory_delete_apply(rig.host(), d.ai.memories[0].id));
  EXPECT_TRUE(rig.saved().ai.memories.empty());
}

TEST(AiOps, RefusalsBeforeAnyRequest) {
  AiRig off([](StoreData& d) { d.settings.ai.enabled = false; });
  EXPECT_EQ(ai_memory_refresh_run(off.host()).error(), "先在设置里连上 AI，再来提炼记忆");
  EXPECT_EQ(ai_refresh_ambient_run(off.host(), std::nullopt).error(), "AI 还没连接，先保留本地台词");
  EXPECT_EQ(ai_enhance_receipt_run(off.host(), "offwork", std::nullopt).error(), "AI 还没连接，继续用本地小票就好");
  EXPECT_EQ(ai_enhance_receipt_run(off.host(), "", std::nullopt).error(), "昨天还没有可提炼的记录");
  AiRig switches([](StoreData& d) {
    d.settings.ai.features.memoryProfile = false;
    d.settings.ai.features.ambientCopy = false;
    d.settings.ai.features.receiptInsights = false;
  });
  EXPECT_EQ(ai_memory_refresh_run(switches.host()).error(), "记忆画像开关还没打开");
  EXPECT_EQ(ai_refresh_ambient_run(switches.host(), std::nullopt).error(), "语境台词开关还没打开");
  EXPECT_EQ(ai_enhance_receipt_run(switches.host(), "weekly", std::nullopt).error(), "小票洞察开关还没打开");
  EXPECT_TRUE(off.server.requests().empty());
  EXPECT_TRUE(switches.server.requests().empty());
}

TEST(AiOps, AmbientAndReceiptInsightStoreAndClearTheError) {
  AiRig rig([](StoreData& d) { d.ai.lastError = "旧的"; });
  rig.reply(json{{"waterLines", {"喝口水"}}, {"eyesLines", {"看看远处"}}, {"movementLines", {"起来走走"}}});
  ASSERT_TRUE(ai_refresh_ambient_run(rig.host(), std::nullopt));
  StoreData d = rig.saved();
  ASSERT_TRUE(d.ai.ambientCache);
  EXPECT_EQ(d.ai.ambientCache->date, local_date_key(kAiNow));
  EXPECT_EQ(d.ai.lastError, std::nullopt);
  EXPECT_NE(rig.last_body()["messages"][1]["content"].get<std::string>().find("天气「未获取」"), std::string::npos);

  rig.reply(json{{"waterLines", {"只有水"}}});
  EXPECT_EQ(ai_refresh_ambient_run(rig.host(), "晴").error(), "AI 暂时没有回应，已改用本地文案。");
  d = rig.saved();
  EXPECT_EQ(d.ai.ambientCache->waterLines, std::vector<std::string>{"喝口水"});  // the old pack stays
  EXPECT_EQ(d.ai.lastError, "AI 暂时没有回应，已改用本地文案。");

  rig.reply(json{{"lines", {"今天喝了水。", "也看了远处。"}}});
  ASSERT_TRUE(ai_enhance_receipt_run(rig.host(), "offwork", std::nullopt));
  d = rig.saved();
  ASSERT_EQ(d.ai.receiptInsights.size(), 1u);
  EXPECT_TRUE(d.ai.receiptInsights.begin()->first.starts_with("offwork:"));
  EXPECT_EQ(d.ai.lastError, std::nullopt);
  const std::string user = rig.last_body()["messages"][1]["content"];
  EXPECT_NE(user.find("真实统计：{\"activeMin\":0,\"careCount\":0,"), std::string::npos);
}

TEST(AiOps, QuickCaptureOffloadAndConnectionTest) {
  AiRig rig;
  rig.reply(json{{"careTypes", {"water"}}, {"waterMl", 300}, {"otterReply", "好"}});
  EXPECT_EQ(ai_quick_capture_parse(rig.host(), "喝了水")["waterMl"], 300);
  rig.status(500, "{}");
  EXPECT_EQ(ai_quick_capture_parse(rig.host(), "喝了水")["otterReply"], "收到，先想一想再记录。");
  EXPECT_EQ(ai_offload_reply(rig.host(), "好累", std::nullopt)["lines"].size(), 2u);

  rig.reply("你好呀");
  AiSettings page = rig.doc().settings.ai;
  page.apiKey = std::string(kSecretMask);
  page.enabled = false;
  const auto r = ai_test_connection(rig.host(), page);
  EXPECT_EQ(r["ok"], true);
  EXPECT_EQ(r["preview"], "你好呀");
  EXPECT_EQ(rig.server.requests().back().headers["authorization"], "Bearer sk-live-secret");

  rig.status(401, R"({"error":"sk-live-secret"})");
  page.model = "";
  EXPECT_EQ(ai_test_connection(rig.host(), page)["error"], "接入参数还没填完整");
  const auto stored = ai_test_connection(rig.host(), std::nullopt);
  EXPECT_EQ(stored["error"], "密钥没有通过验证，请检查 API Key。");
  EXPECT_EQ(stored.dump().find("sk-live-secret"), std::string::npos);
  EXPECT_EQ(rig.saved().ai.lastError, std::nullopt);  // the test stores nothing
}

TEST(AiOps, BackgroundJobChoice) {
  LocalHttpServer server;
  StoreData base = ai_doc(server);
  const int64_t now = kAiNow;
  const std::string day = logical_day_key(now, capped_cutoff(base.settings.work.dayCutoffHour));
  base.context.slots.push_back(ContextSlotAggregate{});
  base.context.slots.back().date = day;
  base.context.slots.back().activeSec = 1200;
  struct Case {
    std::string name;
    std::function<void(StoreData&, HostRuntime&, ActivityState&)> edit;
    std::optional<BackgroundAiJob::Kind> kind;
  };
  AmbientCopyCache fresh;
  fresh.date = day;
  fresh.slot = std::string(day_slot_for_ms(now));
  fresh.generatedAt = now;
  const Case cases[] = {
      {"ambient first", [](StoreData&, HostRuntime&, ActivityState&) {}, BackgroundAiJob::Kind::ambient},
      {"memory when lines are fresh", [&](StoreData& d, HostRuntime&, ActivityState&) { d.ai.ambientCache = fresh; },
       BackgroundAiJob::Kind::memory},
      {"not active", [](StoreData&, HostRuntime&, ActivityState& s) { s = ActivityState::idle; }, std::nullopt},
      {"context signals off",
       [](StoreData& d, HostRuntime&, ActivityState&) { d.settings.privacy.contextSignalsEnabled = false; },
       std::nullopt},
      {"onboarding", [](StoreData& d, HostRuntime&, ActivityState&) { d.onboardingDone = false; }, std::nullopt},
      {"too soon", [](StoreData&, HostRuntime& rt, ActivityState&) { rt.memoryRefreshTriedAt = kAiNow - 899'999; },
       std::nullopt},
      {"bias in force",
       [&](StoreData& d, HostRuntime&, ActivityState&) {
         d.ai.ambientCache = fresh;
         d.context.policyBias = ContextPolicyBias{};
         d.context.policyBias->expiresAt = kAiNow + 1;
       },
       std::nullopt},
      {"little activity today",
       [&](StoreData& d, HostRuntime&, ActivityState&) {
         d.ai.ambientCache = fresh;
         d.context.slots.back().activeSec = 1199;
       },
       std::nullopt},
      {"refreshed lately",
       [&](StoreData& d, HostRuntime&, ActivityState&) {
         d.ai.ambientCache = fresh;
         d.ai.lastMemoryRefreshAt = kAiNow - 43'199'999;
       },
       std::nullopt},
      {"stale slot",
       [&](StoreData& d, HostRuntime&, ActivityState&) {
         d.ai.ambientCache = fresh;
         d.ai.ambientCache->slot = "night";
         d.ai.ambientCache->generatedAt = kAiNow - 10'800'000;
         d.settings.ai.features.memoryProfile = false;
       },
       BackgroundAiJob::Kind::ambient},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreData d = base;
    HostRuntime rt = new_host_runtime(kAiNow - 900'000, true, 3, std::nullopt);
    ActivityState state = ActivityState::active;
    c.edit(d, rt, state);
    auto job = prepare_memory_refresh(rt, d, now, state, false);
    ASSERT_EQ(job.has_value(), c.kind.has_value());
    if (job) {
      EXPECT_EQ(job->kind, *c.kind);
      EXPECT_EQ(rt.memoryRefreshTriedAt, now);
    }
  }
  HostRuntime rt = new_host_runtime(kAiNow - 900'000, true, 3, std::nullopt);
  EXPECT_FALSE(prepare_memory_refresh(rt, base, now, ActivityState::active, /*busy=*/true));
}

TEST(AiOps, BackgroundJobStoresWithoutTouchingTheError) {
  AiRig rig([](StoreData& d) { d.ai.lastError = "旧的"; });
  BackgroundAiJob job;
  job.kind = BackgroundAiJob::Kind::ambient;
  job.settings = rig.doc().settings;
  job.day = "2026-05-09";
  job.slot = "night";
  rig.status(500, "{}");
  start_memory_refresh(rig.host(), job, kAiNow);
  EXPECT_FALSE(rig.host().memoryRefreshBusy.load());
  EXPECT_EQ(rig.saved().ai.lastError, "旧的");
  rig.reply(json{{"waterLines", {"a"}}, {"eyesLines", {"b"}}, {"movementLines", {"c"}}});
  start_memory_refresh(rig.host(), job, kAiNow);
  StoreData d = rig.saved();
  EXPECT_EQ(d.ai.ambientCache->date, "2026-05-09");
  EXPECT_EQ(d.ai.lastError, std::nullopt);
  // A busy flag already set drops the job.
  rig.host().memoryRefreshBusy = true;
  const auto before = rig.server.requests().size();
  start_memory_refresh(rig.host(), job, kAiNow);
  EXPECT_EQ(rig.server.requests().size(), before);
}

Trip active_trip(const std::string& id) {
  Trip t;
  t.id = id;
  t.status = "active";
  t.place = PlaceSnapshot{"osm", "node/1", "西湖", "water", 30.25, 120.15, std::string("杭州市"), std::nullopt};
  t.distanceM = 850;
  t.visitNo = 2;
  return t;
}

TEST(AiOps, TripFollowUpWritesWeatherRegionAndDraft) {
  AiRig rig([](StoreData& d) { d.travel.active = active_trip("trip_1"); });
  rig.reply(json{{"lines", {"湖面有风。", "柳枝在摇。", "带回一片叶子。", "第四句"}}, {"collectibleText", "一片柳叶"}});
  TripStoryTask task;
  {
    auto doc = rig.host().lock_store();
    task = trip_story_task_for(*doc, *doc->travel.active, kAiNow, std::nullopt);
  }
  ASSERT_TRUE(task.story);
  EXPECT_EQ(task.weatherLabel, "杭州市");
  TripStoryLookups lookups;
  std::string askedFor;
  lookups.weather = [&](const std::string& name, double, double, int64_t) {
    askedFor = name;
    return std::optional<TripWeatherReading>(TripWeatherReading{"多云", 23.4});
  };
  lookups.reverse = [](double, double) {
    return std::optional<TripRegionAnswer>(TripRegionAnswer{"浙江省 · 杭州市 · 西湖区", "中国"});
  };
  trip_follow_up_task(rig.host(), task, lookups);
  StoreData d = rig.saved();
  EXPECT_EQ(askedFor, "杭州市");
  EXPECT_EQ(d.travel.active->weather, "多云 23°C");
  EXPECT_EQ(d.travel.active->place.admin, "浙江省 · 杭州市 · 西湖区");
  EXPECT_EQ(d.travel.active->place.country, "中国");
  ASSERT_TRUE(d.ai.travelDrafts.contains("trip_1"));
  EXPECT_EQ(d.ai.travelDrafts["trip_1"].lines.size(), 3u);
  EXPECT_EQ(d.ai.travelDrafts["trip_1"].generatedAt, kAiNow);
  const std::string user = rig.last_body()["messages"][1]["content"];
  EXPECT_NE(user.find("行政区「浙江省 · 杭州市 · 西湖区」"), std::string::npos);
  EXPECT_NE(user.find("天气「多云 23°C」"), std::string::npos);
}

TEST(AiOps, TripFollowUpDropsTheDraftOfACancelledTrip) {
  AiRig rig([](StoreData& d) { d.travel.active = active_trip("trip_2"); });
  TripStoryTask task;
  {
    auto doc = rig.host().lock_store();
    task = trip_story_task_for(*doc, *doc->travel.active, kAiNow, std::nullopt);
  }
  // The reply arrives after the trip was cancelled.
  rig.server.answer("/v1/chat/completions",
                    HttpAnswer{.body = chat(json{{"lines", {"一句"}}}), .delay = std::chrono::milliseconds(300)});
  std::thread cancel([&] {
    rig.server.wait_for(1);
    auto doc = rig.host().lock_store();
    doc->travel.active.reset();
  });
  trip_follow_up_task(rig.host(), task, TripStoryLookups{});
  cancel.join();
  StoreData d = rig.doc();
  EXPECT_TRUE(d.ai.travelDrafts.empty());
  EXPECT_EQ(d.ai.lastError, std::nullopt);

  // AI off at the start: no request, the weather still written.
  AiRig off([](StoreData& d) {
    d.travel.active = active_trip("trip_3");
    d.settings.ai.enabled = false;
  });
  {
    auto doc = off.host().lock_store();
    task = trip_story_task_for(*doc, *doc->travel.active, kAiNow, std::nullopt);
  }
  EXPECT_FALSE(task.story);
  TripStoryLookups lookups;
  lookups.weather = [](const std::string&, double, double, int64_t) {
    return std::optional<TripWeatherReading>(TripWeatherReading{"晴", -0.2});
  };
  trip_follow_up_task(off.host(), task, lookups);
  EXPECT_EQ(off.saved().travel.active->weather, "晴 0°C");
  EXPECT_TRUE(off.server.requests().empty());
}

TEST(AiOps, QuittingStoresNothing) {
  AiRig rig;
  rig.server.answer_all(HttpAnswer{.silent = true});
  std::thread quit([&] {
    rig.server.wait_for(1);
    rig.host().stop_outside_work();
  });
  auto r = ai_memory_refresh_run(rig.host());
  quit.join();
  EXPECT_FALSE(r);
  EXPECT_EQ(rig.doc().ai.lastError, std::nullopt);
}

// An agent run's process group is among the host's live children, so that
// quitting kills it even where the run has not yet looked at its stop flag.
TEST(AiOps, AnAgentRunIsAmongTheHostsLiveChildren) {
  test::AgentSandbox box;
  box.script("slow-agent",
             "sleep 300 &\necho $! > \"$FAKE_LOG/helper.pid\"\necho $$ > \"$FAKE_LOG/agent.pid\"\nexec sleep 300\n");
  StoreData d = default_store_data(kAiNow);
  d.onboardingDone = true;
  auto& ai = d.settings.ai;
  ai.enabled = true;
  ai.provider = AiProvider::localAgent;
  ai.agentTransport = AgentTransport::cli;
  ai.agentCommand = "slow-agent";
  ai.timeoutSec = 60;
  test::TestHost t(kAiNow, d);
  Host& host = *t.host;
  nlohmann::ordered_json answer;
  std::thread run([&] { answer = ai_test_connection(host, std::nullopt); });
  const auto pidFile = box.log() / "agent.pid";
  for (int i = 0; i < 6000 && !(std::filesystem::exists(pidFile) && std::filesystem::file_size(pidFile) > 0); ++i)
    ::usleep(10000);
  const std::size_t live = host.children().size();
  if (live == 1)
    host.children().kill_all();
  else
    host.stop_outside_work();  // not registered: end the run another way rather than wait its minute
  run.join();
  EXPECT_EQ(live, 1u);
  EXPECT_EQ(answer["ok"], false);
  for (const char* f : {"helper.pid", "agent.pid"})
    EXPECT_TRUE(test::process_gone_within(std::stoi(test::AgentSandbox::read(box.log() / f)), 5000)) << f;
  EXPECT_EQ(host.children().size(), 0u);
}

}  // namespace
}  // namespace tide
