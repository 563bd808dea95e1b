// The receipt window's commands through the dispatcher, as the page calls
// them, on a real host over a temporary data folder.
#include <gtest/gtest.h>

#include "commands/dispatcher.h"
#include "core/doc_builders.h"
#include "core/tz_guard.h"
#include "host/task_pool.h"
#include "host/test_host.h"

namespace tide {
namespace {

using nlohmann::json;

constexpr int64_t kThursdayNoon = 1'764'849'600'000;  // 2025-12-04 12:00 UTC

StoreData seeded_doc() {
  StoreData d = default_store_data(kThursdayNoon);
  d.onboardingDone = true;
  d.events.push_back(testing::care_event("evt_1", {CareType::water}, kThursdayNoon - 3'600'000, 250));
  Trip trip;
  trip.id = "trip_1";
  trip.status = "settled";
  trip.receipt = Receipt{};
  d.travel.trips.push_back(trip);
  return d;
}

class ReceiptCommands : public ::testing::Test {
 protected:
  json call(const std::string& name, json args = json::object()) {
    CommandEnv env;
    env.host = t.host;
    env.app = &t.shell;
    Dispatcher d(env, pool);
    CommandReply got{false, "\"no reply\""};
    EXPECT_TRUE(d.invoke(Call{name, std::move(args), false, {}}, [&](CommandReply r) { got = r; }));
    pool.drain();
    ok = got.ok;
    return json::parse(got.json);
  }
  int ops(std::string_view op) {
    int n = 0;
    for (const auto& o : t.shell.ops())
      if (o["op"] == op) ++n;
    return n;
  }
  std::optional<int64_t> torn_at() {
    auto doc = t.host->lock_store();
    return doc->travel.trips[0].receipt->tornAt;
  }
  void show_trip_receipt() {
    auto lock = t.host->lock_runtime();
    t.host->rt().receiptTripId = "trip_1";
    t.host->rt().receiptShowing = true;
  }

  testing::TzGuard tz{"UTC"};
  test::TestHost t{kThursdayNoon, seeded_doc()};
  TaskPool pool{1};
  bool ok = false;
};

TEST_F(ReceiptCommands, PrintsReplyWithTheSnapshot) {
  json offwork = call("receipt_print_offwork");
  ASSERT_TRUE(ok) << offwork.dump();
  EXPECT_TRUE(offwork["receipt"]["active"].get<bool>());
  EXPECT_EQ(offwork["receipt"]["daily"]["date"], "2025-12-04");

  for (json args : {json::object(), json{{"weekStart", nullptr}}, json{{"weekStart", "2025-12-03"}}}) {
    json weekly = call("receipt_print_weekly", args);
    ASSERT_TRUE(ok) << weekly.dump();
    EXPECT_TRUE(weekly["receipt"]["daily"].is_null());
    EXPECT_EQ(weekly["receipt"]["weekly"]["weekStart"],
              args.contains("weekStart") && args["weekStart"].is_string() ? "2025-12-03" : "2025-12-01");
  }
  json bad = call("receipt_print_weekly", {{"weekStart", 3}});
  EXPECT_FALSE(ok);
  EXPECT_TRUE(bad.is_string());
}

TEST_F(ReceiptCommands, DismissTwiceAndTearOnlyALoneTripReceipt) {
  ASSERT_TRUE(call("receipt_print_offwork").is_object());
  show_trip_receipt();  // a trip receipt noted beside the daily one
  json first = call("receipt_dismiss", {{"torn", true}});
  ASSERT_TRUE(ok) << first.dump();
  EXPECT_FALSE(first["receipt"]["active"].get<bool>());
  EXPECT_TRUE(first["receipt"]["daily"].is_null());
  EXPECT_FALSE(torn_at());

  json second = call("receipt_dismiss", {{"torn", true}});
  ASSERT_TRUE(ok) << second.dump();
  EXPECT_GT(second["version"].get<int64_t>(), first["version"].get<int64_t>());
  EXPECT_EQ(ops("hide_window"), 2);

  show_trip_receipt();
  ASSERT_TRUE(call("receipt_dismiss", {{"torn", false}}).is_object());
  EXPECT_FALSE(torn_at());
  show_trip_receipt();
  ASSERT_TRUE(call("receipt_dismiss", {{"torn", true}}).is_object());
  EXPECT_EQ(torn_at(), std::optional<int64_t>(kThursdayNoon));

  EXPECT_EQ(call("receipt_dismiss"), json("command receipt_dismiss missing required key torn"));
  EXPECT_FALSE(ok);
}

TEST_F(ReceiptCommands, FocusAndPreviewNotification) {
  EXPECT_EQ(call("receipt_focus"), json(nullptr));  // no window yet: nothing to front
  EXPECT_EQ(ops("order_front"), 0);
  ASSERT_TRUE(call("receipt_print_offwork").is_object());
  EXPECT_EQ(call("receipt_focus"), json(nullptr));
  EXPECT_EQ(ops("order_front"), 1);

  EXPECT_EQ(call("preview_notification"), json(nullptr));
  ASSERT_TRUE(ok);
  bool seen = false;
  for (const auto& o : t.shell.ops())
    if (o["op"] == "notification") {
      seen = true;
      EXPECT_EQ(o["title"], "TideMark");
      EXPECT_EQ(o["body"], "这是一条预览通知，不会产生关怀记录。");
    }
  EXPECT_TRUE(seen);
  auto doc = t.host->lock_store();
  EXPECT_EQ(doc->events.size(), 1u);  // no care record from a preview
}

}  // namespace
}  // namespace tide
