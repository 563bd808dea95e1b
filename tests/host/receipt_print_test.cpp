// Printing and dismissing receipts on a real host over a temporary data
// folder, with the fake clock and shell.
#include "host/receipts/receipt_print.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "core/doc_builders.h"
#include "core/receipts.h"
#include "core/schedule.h"
#include "core/tz_guard.h"
#include "host/test_host.h"
#include "commands/tray_actions.h"

namespace tide {
namespace {

using nlohmann::json;

constexpr int64_t kMonday = 1'764'547'200'000;                                // 2025-12-01 00:00 UTC
constexpr int64_t kThursdayNoon = kMonday + 3 * kMsPerDay + 12 * kMsPerHour;  // 2025-12-04 12:00

StoreData doc_with_care(int64_t now, std::vector<int64_t> careTimes) {
  StoreData d = default_store_data(now);
  d.onboardingDone = true;
  int n = 0;
  for (int64_t at : careTimes)
    d.events.push_back(testing::care_event("evt_" + std::to_string(++n), {CareType::water}, at, 250));
  return d;
}

Trip trip_with_receipt(std::string id) {
  Trip trip;
  trip.id = std::move(id);
  trip.status = "settled";
  trip.receipt = Receipt{};
  trip.receipt->no = 1;
  return trip;
}

struct Shown {
  std::optional<DailyReceipt> daily;
  std::optional<WeeklyReceipt> weekly;
  std::optional<std::string> tripId;
  bool showing = false;
  bool queued = false;
};

Shown shown(test::TestHost& t) {
  auto lock = t.host->lock_runtime();
  const auto& rt = t.host->rt();
  return {rt.receipt, rt.weeklyReceipt, rt.receiptTripId, rt.receiptShowing, rt.receiptQueued};
}

int count_ops(test::TestHost& t, std::string_view op) {
  int n = 0;
  for (const auto& o : t.shell.ops())
    if (o["op"] == op) ++n;
  return n;
}

class ReceiptPrint : public ::testing::Test {
 protected:
  testing::TzGuard tz{"UTC"};
};

TEST_F(ReceiptPrint, OffworkTwiceGivesTheSameLinesAndHidesYesterdayTomorrow) {
  test::TestHost t(kThursdayNoon, doc_with_care(kThursdayNoon, {kThursdayNoon - kMsPerHour}));
  auto first = print_offwork_receipt(*t.host);
  ASSERT_TRUE(first) << first.error();
  const auto a = shown(t);
  t.clock->advance(60'000);
  ASSERT_TRUE(print_offwork_receipt(*t.host));
  const auto b = shown(t);

  ASSERT_TRUE(a.daily && b.daily);
  EXPECT_EQ(a.daily->date, "2025-12-04");
  EXPECT_EQ(a.daily->careCount, 1u);
  EXPECT_FALSE(a.daily->lines.empty());
  EXPECT_EQ(a.daily->lines, b.daily->lines);
  EXPECT_TRUE(b.showing);
  EXPECT_FALSE(b.queued);
  EXPECT_EQ(count_ops(t, "place_receipt_window"), 2);
  // The host's frame on the fake's display (work area 0, 25, 1440 x 875): inside it.
  for (const auto& op : t.shell.ops()) {
    if (op["op"] == "place_receipt_window") {
      EXPECT_EQ(op["frame"].dump(), R"({"x":520,"y":25,"width":400,"height":875})");
    }
  }
  EXPECT_TRUE(json::parse(first->json)["receipt"]["active"].get<bool>());

  // Saved, and the next day offers no yesterday receipt for a printed day.
  auto saved = json::parse(test::read_all(t.data_file()));
  EXPECT_EQ(saved["offworkPrintedOn"], "2025-12-04");
  auto doc = t.host->lock_store();
  EXPECT_FALSE(compose_yesterday_receipt(*doc, kThursdayNoon + kMsPerDay));
}

TEST_F(ReceiptPrint, WeeklyWeekChoice) {
  // Care on Wednesday 2025-12-03 and the Monday of the week.
  const int64_t wednesday = kMonday + 2 * kMsPerDay + 10 * kMsPerHour;
  struct Case {
    std::optional<std::string> weekStart;
    std::string printedStart;
    std::string printedEnd;
    bool empty;
  };
  const Case cases[] = {
      {std::nullopt, "2025-12-01", "2025-12-07", false},
      {"", "2025-12-01", "2025-12-07", false},
      {"   ", "2025-12-01", "2025-12-07", false},
      {"2025-12-03", "2025-12-03", "2025-12-09", false},
      {"not a date", "not a date", "2025-12-04", true},
      {"2025-11-17", "2025-11-17", "2025-12-04", true},  // a week with nothing in it
  };
  for (const auto& c : cases) {
    test::TestHost t(kThursdayNoon, doc_with_care(kThursdayNoon, {kMonday + 9 * kMsPerHour, wednesday}));
    auto out = print_weekly_receipt(*t.host, c.weekStart);
    const auto s = shown(t);
    const std::string label = c.weekStart.value_or("<none>");
    ASSERT_TRUE(s.weekly) << label;
    EXPECT_EQ(s.weekly->weekStart, c.printedStart) << label;
    EXPECT_EQ(s.weekly->weekEnd, c.printedEnd) << label;
    EXPECT_FALSE(s.daily);
    EXPECT_TRUE(s.showing);
    if (c.empty) {
      EXPECT_EQ(s.weekly->careCount, 0u) << label;
      EXPECT_EQ(s.weekly->generatedAt, kThursdayNoon);
      EXPECT_EQ(s.weekly->lines, (std::vector<std::string>{"这一周还没有留下关怀记录，先好好过个周末吧。",
                                                           "下周从一杯温水开始，慢慢来就好。"}))
          << label;
    } else {
      EXPECT_EQ(s.weekly->careCount, c.weekStart == "2025-12-03" ? 1u : 2u) << label;
    }
    EXPECT_EQ(json::parse(out.json)["receipt"]["weekly"]["weekStart"], c.printedStart);
    EXPECT_EQ(json::parse(test::read_all(t.data_file()))["weeklySummaryShownWeek"], c.printedStart) << label;
  }
}

TEST_F(ReceiptPrint, APrintReplacesATripReceiptSoATearTearsNothing) {
  StoreData d = doc_with_care(kThursdayNoon, {kThursdayNoon - kMsPerHour});
  d.travel.trips.push_back(trip_with_receipt("trip_1"));
  test::TestHost t(kThursdayNoon, d);
  {
    auto lock = t.host->lock_runtime();
    t.host->rt().receiptTripId = "trip_1";
    t.host->rt().receiptShowing = true;
    t.host->rt().receiptQueued = true;
  }
  for (bool weekly : {false, true}) {
    if (weekly)
      (void)print_weekly_receipt(*t.host, std::nullopt);
    else
      ASSERT_TRUE(print_offwork_receipt(*t.host));
    const auto s = shown(t);
    EXPECT_FALSE(s.tripId);
    EXPECT_FALSE(s.queued);
    EXPECT_EQ(s.daily.has_value(), !weekly);
    EXPECT_EQ(s.weekly.has_value(), weekly);
    {
      auto lock = t.host->lock_runtime();
      t.host->rt().receiptTripId = "trip_1";  // a trip receipt shown earlier
    }
  }
  ASSERT_TRUE(dismiss_receipt(*t.host, true));
  auto doc = t.host->lock_store();
  EXPECT_FALSE(doc->travel.trips[0].receipt->tornAt);
}

TEST_F(ReceiptPrint, AFailedSaveStillPrintsAndTheNextSaveWritesIt) {
  StoreData d = doc_with_care(kThursdayNoon, {kThursdayNoon - kMsPerHour});
  d.offworkPrintedOn = "2025-12-01";
  test::TestHost t(kThursdayNoon, d);
  std::filesystem::create_directory(t.dir.path() / "tide-well.tmp");
  t.shell.clear_ops();

  ASSERT_TRUE(print_offwork_receipt(*t.host));
  EXPECT_TRUE(shown(t).daily);
  (void)print_weekly_receipt(*t.host, std::nullopt);
  EXPECT_TRUE(shown(t).weekly);
  EXPECT_EQ(json::parse(test::read_all(t.data_file()))["offworkPrintedOn"], "2025-12-01");
  EXPECT_TRUE(t.host->store().dirty());

  std::filesystem::remove(t.dir.path() / "tide-well.tmp");
  ASSERT_TRUE(t.host->store().flush());
  const auto saved = json::parse(test::read_all(t.data_file()));
  EXPECT_EQ(saved["weeklySummaryShownWeek"], "2025-12-01");
  EXPECT_NE(saved["offworkPrintedOn"], "2025-12-01");
}

TEST_F(ReceiptPrint, DismissTearsATripReceiptShownAlone) {
  StoreData d = doc_with_care(kThursdayNoon, {});
  d.travel.trips.push_back(trip_with_receipt("trip_0"));
  d.travel.trips.push_back(trip_with_receipt("trip_1"));
  test::TestHost t(kThursdayNoon, d);
  ASSERT_TRUE(t.shell.place_receipt_window(100, Rect{}));  // the window exists
  {
    auto lock = t.host->lock_runtime();
    auto& rt = t.host->rt();
    rt.receiptTripId = "trip_1";
    rt.receiptShowing = true;
    rt.previousAppPid = 77;
    rt.promptGraceUntil = 0;
    rt.proactiveNotBefore = kThursdayNoon + 3 * kMsPerDay;  // only ever raised
  }
  auto r = dismiss_receipt(*t.host, true);
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(json::parse(r->json)["receipt"]["active"].get<bool>());
  {
    auto doc = t.host->lock_store();
    EXPECT_FALSE(doc->travel.trips[0].receipt->tornAt);
    EXPECT_EQ(doc->travel.trips[1].receipt->tornAt, std::optional<int64_t>(kThursdayNoon));
  }
  EXPECT_EQ(json::parse(test::read_all(t.data_file()))["travel"]["trips"][1]["receipt"]["tornAt"], kThursdayNoon);
  {
    auto lock = t.host->lock_runtime();
    const auto& rt = t.host->rt();
    EXPECT_FALSE(rt.receiptShowing);
    EXPECT_FALSE(rt.receiptTripId);
    EXPECT_FALSE(rt.previousAppPid);
    EXPECT_EQ(rt.promptGraceUntil, kThursdayNoon + 300'000);
    EXPECT_EQ(rt.proactiveNotBefore, kThursdayNoon + 3 * kMsPerDay);
  }
  EXPECT_EQ(count_ops(t, "hide_window"), 1);
  EXPECT_EQ(count_ops(t, "refocus_previous_app"), 1);
  EXPECT_FALSE(t.shell.window("receipt")->visible);
}

// A receipt on screen follows the displays: a screen that shrinks (a monitor unplugged,
// a resolution change) or a taller bottom panel puts the strip again inside the new work
// area at its own width, once per change; a dismissed receipt is left alone.
TEST_F(ReceiptPrint, AShownReceiptFollowsTheWorkArea) {
  test::TestHost t(kThursdayNoon, doc_with_care(kThursdayNoon, {kThursdayNoon - kMsPerHour}));
  auto frames = [&t] {
    std::vector<std::string> out;
    for (const auto& op : t.shell.ops())
      if (op["op"] == "place_receipt_window") out.push_back(op["frame"].dump());
    return out;
  };
  auto screen = [&t](Rect frame, Rect work) {
    MonitorInfo m;
    m.name = "eDP-1";
    m.frame = frame;
    m.workArea = work;
    t.shell.set_monitors({m}, std::string("eDP-1"));
    (void)emit_snapshot(*t.host, {}, false);
  };
  screen({0, 0, 2560, 1440}, {0, 0, 2560, 1440});
  ASSERT_TRUE(print_offwork_receipt(*t.host));
  (void)emit_snapshot(*t.host, {}, false);  // nothing changed: not put again
  screen({0, 0, 1366, 768}, {0, 0, 1366, 768});
  (void)emit_snapshot(*t.host, {}, false);
  screen({0, 0, 1366, 768}, {0, 0, 1366, 728});  // a bottom panel took 40 points
  EXPECT_EQ(frames(), (std::vector<std::string>{R"({"x":1080,"y":0,"width":400,"height":1440})",
                                                R"({"x":483,"y":0,"width":400,"height":768})",
                                                R"({"x":483,"y":0,"width":400,"height":728})"}));
  ASSERT_TRUE(dismiss_receipt(*t.host, false));
  screen({0, 0, 2560, 1440}, {0, 0, 2560, 1440});
  EXPECT_EQ(frames().size(), 3u);
}

TEST_F(ReceiptPrint, TrayItemsPrintTheCurrentDayAndWeek) {
  test::TestHost t(kThursdayNoon, doc_with_care(kThursdayNoon, {kThursdayNoon - kMsPerHour}));
  on_tray_menu_event(*t.host, "offwork");
  ASSERT_TRUE(shown(t).daily);
  EXPECT_EQ(shown(t).daily->date, "2025-12-04");
  on_tray_menu_event(*t.host, "weekly");
  ASSERT_TRUE(shown(t).weekly);
  EXPECT_FALSE(shown(t).daily);
  EXPECT_EQ(shown(t).weekly->weekStart, "2025-12-01");
  EXPECT_EQ(count_ops(t, "place_receipt_window"), 2);
}

}  // namespace
}  // namespace tide
