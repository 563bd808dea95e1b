#include "core/receipts.h"

#include <gtest/gtest.h>

#include "core/receipt_texts.h"
#include "core/variant.h"
#include "doc_builders.h"
#include "time_helpers.h"
#include "tz_guard.h"

namespace tide {
namespace {

using testing::care_event;
using testing::reward;
using testing::segment;
using testing::sh;
using testing::TzGuard;
using V = std::vector<std::string>;

std::string rep(std::string s, std::initializer_list<std::string> args) {
  for (const auto& a : args) {
    const auto at = s.find("{}");
    if (at != std::string::npos) s.replace(at, 2, a);
  }
  return s;
}

// The off-work opening lines of the table, by profile.
const V kOpening[] = {
    {"今天已经很努力了，合上电脑去过自己的生活吧。", "今天的事务先打包封存，合上电脑去吹吹晚风、吃顿喜欢的饭吧。",
     "忙了一天辛苦啦，合上电脑，把剩下的傍晚和夜晚留给自己吧。"},
    {"今天学习已经很努力了，合上电脑去透透气、好好休息吧。", "今天的功课先收尾啦，合上书本和电脑，去吹吹晚风吧。",
     "伏案用功了一整天，合上电脑放过大脑，今晚安心放松吧。"},
    {"这一轮专注辛苦了，合上屏幕去过自己的时间吧。", "这阵子跑得很投入，合上电脑和屏幕，把安静还给自己吧。",
     "本轮进度已经稳稳落地，合上屏幕去吃点暖的、歇一歇吧。"},
};
const V kAllThree = {"今天照顾了自己 {} 次{}，喝水、远眺、活动样样没落下！",
                     "今天停下来照顾了自己 {} 次{}，节奏拿捏得刚刚好。"};
const V kSomeCare = {"今天一共停下来照顾了自己 {} 次{}，每一回都让身体缓了缓。",
                     "忙碌里还是记下了 {} 次小小照顾{}，身体悄悄记在心里啦。",
                     "今天收好了 {} 枚关怀印记{}，稳稳当当。"};
const V kVitality = {"duz替你收好了今天的 +{} 活力，垫子边的提灯也点亮了。",
                     "今天攒下的 +{} 活力已经存进小行囊，今晚安心去放松吧。",
                     "duz捧着今天的 +{} 活力在草地等你，今晚早点歇息呀。"};
const V kNoVitality = {"duz已经把垫子边的提灯点亮了，今晚好好休息。",
                       "门廊的小灯已经暖暖亮起，剩下的事交给明天的自己吧。"};

uint64_t h(const std::string& seed) { return fnv1a64(seed); }

StoreData doc_with(std::vector<CareEvent> events) {
  StoreData doc = testing::empty_doc();
  doc.events = std::move(events);
  doc.goals.clear();
  return doc;
}

TEST(OffworkReceiptTest, EveryProfileAndSeedPicksFromTheTables) {
  TzGuard tz("Asia/Shanghai");
  const int64_t now = sh(2024, 5, 3, 18, 30);
  const std::vector<CareEvent> events = {
      care_event("e1", {CareType::water}, sh(2024, 5, 3, 9, 0), 250u),
      care_event("e2", {CareType::eyes}, sh(2024, 5, 3, 10, 0)),
      care_event("e3", {CareType::movement, CareType::water}, sh(2024, 5, 3, 11, 0), 250u),
      care_event("e4", {CareType::eyes}, sh(2024, 5, 3, 12, 0)),
      care_event("old", {CareType::water}, sh(2024, 5, 2, 23, 59), 900u),
      care_event("unconfirmed", {CareType::water}, sh(2024, 5, 3, 13, 0), 900u, false),
  };
  const Profile profiles[] = {Profile::office, Profile::student, Profile::nightOwl, Profile::minimal};
  const int opening_row[] = {0, 1, 2, 0};
  for (int p = 0; p < 4; ++p) {
    for (int64_t vitality = 1; vitality <= 6; ++vitality) {
      StoreData doc = doc_with(events);
      doc.settings.profile = profiles[p];
      doc.ledger = {reward("e1:water", RewardKind::energy, vitality, sh(2024, 5, 3, 9, 0)),
                    reward("e1:water", RewardKind::bond, 50, sh(2024, 5, 3, 9, 0)),
                    reward("y:water", RewardKind::energy, 99, sh(2024, 5, 2, 20, 0))};
      const DailyReceipt r = compose_offwork_receipt(doc, now);
      const uint64_t hash = h("off:2024-05-03:4:500:" + std::to_string(vitality));
      const V want = {kOpening[opening_row[p]][hash % 3], rep(kAllThree[(hash + 1) % 2], {"4", "、喝下 500 ml 温水"}),
                      rep(kVitality[(hash + 2) % 3], {std::to_string(vitality)})};
      EXPECT_EQ(r.lines, want) << p << "/" << vitality;
      EXPECT_EQ(r.careCount, 4u);
      EXPECT_EQ(r.waterCount, 2u);
      EXPECT_EQ(r.waterMl, 500u);
      EXPECT_EQ(r.eyesCount, 2u);
      EXPECT_EQ(r.movementCount, 1u);
      EXPECT_EQ(r.vitalityEarned, vitality);
      EXPECT_EQ(r.kind, "offwork");
      EXPECT_EQ(r.date, "2024-05-03");
      EXPECT_EQ(r.generatedAt, now);
    }
  }
}

TEST(OffworkReceiptTest, SomeCareNoWaterAmountAndNoVitality) {
  TzGuard tz("Asia/Shanghai");
  const int64_t now = sh(2024, 5, 3, 18, 30);
  StoreData doc = doc_with({care_event("e1", {CareType::water}, sh(2024, 5, 3, 9, 0)),
                            care_event("e2", {CareType::eyes}, sh(2024, 5, 3, 10, 0)),
                            care_event("e3", {CareType::movement}, sh(2024, 5, 3, 11, 0))});
  const DailyReceipt r = compose_offwork_receipt(doc, now);
  const uint64_t hash = h("off:2024-05-03:3:0:0");
  EXPECT_EQ(r.lines, (V{kOpening[0][hash % 3], rep(kSomeCare[(hash + 1) % 3], {"3", ""}), kNoVitality[hash % 2]}));

  StoreData water = doc_with({care_event("e1", {CareType::water}, sh(2024, 5, 3, 9, 0), 300u)});
  const uint64_t hw = h("off:2024-05-03:1:300:0");
  EXPECT_EQ(compose_offwork_receipt(water, now).lines.at(1), rep(kSomeCare[(hw + 1) % 3], {"1", "，喝了 300 ml 水"}));
}

TEST(OffworkReceiptTest, NoCareLines) {
  TzGuard tz("Asia/Shanghai");
  const int64_t now = sh(2024, 5, 3, 18, 30);
  StoreData doc = doc_with({});
  EXPECT_EQ(compose_offwork_receipt(doc, now).lines.at(1), "今天还没记下关怀，喝口温水，早点休息。");
  doc.segments = {segment("s", sh(2024, 5, 3, 9, 0), sh(2024, 5, 3, 10, 30), ActivityState::active)};
  const DailyReceipt r = compose_offwork_receipt(doc, now);
  EXPECT_EQ(r.lines.at(1), "在电脑前忙了 1 小时 30 分，现在起身歇一歇，来得正好。");
  EXPECT_EQ(r.activeMs, 5'400'000);
  EXPECT_EQ(r.longestActiveMs, 5'400'000);
}

TEST(OffworkReceiptTest, EveningLineTakesTheVitalitySlotAndInsightsReplace) {
  TzGuard tz("Asia/Shanghai");
  const int64_t now = sh(2024, 5, 3, 18, 30);
  StoreData doc = doc_with({care_event("e1", {CareType::eyes}, sh(2024, 5, 3, 9, 0))});
  ContextSlotAggregate slot;
  slot.date = "2024-05-03";
  slot.slot = "afternoon";
  slot.activeSec = 2000;
  slot.longMeetings = 2;
  doc.context.slots = {slot};
  DailyReceipt r = compose_offwork_receipt(doc, now);
  ASSERT_EQ(r.lines.size(), 3u);
  EXPECT_EQ(r.lines[2], "今天讲了不少话、连轴沟通的段落挺长，晚上记得让嗓子和耳朵也一起静下来。");

  doc.settings.privacy.contextSignalsEnabled = false;
  r = compose_offwork_receipt(doc, now);
  EXPECT_EQ(r.lines[2], kNoVitality[h("off:2024-05-03:1:0:0") % 2]);

  doc.ai.receiptInsights["offwork:2024-05-03"] = {"AI 一", "AI 二"};
  doc.ai.receiptInsights["offwork:2024-05-02"] = {"别的日子"};
  EXPECT_EQ(compose_offwork_receipt(doc, now).lines, (V{"AI 一", "AI 二"}));
  doc.ai.receiptInsights["offwork:2024-05-03"] = {};
  EXPECT_EQ(compose_offwork_receipt(doc, now).lines.size(), 3u);
}

TEST(EveningLineTest, RulesInOrder) {
  auto slot = [](const char* name, uint32_t active) {
    ContextSlotAggregate s;
    s.date = "2024-05-03";
    s.slot = name;
    s.activeSec = active;
    return s;
  };
  std::vector<ContextSlotAggregate> slots = {slot("afternoon", 1499)};
  EXPECT_FALSE(evening_context_line(slots, "2024-05-03").has_value());
  slots[0].meetingSec = 4500;
  EXPECT_FALSE(evening_context_line(slots, "2024-05-03").has_value());  // below 1,500 s
  slots[0].activeSec = 1500;
  EXPECT_EQ(evening_context_line(slots, "2024-05-03").value_or("").substr(0, 6), "今天");
  EXPECT_FALSE(evening_context_line(slots, "2024-05-04").has_value());
  slots = {slot("afternoon", 1000), slot("night", 2700)};
  EXPECT_EQ(evening_context_line(slots, "2024-05-03"), "忙到夜深才慢慢收尾，把灯光和屏幕都调柔一点，早点歇着吧。");
  slots = {slot("afternoon", 2000)};
  slots[0].batterySec = 1000;
  slots[0].builtinOnlySec = 1000;
  EXPECT_EQ(evening_context_line(slots, "2024-05-03"),
            "今天好像多半是在小屏幕前移动着忙完的，回去记得把肩颈慢慢松一松。");
  slots[0].builtinOnlySec = 999;
  slots[0].maxUnbrokenSec = 3900;
  EXPECT_EQ(evening_context_line(slots, "2024-05-03"), "今天有好一段埋头连着没停的专注，现在终于可以抬头看看远处了。");
  slots[0].maxUnbrokenSec = 3899;
  EXPECT_FALSE(evening_context_line(slots, "2024-05-03").has_value());
}

const V kY0 = {"昨天的页是空的；今天想起喝水时，就从这一口开始。", "昨天没来得及记下什么；今天顺手端起杯子就够了。",
               "昨天已经翻过去了；今天按自己的节奏来。"};
const V kY1 = {"昨天记录了 {} 次关怀，喝水、远眺与活动都顾到了，像给盆栽浇水又晒了太阳。",
               "昨天停下来照顾了自己 {} 次，喝水、远眺、活动都照顾到了，你有好好把自己放在心上。",
               "昨天一共留下 {} 次温柔停顿，身体和眼睛都收到了你的关照。"};
const V kY4 = {"昨天每一次停下来，身体都缓了缓。", "昨天记下了 {} 次小小照顾，不用多，有想起自己就很好。",
               "昨天忙归忙，还是抽空顾了顾自己，这样挺好。"};
const V kY5 = {"在电脑前超过 8 小时，辛苦了；今天可以少排一件事，给肩膀留点空隙。",
               "昨天在屏幕前跑了场长途，辛苦啦；今天试着把节奏放轻半拍。",
               "昨天忙了超过 8 小时，今天不用拼满分，先顾好喝水和望远。"};
const V kY6 = {"最长连续坐了 {}，今天记得把长专注切小一点。", "昨天有一段连着忙了 {}，今天每隔一小时抬头看看窗外吧。"};
const V kY7 = {"你离开屏幕休息了 {} 次，这些抬头透气的空档同样重要。",
               "昨天有 {} 次起身离开电脑，眼睛和肩颈一定偷偷松了口气。"};
const V kY8 = {"今天不用追赶昨天，慢慢来就好。", "新的一页刚铺开，顺手倒杯温水再出发吧。",
               "duz把昨天折好了，今天只管轻轻松松过。"};

// Y4's first and last variants carry no count.
std::string pick_y4(uint64_t hash, const std::string& care) { return rep(kY4[hash % 3], {care}); }

TEST(YesterdayReceiptTest, AbsentCases) {
  TzGuard tz("Asia/Shanghai");
  const int64_t now = sh(2024, 5, 3, 9, 0);
  StoreData doc = doc_with({});
  EXPECT_FALSE(compose_yesterday_receipt(doc, now).has_value());
  doc.events = {care_event("e", {CareType::water}, sh(2024, 5, 2, 10, 0))};
  EXPECT_TRUE(compose_yesterday_receipt(doc, now).has_value());
  doc.offworkPrintedOn = "2024-05-02";
  EXPECT_FALSE(compose_yesterday_receipt(doc, now).has_value());
}

TEST(YesterdayReceiptTest, CareWithoutOtherSignalsGetsTwoLines) {
  TzGuard tz("Asia/Shanghai");
  const int64_t now = sh(2024, 5, 3, 9, 0);
  StoreData doc = doc_with({care_event("e", {CareType::water}, sh(2024, 5, 2, 10, 0), 300u)});
  auto r = compose_yesterday_receipt(doc, now);
  ASSERT_TRUE(r.has_value());
  uint64_t hash = h("yest:2024-05-02:1:300:0");
  EXPECT_EQ(r->lines, (V{pick_y4(hash, "1"), "喝下的 300 ml 水，也是一份踏实的照顾。"}));
  EXPECT_EQ(r->kind, "yesterday");
  EXPECT_EQ(r->date, "2024-05-02");
  EXPECT_TRUE(r->goalNudges.empty());

  doc.events[0].amountMl.reset();
  r = compose_yesterday_receipt(doc, now);
  hash = h("yest:2024-05-02:1:0:0");
  EXPECT_EQ(r->lines, (V{pick_y4(hash, "1"), kY8[(hash + 5) % 3]}));
}

TEST(YesterdayReceiptTest, AllThreeLoadAndRest) {
  TzGuard tz("Asia/Shanghai");
  const int64_t now = sh(2024, 5, 3, 9, 0);
  std::vector<CareEvent> events;
  for (int i = 0; i < 5; ++i) {
    events.push_back(care_event("e" + std::to_string(i), {CareType::water, CareType::eyes, CareType::movement},
                                sh(2024, 5, 2, 9 + i, 0)));
  }
  StoreData doc = doc_with(events);
  // Active 09:00–12:00 and 12:06–18:06 (over 8 hours in all), a six-minute
  // rest between them, and an 18-minute rest before the last hour.
  doc.segments = {segment("a", sh(2024, 5, 2, 9, 0), sh(2024, 5, 2, 12, 0), ActivityState::active),
                  segment("b", sh(2024, 5, 2, 12, 0), sh(2024, 5, 2, 12, 6), ActivityState::away),
                  segment("c", sh(2024, 5, 2, 12, 6), sh(2024, 5, 2, 17, 0), ActivityState::active),
                  segment("d", sh(2024, 5, 2, 17, 0), sh(2024, 5, 2, 17, 18), ActivityState::idle),
                  segment("e", sh(2024, 5, 2, 17, 18), sh(2024, 5, 2, 18, 30), ActivityState::active)};
  auto r = compose_yesterday_receipt(doc, now);
  ASSERT_TRUE(r.has_value());
  const int64_t active = 3 * 3'600'000 + (4 * 60 + 54) * 60'000 + 72 * 60'000;
  EXPECT_EQ(r->activeMs, active);
  EXPECT_EQ(r->restCount, 2u);
  EXPECT_EQ(r->restMs, 24 * 60'000);
  const uint64_t hash = h("yest:2024-05-02:5:0:" + std::to_string(active / 600'000));
  EXPECT_EQ(r->lines, (V{rep(kY1[hash % 3], {"5"}), kY5[(hash + 3) % 3], rep(kY7[hash % 2], {"2"})}));

  // Under 8 hours with a long stretch: the duration line instead.
  doc.segments.pop_back();
  r = compose_yesterday_receipt(doc, now);
  const int64_t active2 = active - 72 * 60'000;
  const uint64_t h2 = h("yest:2024-05-02:5:0:" + std::to_string(active2 / 600'000));
  EXPECT_EQ(r->longestActiveMs, (4 * 60 + 54) * 60'000);
  EXPECT_EQ(r->restCount, 1u);  // the last away span has no active time after it
  EXPECT_EQ(r->lines, (V{rep(kY1[h2 % 3], {"5"}), rep(kY6[(h2 + 1) % 2], {"4 小时 54 分"})}));
}

TEST(YesterdayReceiptTest, ActiveDayWithoutCare) {
  TzGuard tz("Asia/Shanghai");
  StoreData doc = doc_with({});
  doc.segments = {segment("a", sh(2024, 5, 2, 9, 0), sh(2024, 5, 2, 9, 30), ActivityState::active)};
  auto r = compose_yesterday_receipt(doc, sh(2024, 5, 3, 9, 0));
  ASSERT_TRUE(r.has_value());
  const uint64_t hash = h("yest:2024-05-02:0:0:3");
  EXPECT_EQ(r->lines, (V{kY0[hash % 3], kY8[(hash + 5) % 3]}));
}

const V kK1 = {"这一周你停下来照顾了自己 {} 次，把细小的停顿织成了日常。",
               "七天里一共收下 {} 次关怀，你正在悄悄长出很稳的生活节奏。",
               "本周记录了 {} 次对自己的照顾，这样的耐心本身就很珍贵。"};
const V kK2 = {"这一周记下了 {} 次对自己的照顾，每一次停下来，身体都收到了。",
               "忙忙碌碌的七天里，还是为自己留出了 {} 次温柔空档。",
               "本周一共留下 {} 枚照顾印记，慢慢来，已经很好了。"};
const V kK3 = {"有 {} 天喝够了每日饮水目标，总共喝下 {} ml 温水。",
               "本周 {} 天喝到满水，累计 {} ml 的水分都在默默撑着你。"};
const V kK5 = {"辛苦了一周，周末放心合上电脑，好好犒劳自己。", "七天已经稳稳折好入册，周末只管去过松弛自在的时间。"};
const V kK0 = {"这一周安静地过去了，周末先喘口气。", "这一周过得飞快，周末给自己留一点空白。"};

TEST(WeeklyReceiptTest, CountsGoalDaysTripsAndLines) {
  TzGuard tz("Asia/Shanghai");
  const int64_t now = sh(2024, 5, 13, 10, 0);
  std::vector<CareEvent> events;
  // 15 cares: Monday 1,800 ml of water (goal met), Tuesday 1,700 ml (met),
  // Wednesday 400 ml; eight eye rests; the Sunday before the week is out.
  events.push_back(care_event("m1", {CareType::water}, sh(2024, 5, 6, 9, 0), 1000u));
  events.push_back(care_event("m2", {CareType::water}, sh(2024, 5, 6, 15, 0), 800u));
  events.push_back(care_event("t1", {CareType::water, CareType::eyes}, sh(2024, 5, 7, 9, 0), 1700u));
  events.push_back(care_event("w1", {CareType::water}, sh(2024, 5, 8, 9, 0), 400u));
  for (int i = 0; i < 8; ++i) {
    events.push_back(care_event("eye" + std::to_string(i), {CareType::eyes}, sh(2024, 5, 9, 9 + i, 0)));
  }
  events.push_back(care_event("mv1", {CareType::movement}, sh(2024, 5, 12, 23, 59)));
  events.push_back(care_event("mv2", {CareType::movement}, sh(2024, 5, 10, 10, 0)));
  events.push_back(care_event("mv3", {CareType::movement}, sh(2024, 5, 11, 10, 0)));
  events.push_back(care_event("before", {CareType::water}, sh(2024, 5, 5, 23, 0), 5000u));
  events.push_back(care_event("after", {CareType::water}, sh(2024, 5, 13, 0, 0), 5000u));
  StoreData doc = doc_with(events);
  doc.ledger = {reward("m1:water", RewardKind::energy, 4, sh(2024, 5, 6, 9, 0)),
                reward("x:water", RewardKind::energy, 4, sh(2024, 5, 13, 0, 0))};
  auto trip = [](const char* name, const char* status, int64_t ends) {
    Trip t;
    t.place.name = name;
    t.status = status;
    t.endsAt = ends;
    return t;
  };
  doc.travel.trips = {trip("外滩", "settled", sh(2024, 5, 7, 12, 0)), trip("豫园", "canceled", sh(2024, 5, 7, 12, 0)),
                      trip("外滩", "settled", sh(2024, 5, 8, 12, 0)), trip("早", "settled", sh(2024, 5, 5, 12, 0)),
                      trip("静安寺", "settled", sh(2024, 5, 12, 23, 0))};
  auto r = compose_weekly_receipt(doc, "2024-05-06", now);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->weekStart, "2024-05-06");
  EXPECT_EQ(r->weekEnd, "2024-05-12");
  EXPECT_EQ(r->careCount, 15u);
  EXPECT_EQ(r->waterCount, 4u);
  EXPECT_EQ(r->waterMl, 3900u);
  EXPECT_EQ(r->waterGoalDays, 2u);
  EXPECT_EQ(r->eyesCount, 9u);
  EXPECT_EQ(r->movementCount, 3u);
  EXPECT_EQ(r->vitalityEarned, 4);
  EXPECT_EQ(r->tripsPlaces, (V{"外滩", "静安寺"}));
  const uint64_t hash = h("week:2024-05-06:15:3900:2");
  const std::string k4 = (hash % 2 == 0) ? "duz替你去了 外滩 等 2 处真实风景，把安静带回了桌边。"
                                         : "这一周共攒下 2 处足迹（去过 外滩），票册又厚了一点点。";
  EXPECT_EQ(r->lines, (V{rep(kK1[hash % 3], {"15"}), rep(kK3[(hash + 1) % 2], {"2", "3900"}), k4}));

  // A higher daily goal: no goal day, the plain water line.
  doc.settings.care[CareType::water].dailyMl = 1800;
  r = compose_weekly_receipt(doc, "2024-05-06", now);
  EXPECT_EQ(r->waterGoalDays, 1u);
  doc.settings.care[CareType::water].dailyMl = 100;  // counts as 500
  r = compose_weekly_receipt(doc, "2024-05-06", now);
  EXPECT_EQ(r->waterGoalDays, 2u);
  doc.settings.care.erase(CareType::water);  // 1,700
  r = compose_weekly_receipt(doc, "2024-05-06", now);
  EXPECT_EQ(r->waterGoalDays, 2u);
}

TEST(WeeklyReceiptTest, AbsentQuietAndFocusWeeks) {
  TzGuard tz("Asia/Shanghai");
  const int64_t now = sh(2024, 5, 13, 10, 0);
  StoreData doc = doc_with({});
  EXPECT_FALSE(compose_weekly_receipt(doc, "2024-05-06", now).has_value());
  EXPECT_FALSE(compose_weekly_receipt(doc, "next week", now).has_value());

  // Activity only: K0 and, with a long stretch, the focus line.
  doc.segments = {segment("a", sh(2024, 5, 8, 9, 0), sh(2024, 5, 8, 10, 30), ActivityState::active)};
  auto r = compose_weekly_receipt(doc, "2024-05-06", now);
  ASSERT_TRUE(r.has_value());
  const uint64_t hash = h("week:2024-05-06:0:0:0");
  EXPECT_EQ(r->lines, (V{kK0[hash % 2], "本周最长连续专注 1 小时 30 分，下周记得偶尔把长段落切小一点。"}));

  // A week given from a Wednesday runs seven days from that Wednesday.
  doc.segments = {segment("a", sh(2024, 5, 14, 9, 0), sh(2024, 5, 14, 9, 30), ActivityState::active)};
  r = compose_weekly_receipt(doc, "2024-05-08", now + 7 * 86'400'000LL);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->weekEnd, "2024-05-14");
  EXPECT_EQ(r->activeMs, 1'800'000);
  const uint64_t h2 = h("week:2024-05-08:0:0:0");
  EXPECT_EQ(r->lines, (V{kK0[h2 % 2], kK5[h2 % 2]}));

  // A few cares with late nights in the context statistics.
  StoreData ctx = doc_with({care_event("e", {CareType::eyes}, sh(2024, 5, 7, 9, 0))});
  for (const char* day : {"2024-05-06", "2024-05-07", "2024-05-09"}) {
    ContextSlotAggregate s;
    s.date = day;
    s.slot = "night";
    s.activeSec = 1800;
    ctx.context.slots.push_back(s);
  }
  r = compose_weekly_receipt(ctx, "2024-05-06", now);
  const uint64_t h3 = h("week:2024-05-06:1:0:0");
  EXPECT_EQ(r->lines, (V{rep(kK2[h3 % 3], {"1"}), "这周有好几个晚上收工偏晚，下周试着把最后一件事留给明天早上吧。",
                         kK5[h3 % 2]}));
}

TEST(RhythmTest, RestBreaksAndMerging) {
  std::vector<Span> active = {{0, 1000}, {301'000, 400'000}};
  EXPECT_EQ(count_rest_breaks(active, {{1000, 301'000}}), (std::pair<uint32_t, int64_t>{1, 300'000}));
  EXPECT_EQ(count_rest_breaks(active, {{1000, 300'999}}).first, 0u);
  EXPECT_EQ(count_rest_breaks({{400'000, 500'000}}, {{0, 400'000}}).first, 0u);  // nothing before

  std::vector<Span> spans;
  push_merged_interval(spans, 0, 10'000);
  push_merged_interval(spans, 11'000, 20'000);  // 1,000 ms apart: merged
  push_merged_interval(spans, 21'001, 30'000);  // 1,001 ms apart: separate
  push_merged_interval(spans, 25'000, 28'000);  // inside: end kept
  EXPECT_EQ(spans, (std::vector<Span>{{0, 20'000}, {21'001, 30'000}}));
}

TEST(RhythmTest, DaysOldestFirstWithOpenSegmentsEndingNow) {
  TzGuard tz("Asia/Shanghai");
  const int64_t now = sh(2024, 5, 3, 10, 0);
  const std::vector<ActivitySegment> segments = {
      segment("a", sh(2024, 5, 1, 23, 0), sh(2024, 5, 2, 1, 0), ActivityState::active),
      segment("u", sh(2024, 5, 2, 8, 0), sh(2024, 5, 2, 9, 0), ActivityState::unknown),
      segment("b", sh(2024, 5, 3, 9, 0), std::nullopt, ActivityState::active),
  };
  const auto days = build_rhythm_days(segments, now, 4, 0);
  ASSERT_EQ(days.size(), 4u);
  EXPECT_EQ(days[0].date, "2024-04-30");
  EXPECT_TRUE(days[0].missing);
  EXPECT_EQ(days[1].date, "2024-05-01");
  EXPECT_EQ(days[1].activeMs, 3'600'000);
  EXPECT_EQ(days[2].activeMs, 3'600'000);
  EXPECT_EQ(days[2].unknownMs, 3'600'000);
  EXPECT_FALSE(days[2].missing);
  EXPECT_EQ(days[3].activeMs, 3'600'000);
  EXPECT_FALSE(days[3].highUsage);

  // With a cut-off of 2 the first segment belongs to 1 May entirely; the cut
  // is capped at 6 hours.
  const auto cut = build_rhythm_days(segments, now, 3, 2);
  EXPECT_EQ(cut[0].date, "2024-05-01");
  EXPECT_EQ(cut[0].activeMs, 7'200'000);
  EXPECT_EQ(cut[1].activeMs, 0);
  EXPECT_EQ(cut[1].unknownMs, 3'600'000);
  EXPECT_EQ(cut[2].activeMs, 3'600'000);
  EXPECT_EQ(build_rhythm_days({}, now, 1, 0)[0].missing, false);
}

Goal goal(std::string id, std::string text, int64_t created, std::optional<std::string> due,
          std::string scope = "day") {
  Goal g;
  g.id = std::move(id);
  g.text = std::move(text);
  g.createdAt = created;
  g.updatedAt = created;
  g.dueDate = std::move(due);
  g.scope = std::move(scope);
  return g;
}

TEST(GoalNudgeTest, DueDaysOrderAndTexts) {
  TzGuard tz("Asia/Shanghai");
  const int64_t now = sh(2024, 5, 10, 20, 0);  // a Friday
  StoreData doc = doc_with({});
  std::string long25, long24;
  for (int i = 0; i < 25; ++i) long25 += "喝";
  long24 = long25.substr(0, 24 * 3);
  doc.goals = {
      goal("eight", "八天前", sh(2024, 5, 1, 9, 0), "2024-05-02"),
      goal("today", long25, sh(2024, 5, 9, 9, 0), "2024-05-10"),
      goal("seven", long24, sh(2024, 5, 1, 9, 0), "2024-05-03"),
  };
  auto n = build_goal_nudges(doc, now);
  ASSERT_EQ(n.size(), 2u);
  EXPECT_EQ(n[0].goalId, "seven");
  EXPECT_EQ(n[0].daysPast, 7u);
  EXPECT_EQ(n[0].text, long24);
  EXPECT_EQ(n[1].goalId, "today");
  EXPECT_EQ(n[1].daysPast, 0u);
  EXPECT_EQ(n[1].text, long25.substr(0, 23 * 3) + "…");
  EXPECT_EQ(n[1].dueDate, "2024-05-10");
  EXPECT_EQ(n[1].scope, "day");

  // Undated goals sort first; a week goal falls due on its Sunday, a day goal
  // on its own day; done, archived and skipped-today goals are left out.
  doc.goals = {
      goal("future", "明天", sh(2024, 5, 9, 9, 0), "2024-05-11"),
      goal("week", "这周", sh(2024, 5, 1, 9, 0), std::nullopt, " week "),
      goal("dayold", "那天", sh(2024, 5, 8, 9, 0), std::nullopt, "month"),
      goal("done", "完成", sh(2024, 5, 1, 9, 0), std::nullopt),
      goal("skipped", "跳过", sh(2024, 5, 1, 8, 0), std::nullopt),
  };
  doc.goals[3].doneAt = 1;
  doc.goals[4].skippedAt = sh(2024, 5, 10, 8, 0);
  n = build_goal_nudges(doc, now);
  ASSERT_EQ(n.size(), 2u);
  EXPECT_EQ(n[0].goalId, "week");
  EXPECT_EQ(n[0].scope, "week");
  EXPECT_EQ(n[0].dueDate, "2024-05-05");
  EXPECT_EQ(n[0].daysPast, 5u);
  EXPECT_EQ(n[1].goalId, "dayold");
  EXPECT_EQ(n[1].dueDate, "2024-05-08");
  EXPECT_EQ(n[1].daysPast, 2u);

  doc.goals[4].skippedAt = sh(2024, 5, 9, 8, 0);  // skipped yesterday: a candidate again
  doc.goals[4].createdAt = sh(2024, 5, 5, 9, 0);
  n = build_goal_nudges(doc, now);
  ASSERT_EQ(n.size(), 2u);
  EXPECT_EQ(n[0].goalId, "week");
  EXPECT_EQ(n[1].goalId, "skipped");
}

}  // namespace
}  // namespace tide
