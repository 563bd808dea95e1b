// The week's receipt after a first start, through a harness session: the host decides on
// its own whether to print it, so only a whole session shows what the user meets.
#include <gtest/gtest.h>

#include <sstream>

#include <nlohmann/json.hpp>

#include "harness/run_harness.h"
#include "temp_dir.h"

namespace tide {
namespace {

using nlohmann::json;
using testing::run_harness;
using testing::TempDir;

constexpr int64_t kDayMs = 86'400'000;
// Monday 2026-12-14 10:00 UTC (the suite runs with TZ=UTC).
constexpr int64_t kMonday10 = 1'797'242'400'000;

struct Seen {
  int placed = 0;         // place_receipt_window calls
  json weekly = nullptr;  // the receipt block's week receipt at the end
};

// Onboarding at `onboardAt`, a cup of water then, a cup at `waterAgainAt` (0: none), and
// a minute of ticks at `lookAt`.
Seen session(int64_t onboardAt, int64_t waterAgainAt, int64_t lookAt) {
  TempDir dir;
  std::ostringstream in;
  const auto water = R"({"cmd":"confirm_care","args":{"types":["water"],"amountMl":250}})";
  in << json{{"now", onboardAt}}.dump() << "\n"
     << R"({"cmd":"complete_onboarding","args":{}})"
     << "\n"
     << water << "\n"
     << R"({"tick":30})"
     << "\n";
  if (waterAgainAt) in << json{{"now", waterAgainAt}}.dump() << "\n" << water << "\n";
  in << json{{"now", lookAt}}.dump() << "\n"
     << R"({"tick":60})"
     << "\n"
     << R"({"cmd":"get_snapshot","args":{}})"
     << "\n";
  auto run = run_harness({"run", dir.path().string(), "--shell"}, in.str());
  EXPECT_EQ(run.exit, 0) << run.out;
  Seen seen;
  std::istringstream lines(run.out);
  std::string line;
  json last;
  while (std::getline(lines, line)) {
    json j = json::parse(line);
    if (j.contains("shell") && j["shell"]["op"] == "place_receipt_window") ++seen.placed;
    if (j.contains("reply")) last = j["reply"];
  }
  if (last.is_object()) seen.weekly = last["receipt"]["weekly"];
  return seen;
}

TEST(HarnessFirstWeek, OnboardingOnASaturdayPrintsNoWeekReceiptThatDay) {
  const int64_t saturday10 = kMonday10 + 5 * kDayMs;
  const Seen seen = session(saturday10, 0, saturday10 + 3'600'000);
  EXPECT_EQ(seen.placed, 0);
  EXPECT_TRUE(seen.weekly.is_null()) << seen.weekly.dump();
}

TEST(HarnessFirstWeek, OnboardingOnASundayLeavesTheNextWeekItsReceipt) {
  const int64_t sunday10 = kMonday10 + 6 * kDayMs;
  // The next week: used on Tuesday, its Saturday offers the receipt.
  const Seen seen = session(sunday10, sunday10 + 2 * kDayMs, sunday10 + 6 * kDayMs);
  EXPECT_EQ(seen.placed, 1);
  ASSERT_TRUE(seen.weekly.is_object());
  EXPECT_EQ(seen.weekly["weekStart"], "2026-12-21");
}

TEST(HarnessFirstWeek, OnboardingEarlyInTheWeekKeepsThatWeeksReceipt) {
  const Seen seen = session(kMonday10, 0, kMonday10 + 5 * kDayMs);
  EXPECT_EQ(seen.placed, 1);
  ASSERT_TRUE(seen.weekly.is_object());
  EXPECT_EQ(seen.weekly["weekStart"], "2026-12-14");
}

}  // namespace
}  // namespace tide
