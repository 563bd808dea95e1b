// The AI features' cores with a scripted backend.
#include <gtest/gtest.h>

#include "ai/mod.h"
#include "ai/prompts.h"
#include "ai/fake_backend.h"
#include "core/tz_guard.h"
#include "store/store_data.h"

namespace tide {
namespace {

using nlohmann::json;
using test::FakeBackend;

// Each test feeds a feature a canned model answer, or raw text, and pins the cleaned result, the
// exact error message or the prompt that was sent. Tests that go through the channel build this
// rig, where the fake, the backends made from it and the channel share one object, so a reply set
// on the fake is what the feature receives and its `asked` list shows what was sent. Member order
// matters: `backends` is built from `fake`, and `ai` from `*backends`. `reply` and `fail` replace
// the scripted list with a single entry, so call one of them before the feature under test.
struct Rig {
  std::shared_ptr<FakeBackend> fake = std::make_shared<FakeBackend>();
  std::shared_ptr<AiBackends> backends = test::backends_with(fake);
  AiChannel ai{*backends, nullptr};
  void reply(std::string text) { fake->replies = {AiReply(std::move(text))}; }
  void fail(std::string text) { fake->replies = {AiReply(std::unexpected(std::move(text)))}; }
};

TEST(ConnectionTest, ResultsAndPreview) {
  Rig rig;
  AiSettings s = test::ready_settings();
  s.enabled = false;  // still tested
  // The answer carries three wrappings, a code fence, a JSON object and a pair of curly quotes,
  // and the preview must shed them all.
  rig.reply("```json\n{\"line\":\"“你好呀，我搬进来啦”\"}\n```");
  auto ok = run_connection_test(rig.ai, s, "我的伙伴");
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(ok.preview, "你好呀，我搬进来啦");
  EXPECT_EQ(ok.error, std::nullopt);
  ASSERT_EQ(rig.fake->asked.size(), 1u);
  EXPECT_EQ(rig.fake->asked[0].task, "connection");
  EXPECT_EQ(
      rig.fake->asked[0].userPrompt,
      "这是第一次连线测试。请用一句 25 字以内的话，像duz刚搬进房间那样，向「我的伙伴」轻轻打个招呼。只输出这句话。");
  EXPECT_EQ(rig.fake->asked[0].context, json::object());
  // The 40 bytes compared end at the closing quote of the provider value, so this pins the first
  // two fields and their order and leaves the rest open.
  EXPECT_EQ(connection_test_json(ok).dump().substr(0, 40), R"({"ok":true,"provider":"openaiCompatible")");

  // The raw backend text is turned into a message for the user: the 401 selects the API key
  // wording, and the trailing detail does not show up in it.
  rig.fail("401 Unauthorized：bad");
  auto bad = run_connection_test(rig.ai, s, "x");
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.error, "密钥没有通过验证，请检查 API Key。");
  EXPECT_EQ(bad.preview, "");

  AiSettings disabled = s;
  disabled.provider = AiProvider::disabled;
  auto d = run_connection_test(rig.ai, disabled, "x");
  EXPECT_EQ(d.error, "先在设置里选择一种接入方式");
  EXPECT_EQ(d.latencyMs, 0u);
  AiSettings incomplete = s;
  // A key made of a single space counts as not filled in.
  incomplete.apiKey = " ";
  EXPECT_EQ(run_connection_test(rig.ai, incomplete, "x").error, "接入参数还没填完整");
}

TEST(ConnectionTest, PreviewRules) {
  const std::string thirty(30, 'a');
  // Thirty letters become 24 plus an ellipsis, so here the ellipsis comes on top of the 24 kept
  // characters. Leading blank lines and a list dash are dropped, and normally just the first line
  // with text is shown. In the last row that line cleans to nothing, so the whole trimmed answer
  // is used and keeps its inner newline.
  const std::pair<std::string, std::string> cases[] = {
      {thirty, std::string(24, 'a') + "…"},
      {"{\"other\":1}\n- 第二行", "{\"other\":1}"},
      {"{\"line\":\"加油\"}", "{\"line\":\"加油\"}"},  // the line cleans to nothing: the trimmed answer
      {"\n\n- 你好\n", "你好"},
      {"  加油\n一定要  ", "加油\n一定要"},
  };
  for (const auto& [answer, preview] : cases) EXPECT_EQ(connection_preview(answer), preview) << answer;
}

TEST(ReceiptInsight, LinesAndCap) {
  // One line is too few, and it gives the same error as an answer with no JSON at all.
  EXPECT_EQ(read_receipt_insight(R"({"lines":["只有一句"]})").error(), "小票洞察没有通过格式校验");
  EXPECT_EQ(read_receipt_insight("没有 JSON").error(), "小票洞察没有通过格式校验");
  auto four = read_receipt_insight(R"(```json
{"lines":["一","二","三","四"]}
```)");
  ASSERT_TRUE(four);
  EXPECT_EQ(*four, (std::vector<std::string>{"一", "二", "三"}));
  // Fifty characters come back as 41 plus the ellipsis, so the limit of 42 includes the ellipsis.
  auto longLine = read_receipt_insight(R"({"lines":[")" + std::string(50, 'x') + R"(","b"]})");
  EXPECT_EQ(longLine->front(), std::string(41, 'x') + "…");

  AiState ai;
  // The day part, 10 + i, differs on each pass, so the repeating month digit causes no key
  // collisions and the two loops leave exactly 32 entries.
  for (int i = 0; i < 16; ++i)
    ai.receiptInsights["weekly:2026-0" + std::to_string(i % 9) + "-" + std::to_string(10 + i)] = {"w"};
  for (int i = 0; i < 16; ++i) ai.receiptInsights["offwork:2026-01-" + std::to_string(10 + i)] = {"o"};
  ASSERT_EQ(ai.receiptInsights.size(), 32u);
  // At 32 entries a new key pushes out the one that sorts first, not the one stored first: the
  // weekly keys went in earlier, yet "offwork:2026-01-10" is the one to go.
  store_receipt_insight(ai, "yesterday:2026-02-01", {"y"});
  EXPECT_EQ(ai.receiptInsights.size(), 32u);
  EXPECT_FALSE(ai.receiptInsights.contains("offwork:2026-01-10"));
  EXPECT_TRUE(ai.receiptInsights.contains("offwork:2026-01-11"));
  // Replacing a key that is already there still makes room first.
  const std::string existing = ai.receiptInsights.rbegin()->first;
  store_receipt_insight(ai, existing, {"again"});
  // One entry is evicted to make room, 32 to 31, and the write then overwrites the existing key
  // instead of adding one, so the count stays at 31.
  EXPECT_EQ(ai.receiptInsights.size(), 31u);
  EXPECT_EQ(ai.receiptInsights.at(existing), std::vector<std::string>{"again"});
  const std::string prompt = receipt_insight_prompt("今天的收工小票", json{{"b", 1}, {"a", 2}}, json{{"x", 1}});
  EXPECT_TRUE(prompt.starts_with("请为今天的收工小票写 2—3 句温柔洞察。"));
  // The statistics were built as b then a but appear as a then b, because nlohmann::json keeps
  // object keys sorted. That keeps the prompt text stable whatever order the caller used.
  EXPECT_NE(prompt.find("\n真实统计：{\"a\":2,\"b\":1}\n脱敏背景：{\"x\":1}\n每句 16—42 个汉字。\n严格只输出"),
            std::string::npos);
  EXPECT_TRUE(prompt.ends_with("结构：{\"lines\": [\"句子1\", \"句子2\"]}"));
}

TEST(MemoryCards, UpsertRules) {
  AiState ai;
  // Both arguments are bad here, and the category error wins, so the category is checked before
  // the text. The match is case sensitive: "Rhythm" is refused while "rhythm" is accepted below.
  EXPECT_EQ(upsert_memory_card(ai, std::nullopt, "Rhythm", "  ", 1).error(), "记忆分类只能是节奏、偏好、近况或关怀");
  EXPECT_EQ(upsert_memory_card(ai, std::nullopt, "care", " \n\t ", 1).error(), "写一句话再保存吧");
  ASSERT_TRUE(upsert_memory_card(ai, std::nullopt, "care", "  午后  容易\n忘记喝水 ", 100));
  // Outer whitespace is trimmed and each inner run, newline included, becomes one space.
  EXPECT_EQ(ai.memories[0].text, "午后 容易 忘记喝水");
  // The id joins the time passed in with the number of cards after the insert: 100 and 1 here, 411
  // and 12 for the last card of the loop below.
  EXPECT_EQ(ai.memories[0].id, "mem_100_1");
  EXPECT_EQ(ai.memories[0].source, "user");
  // The limit is 40 with the ellipsis counted: 41 letters become 39 plus the ellipsis, while
  // exactly 40 stay untouched.
  ASSERT_TRUE(upsert_memory_card(ai, std::nullopt, "rhythm", std::string(41, 'a'), 200));
  EXPECT_EQ(ai.memories[0].text, std::string(39, 'a') + "…");  // newest first
  ASSERT_TRUE(upsert_memory_card(ai, std::nullopt, "rhythm", std::string(40, 'b'), 300));
  EXPECT_EQ(ai.memories[0].text, std::string(40, 'b'));
  // Three cards exist already and this adds nine, i from 3 to 11, which reaches the limit of 12.
  for (int i = 3; i < 12; ++i) ASSERT_TRUE(upsert_memory_card(ai, std::nullopt, "care", "c", 400 + i));
  EXPECT_EQ(ai.memories.front().id, "mem_411_12");
  EXPECT_EQ(upsert_memory_card(ai, std::nullopt, "care", "more", 500).error(), "记忆卡最多 12 张，先删掉一张再加");
  // New cards go to the front, so the back one is the first card, created at 100. It is marked as
  // coming from the AI to show what an edit does to the source.
  ai.memories.back().source = "ai";
  const std::string aiId = ai.memories.back().id;
  ASSERT_TRUE(upsert_memory_card(ai, aiId, "context", "改过的", 600));  // editing works with 12
  // An edit keeps the id and the creation time, moves the card to the front and makes it the
  // user's own.
  EXPECT_EQ(ai.memories.front().id, aiId);
  EXPECT_EQ(ai.memories.front().source, "user");
  EXPECT_EQ(ai.memories.front().createdAt, 100);
  // The list is still full, yet an unknown id reports the missing card and not the limit, since
  // the limit applies to adding.
  EXPECT_EQ(upsert_memory_card(ai, std::string("nope"), "care", "x", 700).error(), "找不到这张记忆卡");
}

TEST(Suggestions, PatchRule) {
  struct Case {
    std::string kind;
    json patch;
    std::optional<json> out;
  };
  // An empty `out` means the patch is refused. Hours must be whole numbers inside their range: a
  // cutoff of 6 passes, while 7, 3.5, "3" and -1 do not. Refusal is strict, with no clamping, but
  // keys the kind does not use are dropped, as "x" is. For intervals, 47 fails although 45 passes,
  // so more than a range is checked, and an unknown or non-text care falls back to water. A rest
  // patch comes out empty whatever it held, but must still be an object.
  const Case cases[] = {
      {"cutoff", json{{"dayCutoffHour", 6}}, json{{"dayCutoffHour", 6}}},
      {"cutoff", json{{"dayCutoffHour", 7}}, std::nullopt},
      {"cutoff", json{{"dayCutoffHour", 3.5}}, std::nullopt},
      {"cutoff", json{{"dayCutoffHour", "3"}}, std::nullopt},
      {"cutoff", json{{"dayCutoffHour", -1}}, std::nullopt},
      {"offwork", json{{"offworkHour", 19}, {"x", 1}}, json{{"offworkHour", 19}}},
      {"offwork", json{{"offworkHour", 24}}, std::nullopt},
      {"evening", json{{"eveningRemindHour", 19}}, json{{"eveningRemindHour", 19}}},
      {"evening", json{{"eveningRemindHour", 18}}, std::nullopt},
      {"interval", json{{"intervalMin", 45}, {"care", "eyes"}}, json{{"care", "eyes"}, {"intervalMin", 45}}},
      {"interval", json{{"intervalMin", 45}, {"care", "sleep"}}, json{{"care", "water"}, {"intervalMin", 45}}},
      {"interval", json{{"intervalMin", 45}, {"care", 3}}, json{{"care", "water"}, {"intervalMin", 45}}},
      {"interval", json{{"intervalMin", 12}}, std::nullopt},
      {"interval", json{{"intervalMin", 47}}, std::nullopt},
      {"interval", json{{"intervalMin", 125}}, std::nullopt},
      {"rest", json{{"anything", true}}, json::object()},
      {"rest", json::array(), std::nullopt},
      {"Rest", json::object(), std::nullopt},
  };
  for (const auto& c : cases) {
    // Names the row in the failure output, since all rows share one assertion.
    SCOPED_TRACE(c.kind + " " + c.patch.dump());
    EXPECT_EQ(sanitize_suggestion_patch(c.kind, c.patch), c.out);
  }
}

TEST(Suggestions, TakenSuggestionChangesOneSetting) {
  const Settings base = default_store_data(0).settings;
  RhythmSuggestion s;
  s.actionKind = "offwork";
  s.patch = json{{"offworkHour", 19}};
  EXPECT_EQ(settings_with_suggestion(base, s)->work.offworkHour, 19);
  // The patch is checked again when the suggestion is taken, so a stored suggestion with a bad
  // value gives an error and no settings.
  s.patch = json{{"offworkHour", 24}};
  EXPECT_EQ(settings_with_suggestion(base, s).error(), "这份建议不在安全范围内，未作修改");
  s.actionKind = "interval";
  s.patch = json{{"intervalMin", 90}, {"care", "movement"}};
  EXPECT_EQ(settings_with_suggestion(base, s)->care.at(CareType::movement).intervalMin, 90u);
  // The patch still holds the interval values from the step above, so equality with the base shows
  // that rest ignores them.
  s.actionKind = "rest";
  EXPECT_EQ(*settings_with_suggestion(base, s), base);
}

TEST(MemoryRefresh, MergeKeepsUserCardsAndHandledSuggestions) {
  StoreData d = default_store_data(0);
  for (int i = 0; i < 10; ++i)
    d.ai.memories.push_back({"mem_" + std::to_string(i), "care", "用户" + std::to_string(i), "user", i, i});
  d.ai.memories.push_back({"old_ai", "care", "旧的", "ai", 50, 50});
  std::vector<UserMemoryItem> fresh;
  // The first fresh card repeats the text of a user card and must be skipped, which is why the
  // merged list starts with the second one.
  for (int i = 0; i < 6; ++i)
    fresh.push_back({"mem_ai_" + std::to_string(i), "care", i == 0 ? "用户3" : "新" + std::to_string(i), "ai", 99, 99});
  // These five have the first flag set, marking them as handled. The three below have it unset and
  // are still pending.
  for (int i = 0; i < 5; ++i)
    d.ai.suggestions.push_back({"h" + std::to_string(i), "t", "", "rest", json::object(), 0, true, false});
  for (int i = 0; i < 3; ++i)
    d.ai.suggestions.push_back({"p" + std::to_string(i), "t", "", "rest", json::object(), 0, false, false});
  std::vector<RhythmSuggestion> newS = {{"n0", "t", "", "rest", json::object(), 1, false, false},
                                        {"n1", "t", "", "rest", json::object(), 1, false, false}};
  d.ai.lastError = "旧错误";
  apply_memory_refresh(d, fresh, newS, 1000);
  // Ten user cards leave room for two of the fresh ones in a list of 12, and the old AI card gives
  // up its place.
  ASSERT_EQ(d.ai.memories.size(), 12u);
  EXPECT_EQ(d.ai.memories[0].text, "新1");
  EXPECT_EQ(d.ai.memories[1].text, "新2");
  std::vector<std::string> ids;
  for (const auto& s : d.ai.suggestions) ids.push_back(s.id);
  // The pending suggestions are replaced by the new ones, while the last four handled ones stay
  // ahead of them. The oldest handled one, h0, falls out.
  EXPECT_EQ(ids, (std::vector<std::string>{"h1", "h2", "h3", "h4", "n0", "n1"}));
  EXPECT_EQ(d.ai.lastMemoryRefreshAt, 1000);
  EXPECT_EQ(d.ai.lastError, std::nullopt);
}

TEST(MemoryRefresh, PolicyBiasBoundsAndLife) {
  StoreData d = default_store_data(0);
  const int64_t now = 1'000'000;
  ContextPolicyBias b;
  b.visualBias = 0.4f;
  b.opennessShift = -0.3f;
  // Each value is outside its bound on purpose: 0.4 is cut to 0.25, -0.3 to -0.2, and a life of
  // 100 hours to 72.
  b.expiresAt = now + 100 * 3'600'000LL;
  apply_policy_bias(d, b, now);
  ASSERT_TRUE(d.context.policyBias);
  EXPECT_EQ(d.context.policyBias->visualBias, 0.25f);
  EXPECT_EQ(d.context.policyBias->opennessShift, -0.2f);
  EXPECT_EQ(d.context.policyBias->expiresAt, now + 72 * 3'600'000LL);
  EXPECT_EQ(d.context.policyBias->updatedAt, now);
  // An expiry already in the past is not kept or cut to now; the bias gets a life of 48 hours
  // instead.
  b.expiresAt = now - 1;
  apply_policy_bias(d, b, now);
  EXPECT_EQ(d.context.policyBias->expiresAt, now + 48 * 3'600'000LL);
  apply_policy_bias(d, std::nullopt, now + 5);
  EXPECT_EQ(d.context.policyBias->updatedAt, now);  // none proposed: the earlier stays
}

TEST(MemoryRefresh, ReadingTheReply) {
  const int64_t now = 7;
  EXPECT_EQ(read_memory_refresh("没有括号也没有围栏", now).error(), "记忆卡没有通过格式校验");
  // This parses, so the failure is a different one: the format is readable but holds no usable
  // card. Unknown or wrongly cased categories, as in the next case, end the same way.
  EXPECT_EQ(read_memory_refresh("```json\n[1]\n```", now).error(), "这次没有提炼出可用的记忆卡");
  EXPECT_EQ(
      read_memory_refresh(R"({"memories":[{"category":"recent","text":"x"},{"category":"Rhythm","text":"y"}]})", now)
          .error(),
      "这次没有提炼出可用的记忆卡");

  json cards = json::array();
  for (int i = 0; i < 7; ++i) cards.push_back(json{{"category", "rhythm"}, {"text", "卡" + std::to_string(i)}});
  // The same text under another category still counts as a duplicate. Of the nine cards sent, 卡0
  // to 卡5 fill the six places, and the long one at the end is not reached.
  cards.insert(cards.begin() + 1, json{{"category", "care"}, {"text", "卡0"}});
  cards.push_back(json{{"category", "care"}, {"text", std::string(40, 'z')}});
  // The first is refused for its interval of 47 and the second for its missing title. The next two
  // are kept, the one with a numeric reason getting an empty reason, and the fifth is past the
  // limit of two.
  json sugg = json::array(
      {json{{"actionKind", "interval"}, {"patch", {{"intervalMin", 47}}}, {"title", "a"}},
       json{{"actionKind", "interval"}, {"patch", {{"intervalMin", 50}}}},
       json{{"actionKind", "interval"}, {"patch", {{"intervalMin", 50}}}, {"title", "第一"}, {"reason", 3}},
       json{{"actionKind", "cutoff"}, {"patch", {{"dayCutoffHour", 2}}}, {"title", "第二"}, {"reason", "因为"}},
       json{{"actionKind", "rest"}, {"patch", json::object()}, {"title", "第三"}}});
  json reply{{"memories", cards}, {"suggestions", sugg}, {"policyBias", {{"visualBias", 0.004}}}};
  auto out = read_memory_refresh(reply.dump(), now);
  ASSERT_TRUE(out);
  ASSERT_EQ(out->memories.size(), 6u);
  EXPECT_EQ(out->memories[0].id, "mem_ai_7_0");
  EXPECT_EQ(out->memories[1].text, "卡1");
  EXPECT_EQ(out->memories[5].source, "ai");
  ASSERT_EQ(out->suggestions.size(), 2u);
  // Ids count the suggestions kept, not their place in the reply: this one was third in the array
  // and gets 0.
  EXPECT_EQ(out->suggestions[0].id, "sug_7_0");
  EXPECT_EQ(out->suggestions[0].title, "第一");
  EXPECT_EQ(out->suggestions[0].reason, "");
  EXPECT_EQ(out->suggestions[0].patch, (json{{"care", "water"}, {"intervalMin", 50}}));
  EXPECT_EQ(out->suggestions[1].reason, "因为");
  // A bias of 0.004 is small enough to be treated as no proposal.
  EXPECT_FALSE(out->policyBias);

  auto longCard =
      read_memory_refresh(R"({"memories":[{"category":"care","text":")" + std::string(40, 'z') + R"("}]})", now);
  // Cards from the AI are held to 32 characters, ellipsis included, tighter than the 40 allowed
  // for text the user types.
  EXPECT_EQ(longCard->memories[0].text, std::string(31, 'z') + "…");
  // A bias alone is a valid reply, with no cards needed. The flag carries it here, as the text
  // given for visualBias reads as 0, and with no expiry sent the life is 48 hours.
  auto biasOnly = read_memory_refresh(R"({"policyBias":{"preferGentleRest":true,"visualBias":"x"}})", now);
  ASSERT_TRUE(biasOnly);
  EXPECT_TRUE(biasOnly->memories.empty());
  EXPECT_EQ(biasOnly->policyBias->visualBias, 0.0f);
  EXPECT_EQ(biasOnly->policyBias->expiresAt, now + 172'800'000);
  // The bounds are applied on reading too, with the same limits as when the bias is stored.
  auto strong = read_memory_refresh(R"({"policyBias":{"visualBias":0.6,"opennessShift":-0.5}})", now);
  EXPECT_EQ(strong->policyBias->visualBias, 0.25f);
  EXPECT_EQ(strong->policyBias->opennessShift, -0.2f);
}

TEST(MemoryRefresh, PromptExampleAndSummary) {
  Settings s = default_store_data(0).settings;
  const json summary = memory_settings_summary(s);
  EXPECT_EQ(compact_json(summary).substr(0, 9), R"({"care":{)");
  EXPECT_EQ(summary["tone"], "gentle");
  const std::string prompt = memory_refresh_prompt(json::object(), summary);
  const std::string marker = "结构：";
  // The last marker is taken so that the slice runs to the end of the prompt. Sizes are in UTF-8
  // bytes, so a Chinese character counts as three, and any edit to the example that changes its
  // length must update the 455.
  const std::string example = prompt.substr(prompt.rfind(marker) + marker.size());
  EXPECT_EQ(example.size(), 455u);
  EXPECT_TRUE(example.starts_with(R"({"memories": [{"category": "rhythm", "text": "午后更容易忘记喝水"}])"));
}

TEST(Ambient, ReadingThePack) {
  const std::string forty(40, 'q');
  json reply{{"waterLines", {"一", "二", "三", "四"}},
             {"eyesLines", {forty}},
             {"movementLines", {"动"}},
             {"wish", "想晒太阳"},
             {"restMicroAction",
              {{"title", "两分钟远眺"},
               {"minutes", 0},
               {"endLine", "坐回来时，喝上第一口。"},
               {"resetTypes", {"eyes", "Eyes", "water", "eyes"}}}}};
  auto p = read_ambient_copy(reply.dump(), "2026-04-12", "noon", 5);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->waterLines, (std::vector<std::string>{"一", "二", "三"}));
  EXPECT_EQ(p->eyesLines[0], std::string(33, 'q') + "…");
  EXPECT_EQ(p->wish, "想晒太阳");
  ASSERT_TRUE(p->restMicroAction);
  // Whole minutes out of range are clamped, 0 to 1 here and 25 to 10 below, while a fraction, a
  // negative number, text or a missing value gives the default of 2.
  EXPECT_EQ(p->restMicroAction->minutes, 1u);
  EXPECT_EQ(p->restMicroAction->endLine, "");
  // "Eyes" is dropped for its case and the second "eyes" as a repeat; the order of first
  // appearance is kept.
  EXPECT_EQ(p->restMicroAction->resetTypes, (std::vector<CareType>{CareType::eyes, CareType::water}));
  EXPECT_EQ(p->generatedAt, 5);

  struct MinutesCase {
    json minutes;
    uint32_t out;
  };
  for (const auto& [m, out] : {MinutesCase{25, 10}, MinutesCase{3.5, 2}, MinutesCase{-1, 2}, MinutesCase{"3", 2}}) {
    // The cases edit one shared reply in turn, so the title must stay until the minutes and end
    // line checks are done, because they dereference the action.
    reply["restMicroAction"]["minutes"] = m;
    EXPECT_EQ(read_ambient_copy(reply.dump(), "d", "s", 0)->restMicroAction->minutes, out) << m;
  }
  reply["restMicroAction"].erase("minutes");
  EXPECT_EQ(read_ambient_copy(reply.dump(), "d", "s", 0)->restMicroAction->minutes, 2u);
  // A refused end line becomes empty without costing the action. 回来啦。 fails although a kept line
  // opens with the same words, so the opening alone does not decide.
  for (const auto& [line, kept] : std::vector<std::pair<std::string, bool>>{{"回来啦。", false},
                                                                            {"回来啦，窗外的光还在。", true},
                                                                            {"窗外的光还在眼睛里", false},
                                                                            {"等你回来就好了～", false}}) {
    reply["restMicroAction"]["endLine"] = line;
    EXPECT_EQ(read_ambient_copy(reply.dump(), "d", "s", 0)->restMicroAction->endLine, kept ? line : "") << line;
  }
  reply["restMicroAction"].erase("title");
  // The action is optional: without a title it is left out and the pack survives. The line groups
  // are not, so removing movementLines below fails the whole reply.
  auto noAction = read_ambient_copy(reply.dump(), "d", "s", 0);
  ASSERT_TRUE(noAction);
  EXPECT_FALSE(noAction->restMicroAction);
  reply.erase("movementLines");
  EXPECT_EQ(read_ambient_copy(reply.dump(), "d", "s", 0).error(), "台词包没有通过格式校验");
  EXPECT_TRUE(ambient_prompt("noon", " ", json::object())
                  .starts_with("请为桌面duz生成当天的语境台词包，时段是「noon」，天气「未获取」。\n"));
}

TEST(TravelStory, TextsAndDraft) {
  // The guard must be in place before the story calls: this instant is 22:30 on 2 April in UTC, so
  // in another zone the time of day could differ.
  tide::testing::TzGuard tz("Asia/Shanghai");
  // 2026-04-03 06:30 local.
  const int64_t morning = 1775169000000;
  EXPECT_EQ(story_season(morning), "春");
  EXPECT_EQ(story_time_of_day(morning), "清晨");
  EXPECT_EQ(story_weather_text("多云", 23.4), "多云 23°C");
  // The value rounds to zero and must print without a minus sign.
  EXPECT_EQ(story_weather_text("雪", -0.3), "雪 0°C");
  // The empty weather text shows up in the prompt as 未获取, so the model is told it is unknown.
  TravelStoryInputs in{"西湖", "water", "杭州市", "春", "清晨", "", 2, "约 850 米", json{{"a", 1}}};
  const std::string prompt = travel_story_prompt(in);
  EXPECT_NE(prompt.find("已知事实：地名「西湖」；类别「water」；行政区「杭州市」；季节「春」；时段「清晨」；天气「未获"
                        "取」；第 2 次去；距离 约 850 米。\n脱敏背景：{\"a\":1}\n"),
            std::string::npos);
  auto d = read_travel_story(R"({"lines":["一","二","三","四"]})", "trip_1", 42);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->lines.size(), 3u);
  EXPECT_EQ(d->collectibleText, std::nullopt);
  EXPECT_EQ(d->generatedAt, 42);
  EXPECT_EQ(read_travel_story(R"({"lines":[]})", "t", 0).error(), "见闻没有通过格式校验");
}

TEST(QuickCapture, LocalRules) {
  struct Case {
    std::string text;
    uint32_t cup;
    std::string json;
  };
  // The whole output is compared as text, so field order counts too. A cup is worth the cup size,
  // but at least 100: a cup of 80 gives 100, and 喝水 with no cup named gives no amount. The text is
  // kept as a reflection just when no care type is found, even if blank. In 开心但是累 the good mood
  // wins, yet the tiredness still suggests a rest of 2 minutes.
  const Case cases[] = {
      {"喝了一杯水，眼睛有点累", 250,
       R"({"careTypes":["water","eyes"],"waterMl":250,"reflectionText":null,"mood":"low","goals":[],"suggestRestMin":2,"otterReply":"收到，先想一想再记录。"})"},
      {"今天挺开心", 250,
       R"({"careTypes":[],"waterMl":null,"reflectionText":"今天挺开心","mood":"good","goals":[],"suggestRestMin":null,"otterReply":"先记在这里，慢慢来。"})"},
      {"开心但是累", 250,
       R"({"careTypes":[],"waterMl":null,"reflectionText":"开心但是累","mood":"good","goals":[],"suggestRestMin":2,"otterReply":"先记在这里，慢慢来。"})"},
      {"喝水", 250,
       R"({"careTypes":["water"],"waterMl":null,"reflectionText":null,"mood":null,"goals":[],"suggestRestMin":null,"otterReply":"收到，先想一想再记录。"})"},
      {"一杯", 80,
       R"({"careTypes":["water"],"waterMl":100,"reflectionText":null,"mood":null,"goals":[],"suggestRestMin":null,"otterReply":"收到，先想一想再记录。"})"},
      {"   ", 250,
       R"({"careTypes":[],"waterMl":null,"reflectionText":"","mood":null,"goals":[],"suggestRestMin":null,"otterReply":"先记在这里，慢慢来。"})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(quick_capture_json(quick_capture_local(c.text, c.cup)).dump(), c.json) << c.text;
}

TEST(QuickCapture, ReadingTheAiProposal) {
  struct Case {
    std::string reply;
    std::optional<std::string> json;
  };
  // Whole amounts are clamped to 50 and 800, unlike the local floor of 100, and dropped if
  // fractional or if water is not among the care types. Rests of 1 and 15 minutes are dropped, not
  // clamped. The goal 加油 is removed before the cut to two, so 二 still gets in. A mood and a reply
  // alone are not enough for a proposal.
  const Case cases[] = {
      {R"({"careTypes":["water"],"waterMl":30})",
       R"({"careTypes":["water"],"waterMl":50,"reflectionText":null,"mood":null,"goals":[],"suggestRestMin":null,"otterReply":""})"},
      {R"({"careTypes":["water","Water","water","sleep"],"waterMl":1000})",
       R"({"careTypes":["water"],"waterMl":800,"reflectionText":null,"mood":null,"goals":[],"suggestRestMin":null,"otterReply":""})"},
      {R"({"careTypes":["eyes"],"waterMl":300,"suggestRestMin":15})",
       R"({"careTypes":["eyes"],"waterMl":null,"reflectionText":null,"mood":null,"goals":[],"suggestRestMin":null,"otterReply":""})"},
      {R"({"careTypes":["water"],"waterMl":250.5,"suggestRestMin":1,"goals":["一","加油","二","三"],"otterReply":"好"})",
       R"({"careTypes":["water"],"waterMl":null,"reflectionText":null,"mood":null,"goals":["一","二"],"suggestRestMin":null,"otterReply":"好"})"},
      {R"({"mood":"good","otterReply":"好"})", std::nullopt},
      {R"(["water"])", std::nullopt},
  };
  for (const auto& c : cases) {
    auto p = read_quick_capture(c.reply);
    // Must be an ASSERT, as the code below dereferences the expected text once a proposal was
    // read.
    ASSERT_EQ(p.has_value(), c.json.has_value()) << c.reply;
    if (p) {
      EXPECT_EQ(quick_capture_json(*p).dump(), *c.json) << c.reply;
    }
  }
  Rig rig;
  rig.fail("连不上服务");
  auto local = quick_capture_parse(rig.ai, test::ready_settings(), true, "喝水", 250);
  // The backend's failure does not reach the caller: the answer is the one the local rules give
  // for the same words.
  EXPECT_EQ(local.otterReply, "收到，先想一想再记录。");
  ASSERT_EQ(rig.fake->asked.size(), 1u);
  EXPECT_EQ(rig.fake->asked[0].task, "quick_capture");
  EXPECT_TRUE(rig.fake->asked[0].systemPrompt.ends_with(
      "语感：简洁、干净，一句话能说完就不写第二句。\n只输出任务要求的内容，不要解释你的思路。"));
  EXPECT_EQ(rig.fake->asked[0].userPrompt.substr(0, rig.fake->asked[0].userPrompt.find('\n')),
            "用户随手说了一句：「喝水」，ta 的杯子容量是 250 ml。");
  (void)quick_capture_parse(rig.ai, test::ready_settings(), false, "喝水", 250);
  // The count has not moved, so passing false keeps the words away from the backend and uses the
  // local rules.
  EXPECT_EQ(rig.fake->asked.size(), 1u);
}

// A key of one character appears in nearly every reply; the features read
// the reply as it was sent, not with the key masked out of it.
TEST(AiReplies, AShortKeyLeavesTheReplyWhole) {
  const std::string capture =
      R"({"careTypes":["water"],"waterMl":250,"mood":"ok","goals":[],"otterReply":"ok"})";
  const std::string pack =
      R"({"waterLines":["喝口水 ok"],"eyesLines":["看远 10 秒"],"movementLines":["起身 0 负担"],"wish":"k"})";
  // Each key occurs in both replies: "k" and "o" within ok, "0" within 250 and 10, and the quote
  // throughout the JSON syntax. Masking the 0 would spoil the amount, and masking the quote would
  // leave nothing to parse.
  for (const std::string key : {"k", "0", "o", "\""}) {
    Rig rig;
    AiSettings s = test::ready_settings();
    s.apiKey = key;
    rig.reply(capture);
    const auto p = quick_capture_parse(rig.ai, s, true, "喝了水", 250);
    EXPECT_EQ(quick_capture_json(p).dump(),
              R"({"careTypes":["water"],"waterMl":250,"reflectionText":null,"mood":"ok","goals":[],)"
              R"("suggestRestMin":null,"otterReply":"ok"})")
        << key;
    rig.reply(pack);
    const auto c = generate_ambient_copy(rig.ai, s, json::object(), "2026-04-12", "noon", "晴", 5);
    ASSERT_TRUE(c) << key << " " << c.error();
    EXPECT_EQ(c->waterLines, std::vector<std::string>{"喝口水 ok"}) << key;
    EXPECT_EQ(c->eyesLines, std::vector<std::string>{"看远 10 秒"}) << key;
    EXPECT_EQ(c->movementLines, std::vector<std::string>{"起身 0 负担"}) << key;
    EXPECT_EQ(c->wish, "k") << key;
  }
}

TEST(Offload, LinesFromTheAiOrLocal) {
  EXPECT_EQ(offload_local_lines("工作压力好大").size(), 2u);
  EXPECT_EQ(offload_local_lines("今天下雨了"), std::vector<std::string>{"先在这里坐一会儿，什么都不用马上想明白。"});
  const std::string sixty(70, 'x');
  EXPECT_EQ(read_offload_lines(R"({"lines":["一","二","三"]})"), (std::vector<std::string>{"一", "二"}));
  // Seventy characters come back as 59 plus the ellipsis, 60 in all.
  EXPECT_EQ(read_offload_lines(R"({"lines":[")" + sixty + R"("]})")[0], std::string(59, 'x') + "…");
  // Without JSON the answer is split into sentences, which lose their end marks, and repeats are
  // dropped.
  EXPECT_EQ(read_offload_lines("先停一下。慢慢来！"), (std::vector<std::string>{"先停一下", "慢慢来"}));
  EXPECT_EQ(read_offload_lines("慢慢来。慢慢来。"), std::vector<std::string>{"慢慢来"});
  EXPECT_TRUE(read_offload_lines("  \n").empty());

  Rig rig;
  rig.reply("先停一下。");
  auto lines = offload_reply(rig.ai, test::ready_settings(), true, "累", std::string("  "), json{{"p", 1}});
  EXPECT_EQ(lines, std::vector<std::string>{"先停一下"});
  // This refers into the fake's record of requests, so it is read before the next offload_reply
  // adds to that record. The blank entry passed above shows up in the prompt as 脑子很乱.
  const std::string& user = rig.fake->asked[0].userPrompt;
  EXPECT_TRUE(user.starts_with("用户在暖屋便签上写下：「累」，入口是「脑子很乱」。\n"));
  EXPECT_TRUE(
      user.ends_with("每句 12—40 个汉字。脱敏背景：{\"p\":1}\n严格只输出一个 JSON 对象，不要 markdown "
                     "代码块、不要额外说明。结构：{\"lines\": [\"回音\"]}"));
  EXPECT_EQ(rig.fake->asked[0].context, (json{{"p", 1}}));
  // The backend succeeds here but says nothing. With no lines to read, the reply falls back to the
  // local ones, two for this note.
  rig.reply("");
  EXPECT_EQ(offload_reply(rig.ai, test::ready_settings(), true, "累", std::nullopt, json::object()).size(), 2u);
}

}  // namespace
}  // namespace tide
