#include "core/care_confirmation.h"

#include <gtest/gtest.h>

#include "doc_builders.h"

namespace tide {
namespace {

using testing::care_event;
using testing::care_item;
using testing::care_state;

constexpr int64_t kNow = 1'700'000'000'000;

StoreData doc_with_meters() {
  StoreData doc = default_store_data(kNow - 3'600'000);
  doc.care = care_state(care_item(true, 60, 3'000'000), care_item(true, 20, 1'200'000), care_item(false, 45, 0));
  return doc;
}

TEST(CareConfirmation, NewRecordRefillsItsEnabledMetersOnceAndKeepsWhatUndoNeeds) {
  StoreData doc = doc_with_meters();
  doc.guide = GuideSession{"guide_1", CareType::eyes, GuideStep::running, kNow - 10'000, kNow + 50'000, 60'000, {}};
  const std::optional<CarePrompt> prompt = CarePrompt{};
  const auto guideBefore = doc.guide;
  CareConfirmRequest req;
  req.amountMl = 250;
  auto out = apply_care_confirmation(doc, {CareType::eyes, CareType::water, CareType::eyes, CareType::movement},
                                     "manual", kNow, req, "evt_gen_1", prompt, guideBefore, std::nullopt);
  ASSERT_TRUE(out) << out.error();
  ASSERT_EQ(doc.events.size(), 1u);
  const CareEvent& e = doc.events.back();
  EXPECT_EQ(e.id, "evt_gen_1");
  EXPECT_EQ(e.types, (std::vector<CareType>{CareType::eyes, CareType::water, CareType::movement}));
  EXPECT_TRUE(e.confirmedByUser);
  EXPECT_EQ(e.startTime, kNow);
  EXPECT_EQ(e.amountMl, 250u);
  EXPECT_EQ(doc.care.items[CareType::water].elapsedMs, 0);
  EXPECT_EQ(doc.care.items[CareType::water].lastConfirmedAt, kNow);
  EXPECT_EQ(doc.care.items[CareType::movement].lastConfirmedAt, std::nullopt);  // disabled: untouched
  EXPECT_FALSE(doc.guide) << "a guide of a confirmed type ends";
  ASSERT_FALSE(doc.pet.daily.empty());
  EXPECT_EQ(doc.pet.daily.back().id, "care_evt_gen_1");
  EXPECT_TRUE(out->live);
  EXPECT_TRUE(out->granted);
  EXPECT_FALSE(doc.ledger.empty());
  EXPECT_GT(out->percentAfter, out->percentBefore);
  EXPECT_EQ(out->undo.label, "已记录远眺、喝水、活动");
  EXPECT_EQ(out->undo.before, std::nullopt);
  EXPECT_EQ(out->undo.guideBefore, guideBefore);
  EXPECT_TRUE(out->undo.promptBefore);
  EXPECT_EQ(out->undo.at, kNow);
}

TEST(CareConfirmation, ExistingRecordIsRevisedAndItsFormerSelfKeptForUndo) {
  StoreData doc = doc_with_meters();
  doc.events.push_back(care_event("evt_away_1", {}, kNow - 1'800'000, std::nullopt, false));
  const CareEvent before = doc.events.back();
  CareConfirmRequest req;
  req.existingEventId = "evt_away_1";
  req.sessionId = "away_1";
  auto out =
      apply_care_confirmation(doc, {CareType::water}, "away", kNow, req, "", std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(out) << out.error();
  ASSERT_EQ(doc.events.size(), 1u);
  const CareEvent& e = doc.events.back();
  EXPECT_EQ(e.types, std::vector<CareType>{CareType::water});
  EXPECT_EQ(e.confirmation, "away");
  EXPECT_EQ(e.sessionId, "away_1");
  ASSERT_EQ(e.revisions.size(), 1u);
  EXPECT_EQ(e.revisions[0].at, kNow);
  EXPECT_EQ(out->undo.before, before);
  EXPECT_EQ(out->eventId, "evt_away_1");
}

TEST(CareConfirmation, RefusalsLeaveTheDocumentAsItWas) {
  struct Case {
    const char* what;
    std::vector<CareType> types;
    std::optional<std::string> existing;
    std::optional<uint32_t> ml;
    const char* error;
  };
  const Case cases[] = {
      {"no type", {}, std::nullopt, std::nullopt, "没有选择任何关怀项目"},
      {"no water", {CareType::water}, std::nullopt, 0u, "单次水量需在 1—2000 毫升之间"},
      {"too much water", {CareType::water}, std::nullopt, 2001u, "单次水量需在 1—2000 毫升之间"},
      {"missing record", {CareType::eyes}, "evt_gone", std::nullopt, "找不到要确认的记录"},
  };
  for (const Case& c : cases) {
    StoreData doc = doc_with_meters();
    const StoreData start = doc;
    CareConfirmRequest req;
    req.existingEventId = c.existing;
    req.amountMl = c.ml;
    auto out =
        apply_care_confirmation(doc, c.types, "manual", kNow, req, "evt_x", std::nullopt, std::nullopt, std::nullopt);
    ASSERT_FALSE(out) << c.what;
    EXPECT_EQ(out.error(), c.error) << c.what;
    EXPECT_TRUE(doc == start) << c.what;
  }
}

TEST(CareConfirmation, LiveOnlyWithinFiveMinutesAndNeverForABackfill) {
  struct Case {
    int64_t start;
    bool backfill;
    bool live;
  };
  const Case cases[] = {{kNow, false, true},
                        {kNow - kLiveCareMs, false, true},
                        {kNow - kLiveCareMs - 1, false, false},
                        {kNow, true, false}};
  for (const Case& c : cases) {
    StoreData doc = doc_with_meters();
    CareConfirmRequest req;
    req.startTime = c.start;
    req.backfill = c.backfill;
    auto out = apply_care_confirmation(doc, {CareType::eyes}, "manual", kNow, req, "evt_l", std::nullopt, std::nullopt,
                                       std::nullopt);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->live, c.live) << c.start << " " << c.backfill;
  }
}

}  // namespace
}  // namespace tide
