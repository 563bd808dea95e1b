// The tick on a real host: presence, the timeline, away sessions, the meter
// drain, saving, prompts and notices, with the fake clock, probes and shell.
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "core/care.h"
#include "core/tz_guard.h"
#include "host/tick/tick.h"
#include "store/load.h"
#include "store/meters_file.h"
#include "test_docs.h"
#include "test_host.h"

namespace tide {
namespace {

using nlohmann::json;
using S = ActivityState;

// 2026-03-04 (a Wednesday) 10:00 in Shanghai.
constexpr int64_t kStart = 1'772'589'600'000;

class Tick : public ::testing::Test {
 protected:
  explicit Tick(StoreData doc = test::working_doc(kStart)) : host_(kStart, std::move(doc)) {}

  void tick(int n = 1, int64_t step = 1'000) {
    for (int i = 0; i < n; ++i) {
      host_.clock->advance(step);
      host_tick(*host_.host);
      // The saves this tick asked for, before the next one changes more: a
      // second apart, a save is done long before the next tick.
      (void)host_.host->store().wait_saved();
    }
  }
  void probe(const json& answers) { ASSERT_TRUE(host_.probes.apply(answers)); }
  StoreData doc() { return *host_.host->lock_store(); }
  HostRuntime rt() {
    auto lock = host_.host->lock_runtime();
    return host_.host->rt();
  }
  int64_t now() const { return host_.clock->now_ms(); }
  std::vector<json> shell_ops(std::string_view op) {
    std::vector<json> out;
    for (const auto& o : host_.shell.ops())
      if (o["op"] == op) out.push_back(json::parse(o.dump()));
    return out;
  }

  testing::TzGuard tz_{"Asia/Shanghai"};
  test::TestHost host_;
};

TEST_F(Tick, PresenceMovesThroughActiveIdleAwayAndLockedWithTheDebounce) {
  tick();
  EXPECT_EQ(doc().runtime.activity, S::active);
  probe({{"idleMs", 179'999}});
  tick();
  EXPECT_EQ(doc().runtime.activity, S::active);
  probe({{"idleMs", 180'000}});
  tick(5);  // first seen 4 s ago: not yet adopted
  EXPECT_EQ(doc().runtime.activity, S::active);
  tick();  // held 5 s
  EXPECT_EQ(doc().runtime.activity, S::idle);
  probe({{"idleMs", 300'000}});
  tick(5);
  EXPECT_EQ(doc().runtime.activity, S::idle);
  tick();
  EXPECT_EQ(doc().runtime.activity, S::away);
  probe({{"screenLocked", true}});
  tick();  // at once
  EXPECT_EQ(doc().runtime.activity, S::locked);
  probe({{"idleMs", nullptr}});
  tick();
  EXPECT_EQ(doc().runtime.activity, S::unknown);

  // One segment per adopted change, each closed by the next.
  const auto segs = doc().segments;
  std::vector<S> states;
  for (const auto& s : segs) states.push_back(s.state);
  const std::vector<S> want{S::active, S::idle, S::away, S::locked, S::unknown};
  ASSERT_GE(states.size(), want.size());
  EXPECT_EQ(std::vector<S>(states.end() - 5, states.end()), want);
  for (std::size_t i = 0; i + 1 < segs.size(); ++i) EXPECT_EQ(segs[i].end, segs[i + 1].start);
  EXPECT_FALSE(segs.back().end);
  EXPECT_TRUE(segs.back().id.starts_with("seg_" + std::to_string(now()) + "_"));
}

TEST_F(Tick, MetersDrainOnlyWhileCounting) {
  tick();  // the first tick has no elapsed time
  EXPECT_EQ(doc().care.items.at(CareType::water).elapsedMs, 0);
  tick();
  EXPECT_EQ(doc().care.items.at(CareType::water).elapsedMs, 1'000);
  tick(1, 75'000);  // a slow tick counts at most a minute
  EXPECT_EQ(doc().care.items.at(CareType::water).elapsedMs, 61'000);
  host_.clock->set_now(now() - 5'000);  // a clock that went back drains nothing
  host_tick(*host_.host);
  EXPECT_EQ(doc().care.items.at(CareType::water).elapsedMs, 61'000);

  ASSERT_TRUE(host_.host->lock_store()->settings.privacy.detectionEnabled);
  host_.host->lock_store()->runtime.paused = true;
  tick(3);
  EXPECT_EQ(doc().care.items.at(CareType::water).elapsedMs, 61'000);
  host_.host->lock_store()->runtime.paused = false;
  host_.host->lock_store()->settings.privacy.detectionEnabled = false;
  tick(3);
  EXPECT_EQ(doc().runtime.activity, S::unknown);
  EXPECT_EQ(doc().care.items.at(CareType::water).elapsedMs, 61'000);
}

TEST_F(Tick, TheDataFileIsWrittenOnEveryFifthTickAtMost) {
  tick();
  const auto path = host_.data_file();
  auto text = [&] { return test::read_all(path); };
  const std::string first = text();
  // A change batched for the tick's save, as the tick's own changes to the
  // records are: tick 5 writes it, with the drain so far.
  host_.host->lock_store()->pet.line = "batched";
  host_.host->store().mark_dirty();
  std::vector<std::string> seen{first};
  for (int i = 2; i <= 10; ++i) {
    tick();
    seen.push_back(text());
  }
  EXPECT_EQ(seen[1], first);
  EXPECT_EQ(seen[3], first);
  ASSERT_NE(seen[4], first);
  EXPECT_EQ(json::parse(seen[4])["pet"]["line"], "batched");
  EXPECT_EQ(json::parse(seen[4])["care"]["items"]["water"]["elapsedMs"], 4'000);
  // After that the drain alone waits for its five minutes.
  EXPECT_EQ(seen[9], seen[4]);
}

// Presence, the timeline, the away session and the pet's idle life go to
// the meters' file: the data file, which holds the history, is rewritten
// only when an absence becomes a record.
TEST_F(Tick, TheUserComingAndGoingDoesNotRewriteTheDataFile) {
  tick(5);
  const auto path = host_.data_file();
  const std::string before = test::read_all(path);
  auto expect_started_as_now = [&](const char* what) {
    const StoreData started = load_store_data(path, now()).data;
    const StoreData live = doc();
    EXPECT_EQ(started.runtime.activity, live.runtime.activity) << what;
    EXPECT_EQ(started.runtime.expression, live.runtime.expression) << what;
    EXPECT_EQ(started.segments, live.segments) << what;
    EXPECT_EQ(started.away, live.away) << what;
    EXPECT_EQ(started.pet, live.pet) << what;
    EXPECT_EQ(started.care.items.at(CareType::water).elapsedMs, live.care.items.at(CareType::water).elapsedMs)
        << what;
  };
  struct Step {
    const char* what;
    json probe;
    int ticks;
    int64_t step;
    S state;
    bool awaySession;
  };
  const Step steps[] = {
      {"idle", {{"idleMs", 200'000}}, 6, 1'000, S::idle, false},
      {"away", {{"idleMs", 400'000}}, 6, 1'000, S::away, true},
      {"back at once", {{"idleMs", 0}}, 1, 1'000, S::active, false},
      {"locked", {{"screenLocked", true}}, 1, 1'000, S::locked, true},
      {"still locked", {}, 11, 60'000, S::locked, true},
  };
  for (const auto& s : steps) {
    if (!s.probe.empty()) probe(s.probe);
    tick(s.ticks, s.step);
    ASSERT_EQ(doc().runtime.activity, s.state) << s.what;
    EXPECT_EQ(doc().away.has_value(), s.awaySession) << s.what;
    EXPECT_EQ(test::read_all(path), before) << s.what;
    expect_started_as_now(s.what);
  }
  // Back after eleven minutes: the absence is a record, saved whole.
  probe({{"screenLocked", false}, {"idleMs", 0}});
  tick(5);
  ASSERT_EQ(doc().events.size(), 1u);
  EXPECT_NE(test::read_all(path), before);
  EXPECT_FALSE(std::filesystem::exists(meters_file_for(path)));
  EXPECT_EQ(load_store_data(path, now()).data.events.size(), 1u);
  expect_started_as_now("back");
}

TEST_F(Tick, TheDrainAloneIsWrittenEveryFiveMinutesWhenActivityEndsAndAtQuit) {
  const auto path = host_.data_file();
  // What a start would find: the data file with the meters file that goes with it.
  auto file = [&] { return json::parse(write_pretty(load_store_data(path, now()).data)); };
  auto data_file = [&] { return json::parse(test::read_all(path)); };
  // The document without the drain and the counters that go with it.
  auto without_counters = [](json d) {
    for (auto& [type, item] : d["care"]["items"].items()) item.erase("elapsedMs");
    d["runtime"].erase("lastCountedAt");
    d["context"].erase("slots");
    return d;
  };
  tick(5);
  // Ten minutes of work: a write that differs from the one before only by the
  // counters comes at least five minutes after it.
  json last = file();
  json lastData = data_file();
  int64_t lastAt = now();
  int drainOnlyWrites = 0;
  for (int i = 0; i < 600; ++i) {
    tick();
    // The drain alone never rewrites the data file: it goes to the meters file.
    json curData = data_file();
    if (curData != lastData) {
      EXPECT_NE(without_counters(curData), without_counters(lastData));
    }
    lastData = std::move(curData);
    json cur = file();
    if (cur == last) continue;
    if (without_counters(cur) == without_counters(last)) {
      EXPECT_GE(now() - lastAt, 300'000) << "a drain-only write after " << (now() - lastAt) << " ms";
      ++drainOnlyWrites;
    }
    last = std::move(cur);
    lastAt = now();
  }
  EXPECT_GE(drainOnlyWrites, 1);

  // Locking the screen ends the activity: the drain so far is written with it.
  probe({{"screenLocked", true}});
  tick(5);
  EXPECT_EQ(doc().runtime.activity, S::locked);
  EXPECT_EQ(file()["care"]["items"]["water"]["elapsedMs"], doc().care.items.at(CareType::water).elapsedMs);

  // At quit the waiting drain is marked and saved.
  probe({{"screenLocked", false}});
  tick(8);
  ASSERT_NE(file()["care"]["items"]["water"]["elapsedMs"], doc().care.items.at(CareType::water).elapsedMs);
  mark_pending_counters(*host_.host);
  ASSERT_TRUE(host_.host->store().flush());
  EXPECT_EQ(file()["care"]["items"]["water"]["elapsedMs"], doc().care.items.at(CareType::water).elapsedMs);
}

TEST_F(Tick, ASleepGapWritesASleepingSegmentAndHoldsPrompts) {
  tick(3);
  probe({{"idleMs", 600'000}});
  tick(1, 120'000);
  const auto d = doc();
  const auto gap = std::find_if(d.segments.begin(), d.segments.end(),
                                [](const ActivitySegment& s) { return s.id.starts_with("seg_gap_"); });
  ASSERT_NE(gap, d.segments.end());
  EXPECT_EQ(gap->state, S::sleeping);
  EXPECT_EQ(d.runtime.activity, S::sleeping);
  EXPECT_GE(rt().promptGraceUntil, now() + 120'000);
  probe({{"idleMs", 10'000}});
  tick();
  EXPECT_EQ(doc().runtime.activity, S::sleeping);  // asleep until input
  probe({{"idleMs", 4'000}});
  tick();
  EXPECT_EQ(doc().runtime.activity, S::active);
}

TEST_F(Tick, AwaySessionsFollowPresence) {
  tick();
  probe({{"screenLocked", true}});
  tick();
  auto d = doc();
  ASSERT_TRUE(d.away);
  EXPECT_TRUE(d.away->id.starts_with("away_" + std::to_string(now()) + "_"));
  EXPECT_FALSE(d.away->end);

  // Back within three minutes: no trace.
  probe({{"screenLocked", false}});
  tick(1, 60'000);
  EXPECT_FALSE(doc().away);
  EXPECT_TRUE(doc().events.empty());

  // Back after ten minutes on the same day: an inferred record, asked about.
  probe({{"screenLocked", true}});
  tick();
  const int64_t start = doc().away->start;
  for (int i = 0; i < 11; ++i) tick(1, 60'000);  // a minute apart: no sleep gap
  probe({{"screenLocked", false}});
  tick();
  d = doc();
  ASSERT_EQ(d.events.size(), 1u);
  const CareEvent& e = d.events[0];
  EXPECT_TRUE(e.id.starts_with("evt_" + std::to_string(now()) + "_"));
  EXPECT_TRUE(e.types.empty());
  EXPECT_EQ(e.source, EventSource::systemInferred);
  EXPECT_FALSE(e.confirmedByUser);
  EXPECT_EQ(e.activityKind, "away");
  EXPECT_EQ(e.startTime, start);
  EXPECT_EQ(e.durationMs, now() - start);
  EXPECT_EQ(e.sessionId, d.away->id);
  ASSERT_TRUE(d.away);
  EXPECT_EQ(d.away->end, now());
  EXPECT_EQ(d.away->inferredEventId, e.id);
  EXPECT_TRUE(d.away->asked);
  EXPECT_GE(rt().promptGraceUntil, now() + 600'000);
  EXPECT_GE(rt().proactiveNotBefore, now() + 300'000);
}

TEST_F(Tick, ALaterAbsenceStartsItsOwnSession) {
  tick();
  auto away_for = [&](int minutes) {
    probe({{"screenLocked", true}});
    tick();
    for (int i = 0; i < minutes; ++i) tick(1, 60'000);
    probe({{"screenLocked", false}});
    tick();
  };
  away_for(11);
  const auto first = doc();
  ASSERT_EQ(first.events.size(), 1u);
  // The user answers nothing; the session is dropped so a new one can start.
  host_.host->lock_store()->away.reset();
  tick();
  away_for(11);
  const auto second = doc();
  ASSERT_EQ(second.events.size(), 2u);
  EXPECT_NE(second.events[1].sessionId, second.events[0].sessionId);
  EXPECT_GT(second.events[1].startTime, second.events[0].endTime);
}

TEST_F(Tick, BackAfterFourHoursIsRecordedButNotAskedAbout) {
  tick();
  probe({{"screenLocked", true}});
  tick();
  for (int i = 0; i < 240; ++i) tick(1, 60'000);
  probe({{"screenLocked", false}});
  tick();
  const auto d = doc();
  ASSERT_EQ(d.events.size(), 1u);
  ASSERT_TRUE(d.away);
  EXPECT_FALSE(d.away->asked);
}

TEST_F(Tick, TheTimelineKeepsItsNewest600Segments) {
  {
    auto d = host_.host->lock_store();
    for (int i = 0; i < 600; ++i)
      d->segments.push_back(
          {"seg_old_" + std::to_string(i), kStart - 1'000'000 + i, kStart - 1'000'000 + i + 1, S::active});
  }
  tick();  // unknown -> active writes one segment
  auto d = doc();
  ASSERT_EQ(d.segments.size(), 600u);
  EXPECT_EQ(d.segments.front().id, "seg_old_1");
  EXPECT_EQ(d.segments.back().state, S::active);
}

TEST_F(Tick, MeetingExpiryClearsTheMeetingWithAShortGrace) {
  {
    auto d = host_.host->lock_store();
    d->runtime.meeting = true;
    d->runtime.meetingUntil = kStart + 500;
  }
  tick();
  const auto d = doc();
  EXPECT_FALSE(d.runtime.meeting);
  EXPECT_FALSE(d.runtime.meetingUntil);
  EXPECT_GE(rt().promptGraceUntil, now() + 60'000);
}

// Meters that start low: water 85 % through its hour, eyes 90 % through its half hour.
StoreData low_meters_doc() {
  StoreData d = test::working_doc(kStart);
  d.care.items[CareType::water].elapsedMs = 51 * 60'000;
  d.care.items[CareType::eyes].elapsedMs = 27 * 60'000;
  return d;
}

class CatchUp : public Tick {
 protected:
  CatchUp() : Tick(low_meters_doc()) {}
};

TEST_F(CatchUp, OnePromptForLowMetersAfterTheStartGrace) {
  tick(179);
  EXPECT_FALSE(rt().prompt);
  tick(2);
  auto r = rt();
  ASSERT_TRUE(r.prompt);
  EXPECT_EQ(r.prompt->kinds, std::vector<std::string>{"catch_up"});
  EXPECT_EQ(r.prompt->types, (std::vector<CareType>{CareType::water, CareType::eyes}));
  EXPECT_EQ(r.prompt->id, "prompt_" + std::to_string(r.prompt->at));
  EXPECT_TRUE(r.catchUpDone);
  const auto d = doc();
  EXPECT_TRUE(d.care.items.at(CareType::water).lowNotified);
  EXPECT_EQ(d.runtime.lastProactiveAt, r.prompt->at);
  EXPECT_EQ(d.rhythm.lastNotifyAt, r.prompt->at);
  // The cloud can show it, so no system notification.
  EXPECT_TRUE(shell_ops("notification").empty());
}

TEST_F(CatchUp, WithTheCloudOffThePromptBecomesASystemNotification) {
  host_.host->lock_store()->settings.notify.inApp = false;
  tick(181);
  ASSERT_TRUE(rt().prompt);
  const auto notes = shell_ops("notification");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0]["title"], "TideMark");
  EXPECT_EQ(notes[0]["body"], "喝水、远眺 · 来补充一点吧");
}

TEST_F(CatchUp, AnsweredPromptsExpire) {
  tick(181);
  ASSERT_TRUE(rt().prompt);
  const int64_t at = rt().prompt->at;
  {
    auto d = host_.host->lock_store();
    CareEvent e;
    e.id = "evt_x";
    e.types = {CareType::water, CareType::eyes};
    e.confirmedByUser = true;
    e.startTime = at;
    e.endTime = at;
    d->events.push_back(e);
  }
  tick();
  EXPECT_FALSE(rt().prompt);
}

// Only movement on, with a long interval, so nothing but the streak speaks.
StoreData streak_doc() {
  StoreData d = test::working_doc(kStart);
  d.care.items[CareType::water].enabled = false;
  d.care.items[CareType::eyes].enabled = false;
  d.care.items[CareType::movement].intervalMin = 240;
  d.settings.care[CareType::water].enabled = false;
  d.settings.care[CareType::eyes].enabled = false;
  d.settings.care[CareType::movement].intervalMin = 240;
  return d;
}

class Streak : public Tick {
 protected:
  Streak() : Tick(streak_doc()) {}
};

TEST_F(Streak, TheFirstStreakNoticeComesAt75MinutesWithACareTypeOn) {
  tick();
  const int64_t runStart = doc().segments.back().start;
  for (int i = 0; i < 74; ++i) tick(1, 60'000);
  EXPECT_FALSE(rt().prompt) << "no notice before 75 minutes";
  tick(1, 60'000);
  const auto r = rt();
  ASSERT_TRUE(r.prompt);
  EXPECT_EQ(r.prompt->message, "75 分钟没有离开座位了，起身走两步吧。");
  EXPECT_EQ(r.prompt->recommended, CareType::movement);
  EXPECT_EQ(r.prompt->timingCue, "rhythm");
  EXPECT_TRUE(r.prompt->types.empty());
  const std::string key3 = "streak_" + std::to_string(runStart) + "_3";
  EXPECT_EQ(r.prompt->kinds, (std::vector<std::string>{"rhythm", key3}));
  EXPECT_EQ(r.prompt->id, "prompt_rhythm_" + std::to_string(now()));
  const auto fired = doc().rhythm.fired;
  for (int level = 1; level <= 3; ++level)
    EXPECT_NE(std::find(fired.begin(), fired.end(), "streak_" + std::to_string(runStart) + "_" + std::to_string(level)),
              fired.end());
}

TEST_F(Tick, TheExpressionShowsFullForASecondAfterAFilledMeter) {
  tick();
  {
    auto lock = host_.host->lock_runtime();
    CareCharge c;
    c.at = now() + 1'000;
    c.from = 80;
    c.to = 100;
    host_.host->rt().charge = c;
  }
  tick();
  EXPECT_EQ(doc().runtime.expression, "full");
  tick();
  EXPECT_EQ(doc().runtime.expression, "full");
  tick();
  EXPECT_EQ(doc().runtime.expression, "calm");
}

TEST_F(Tick, AMeetingWindowHoldsPromptsAndADisplayChangeRefreshesTheScreens) {
  probe({{"meetingWindow", true}});
  tick(4);
  EXPECT_TRUE(doc().runtime.autoMeeting);
  EXPECT_EQ(shell_ops("refresh_screens").size(), 1u);
  probe({{"meetingWindow", false}});
  tick(4);
  EXPECT_FALSE(doc().runtime.autoMeeting);
  EXPECT_GE(rt().promptGraceUntil, now() + 60'000);
  EXPECT_EQ(shell_ops("refresh_screens").size(), 1u) << "same displays, no refresh";
}

// Friday 2026-03-06, 17:59:50 in Shanghai, with a cup of water at noon.
constexpr int64_t kFridayEvening = kStart + 2 * 86'400'000 + 8 * 3'600'000 - 10'000;

StoreData friday_doc() {
  StoreData d = test::working_doc(kFridayEvening);
  d.settings.work.mode = WorkMode::schedule;  // work ends at 18:00
  CareEvent e;
  e.id = "evt_noon";
  e.types = {CareType::water};
  e.confirmedByUser = true;
  e.startTime = e.endTime = e.createdAt = kFridayEvening - 6 * 3'600'000;
  d.events.push_back(e);
  return d;
}

class FridayEvening : public ::testing::Test {
 protected:
  testing::TzGuard tz_{"Asia/Shanghai"};
  test::TestHost host_{kFridayEvening, friday_doc()};
};

TEST_F(FridayEvening, TheWeeklyReceiptComesByItselfAtTheEndOfTheWorkDay) {
  auto placed = [&] {
    std::size_t n = 0;
    for (const auto& o : host_.shell.ops()) n += o["op"] == "place_receipt_window";
    return n;
  };
  for (int i = 0; i < 9; ++i) {
    host_.clock->advance(1'000);
    host_tick(*host_.host);
  }
  EXPECT_EQ(placed(), 0u) << "17:59:59";
  host_.clock->advance(1'000);
  host_tick(*host_.host);
  EXPECT_EQ(placed(), 1u) << "18:00:00";
  {
    auto lock = host_.host->lock_runtime();
    EXPECT_TRUE(host_.host->rt().weeklyReceipt);
    EXPECT_TRUE(host_.host->rt().receiptShowing);
  }
  // Saved at once, so a restart does not offer the week again.
  const auto file = nlohmann::json::parse(test::read_all(host_.data_file()));
  EXPECT_EQ(file["weeklySummaryShownWeek"], "2026-03-02");
  for (int i = 0; i < 5; ++i) {
    host_.clock->advance(1'000);
    host_tick(*host_.host);
  }
  EXPECT_EQ(placed(), 1u);
}

}  // namespace
}  // namespace tide
