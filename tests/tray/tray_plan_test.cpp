#include "tray/tray_plan.h"

#include <gtest/gtest.h>

#include <functional>

namespace tide {
namespace {

using nlohmann::json;

TrayView view_with(std::string mode = "normal") {
  TrayView v;
  v.mode = std::move(mode);
  v.activity = "read";
  return v;
}

TEST(TrayText, ElapsedShortForm) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "1m"},       {119999, "1m"},  {120000, "2m"},  {2730000, "45m"}, {3599999, "59m"},
      {3600000, "1h"}, {7140000, "1h"}, {7200000, "2h"}, {-5, "1m"},
  };
  for (const auto& [ms, text] : cases) EXPECT_EQ(format_elapsed_short(ms), text) << ms;
}

TEST(TrayText, TitleFollowsTheFirstRuleThatApplies) {
  const TrayCareItem waterDue{true, 45, 2730000};
  struct Case {
    const char* name;
    TrayView v;
    std::optional<std::string> want;
  };
  std::vector<Case> cases;
  auto add = [&](const char* name, auto edit, std::optional<std::string> want) {
    TrayView v = view_with();
    edit(v);
    cases.push_back({name, v, want});
  };
  add(
      "idle reading", [](TrayView&) {}, "🦦 看书");
  add(
      "activities", [](TrayView& v) { v.activity = "nap"; }, "🦦 打盹");
  add(
      "gaze", [](TrayView& v) { v.activity = "gaze"; }, "🦦 远眺");
  add(
      "idle", [](TrayView& v) { v.activity = "idle"; }, "🦦 发呆");
  add(
      "other activity", [](TrayView& v) { v.activity = "swim"; }, "🦦 在草地");
  add(
      "feedback wins",
      [](TrayView& v) {
        v.feedback = "💧 记下啦";
        v.paused = true;
      },
      "💧 记下啦");
  add(
      "blank feedback is ignored", [](TrayView& v) { v.feedback = " \u3000 "; }, "🦦 看书");
  add(
      "feedback without status",
      [](TrayView& v) {
        v.feedback = "🔕 勿扰 1h";
        v.showStatus = false;
      },
      "🔕 勿扰 1h");
  add(
      "status off", [](TrayView& v) { v.showStatus = false; }, std::nullopt);
  add(
      "paused flag beats mode",
      [](TrayView& v) {
        v.paused = true;
        v.mode = "meeting";
      },
      "🦦 歇着");
  add(
      "paused mode", [](TrayView& v) { v.mode = "paused"; }, "🦦 歇着");
  add(
      "meeting", [](TrayView& v) { v.mode = "meeting"; }, "🎙️ 会议勿扰");
  add(
      "muted", [](TrayView& v) { v.mode = "muted"; }, "🔕 今日静音");
  add(
      "snoozed", [](TrayView& v) { v.mode = "snoozed"; }, "⏳ 稍后提醒");
  add(
      "water due 45m30s",
      [&](TrayView& v) {
        v.items["water"] = TrayCareItem{true, 45, 2730000};
        v.dueTypes = {"water", "eyes"};
        v.items["eyes"] = TrayCareItem{true, 20, 1200000};
      },
      "💧 45m 没喝水");
  add(
      "water due 119m",
      [&](TrayView& v) {
        v.items["water"] = {true, 60, 7140000};
        v.dueTypes = {"water"};
      },
      "💧 1h 没喝水");
  add(
      "water due 120m",
      [&](TrayView& v) {
        v.items["water"] = {true, 60, 7200000};
        v.dueTypes = {"water"};
      },
      "💧 2h 没喝水");
  add(
      "eyes due",
      [&](TrayView& v) {
        v.items["eyes"] = {true, 20, 1200000};
        v.dueTypes = {"eyes", "movement"};
        v.items["movement"] = {true, 1, 60000};
      },
      "👀 该远眺了");
  add(
      "movement due in guide mode",
      [&](TrayView& v) {
        v.mode = "guide";
        v.items["movement"] = {true, 1, 60000};
        v.dueTypes = {"movement"};
      },
      "🌿 起来走走");
  add(
      "due in unknown mode",
      [&](TrayView& v) {
        v.mode = "unknown";
        v.items["water"] = waterDue;
        v.dueTypes = {"water"};
      },
      "💧 45m 没喝水");
  add(
      "listed but not yet elapsed",
      [&](TrayView& v) {
        v.items["water"] = {true, 60, 3599999};
        v.dueTypes = {"water"};
      },
      "🦦 看书");
  add(
      "listed but disabled",
      [&](TrayView& v) {
        v.items["water"] = {false, 45, 2730000};
        v.dueTypes = {"water"};
      },
      "🦦 看书");
  add(
      "listed with interval 0",
      [&](TrayView& v) {
        v.items["water"] = {true, 0, 2730000};
        v.dueTypes = {"water"};
      },
      "🦦 看书");
  add(
      "elapsed but not listed", [&](TrayView& v) { v.items["water"] = waterDue; }, "🦦 看书");
  add(
      "away skips due",
      [&](TrayView& v) {
        v.mode = "away";
        v.items["water"] = waterDue;
        v.dueTypes = {"water"};
      },
      "🦦 看书");
  add(
      "allOff with a trip",
      [&](TrayView& v) {
        v.mode = "allOff";
        v.items["water"] = waterDue;
        v.dueTypes = {"water"};
        v.tripPlace = "西湖";
      },
      "🦦 外出探险中");
  add(
      "outside",
      [&](TrayView& v) {
        v.mode = "outside";
        v.tripPlace = "  ";
      },
      "🦦 看书");
  add(
      "trip under way", [&](TrayView& v) { v.tripPlace = "西湖"; }, "🦦 外出探险中");
  for (const auto& c : cases) EXPECT_EQ(tray_title_text(c.v), c.want) << c.name;
}

TEST(TrayText, TooltipAlwaysCarriesAStatus) {
  TrayView v = view_with();
  v.showStatus = false;
  EXPECT_EQ(tray_tooltip_text(v), "TideMark · 🦦 看书");
  v.feedback = "☀️ 已恢复";
  EXPECT_EQ(tray_tooltip_text(v), "TideMark · ☀️ 已恢复");
  // While saving fails the tooltip says so, whatever else is shown.
  v.saveFailure = "保存失败，未写入：写入失败：磁盘空间已满";
  EXPECT_EQ(tray_tooltip_text(v), "TideMark · 保存失败，未写入：写入失败：磁盘空间已满");
}

TEST(TrayRefresh, AFailingSaveReachesTheTooltipAtOnceAndLeavesItWhenSavingWorks) {
  TrayInputs base;
  base.now = 1'000'000;
  base.view = view_with();
  TrayCache cache = tray_cache_at_install(base);
  // Right after a title change, when the gate holds other changes back.
  TrayInputs failing = base;
  failing.now += 10;
  failing.view.saveFailure = "保存失败，未写入：写入失败：磁盘空间已满";
  auto u = plan_tray_refresh(cache, failing, false);
  ASSERT_TRUE(u.has_value());
  EXPECT_TRUE(u->setTooltip);
  EXPECT_EQ(cache.tooltip, "TideMark · 保存失败，未写入：写入失败：磁盘空间已满");
  TrayInputs working = failing;
  working.now += 10;
  working.view.saveFailure.reset();
  u = plan_tray_refresh(cache, working, false);
  ASSERT_TRUE(u.has_value());
  EXPECT_TRUE(u->setTooltip);
  EXPECT_EQ(cache.tooltip, tray_tooltip_text(base.view));
}

std::vector<std::string> ids(const std::vector<TrayMenuItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.separator() ? "-" : i.id);
  return out;
}

TEST(TrayMenu, ItemsAndTextsFollowTheInputs) {
  TrayMenuInputs in;
  in.cupMl = 250;
  in.guideSeconds = 20;
  const auto plain = tray_menu_plan(in);
  EXPECT_EQ(ids(plain), (std::vector<std::string>{"water", "gaze", "movement", "rest", "-", "offwork", "weekly", "main",
                                                  "-", "dnd_60", "dnd_120", "mute_today", "pause", "-", "quit"}));
  const std::vector<std::string> texts = {"💧 刚喝了一杯水（250 mL）",
                                          "👀 开始远眺 20 秒",
                                          "🌿 起来活动一下",
                                          "🛋️ 进暖屋歇 5 分钟",
                                          "",
                                          "🧾 打印今日收工小票",
                                          "🗓️ 打印本周小票",
                                          "🏡 打开小家",
                                          "",
                                          "🔕 勿扰 1 小时",
                                          "🔕 勿扰 2 小时",
                                          "🌙 今天不再提醒",
                                          "⏸️ 让duz歇一会儿",
                                          "",
                                          "退出"};
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(plain[i].text, texts[i]) << i;

  in.cupMl = 300;
  EXPECT_EQ(tray_menu_plan(in)[0].text, "💧 刚喝了一杯水（300 mL）");

  const std::pair<TrayQuietState, const char*> quiet[] = {
      {TrayQuietState::Paused, "☀️ 恢复关怀提醒（当前已暂停）"},
      {TrayQuietState::Meeting, "☀️ 结束会议勿扰，恢复提醒"},
      {TrayQuietState::Muted, "☀️ 取消今日静音，恢复提醒"},
      {TrayQuietState::Snoozed, "☀️ 结束稍后延后，恢复提醒"},
  };
  for (const auto& [q, text] : quiet) {
    in.quiet = q;
    const auto items = tray_menu_plan(in);
    EXPECT_EQ(ids(items), (std::vector<std::string>{"water", "gaze", "movement", "rest", "-", "offwork", "weekly",
                                                    "main", "-", "resume_all", "-", "quit"}));
    EXPECT_EQ(items[9].text, text);
  }

  in.quiet = TrayQuietState::None;
  in.manualMode = true;
  auto manual = tray_menu_plan(in);
  ASSERT_GE(manual.size(), 2u);
  EXPECT_EQ(manual[0].id, "manual_toggle");
  EXPECT_EQ(manual[0].text, "💡 开始本次工作/专注");
  EXPECT_TRUE(manual[1].separator());
  in.sessionRunning = true;
  EXPECT_EQ(tray_menu_plan(in)[0].text, "🌙 结束本次工作/专注");
  in.manualMode = false;  // a running session without manual mode shows no toggle
  EXPECT_EQ(tray_menu_plan(in)[0].id, "water");
}

json snapshot() {
  return json{
      {"now", 1000000},
      {"settings",
       {{"care", {{"water", {{"enabled", true}, {"intervalMin", 45}, {"cupMl", 300}, {"dailyMl", 1700}}}}},
        {"guideSeconds", 3},
        {"work", {{"mode", "schedule"}}},
        {"desktop", {{"trayShowStatus", true}}}}},
      {"care",
       {{"mode", "normal"},
        {"dueTypes", json::array({"water"})},
        {"items", {{"water", {{"enabled", true}, {"intervalMin", 45}, {"elapsedMs", 2730000}}}}}}},
      {"runtime", {{"paused", false}, {"meeting", false}}},
      {"pet", {{"life", {{"activity", "nap"}}}}},
      {"travel", {{"active", nullptr}}},
  };
}

TEST(TrayInputs, ReadFromTheSnapshot) {
  auto in = tray_inputs_from_snapshot(snapshot());
  EXPECT_EQ(in.now, 1000000);
  EXPECT_EQ(in.menu.cupMl, 300u);
  EXPECT_EQ(in.menu.guideSeconds, 5u);  // raised to at least 5
  EXPECT_EQ(in.menu.quiet, TrayQuietState::None);
  EXPECT_FALSE(in.menu.manualMode);
  EXPECT_EQ(tray_title_text(in.view), "💧 45m 没喝水");
  EXPECT_FALSE(in.view.tripPlace.has_value());

  struct Case {
    const char* name;
    std::function<void(json&)> edit;
    TrayQuietState quiet;
  };
  const Case cases[] = {
      {"paused before meeting",
       [](json& s) {
         s["runtime"]["paused"] = true;
         s["runtime"]["meeting"] = true;
       },
       TrayQuietState::Paused},
      {"meeting before muted",
       [](json& s) {
         s["runtime"]["meeting"] = true;
         s["runtime"]["muteUntil"] = 2000000;
       },
       TrayQuietState::Meeting},
      {"muted before snoozed",
       [](json& s) {
         s["runtime"]["muteUntil"] = 2000000;
         s["runtime"]["snoozeUntil"] = 2000000;
       },
       TrayQuietState::Muted},
      {"mute in the past", [](json& s) { s["runtime"]["muteUntil"] = 1000000; }, TrayQuietState::None},
      {"snoozed", [](json& s) { s["runtime"]["snoozeUntil"] = 1000001; }, TrayQuietState::Snoozed},
      {"snooze in the past", [](json& s) { s["runtime"]["snoozeUntil"] = 999999; }, TrayQuietState::None},
  };
  for (const auto& c : cases) {
    json s = snapshot();
    c.edit(s);
    EXPECT_EQ(tray_inputs_from_snapshot(s).menu.quiet, c.quiet) << c.name;
  }

  json s = snapshot();
  s["settings"]["care"].erase("water");
  s["settings"]["work"]["mode"] = "manual";
  s["runtime"]["manualSessionStart"] = 5;
  s["travel"]["active"] = {{"place", {{"name", "西湖"}}}};
  auto other = tray_inputs_from_snapshot(s);
  EXPECT_EQ(other.menu.cupMl, 250u);
  EXPECT_TRUE(other.menu.manualMode);
  EXPECT_TRUE(other.menu.sessionRunning);
  EXPECT_EQ(other.view.tripPlace, "西湖");
}

TEST(TrayRefresh, GateAndMenuDecisions) {
  TrayInputs base = tray_inputs_from_snapshot(snapshot());
  base.view.dueTypes.clear();  // title "🦦 打盹"

  TrayCache absent;
  EXPECT_FALSE(plan_tray_refresh(absent, base, true).has_value());  // not built yet

  TrayCache cache = tray_cache_at_install(base);
  EXPECT_TRUE(cache.present);
  EXPECT_EQ(cache.title, "🦦 打盹");
  EXPECT_FALSE(plan_tray_refresh(cache, base, false).has_value());  // nothing changed

  // A new title 1 s after the last change waits for the gate.
  TrayInputs soon = base;
  soon.now += 1000;
  soon.view.activity = "read";
  EXPECT_FALSE(plan_tray_refresh(cache, soon, false).has_value());
  EXPECT_EQ(cache.title, "🦦 打盹");

  // After 2 s it goes through, title and tooltip together, without a menu rebuild.
  TrayInputs later = soon;
  later.now = base.now + 2000;
  auto u = plan_tray_refresh(cache, later, false);
  ASSERT_TRUE(u.has_value());
  EXPECT_TRUE(u->setTitle);
  EXPECT_TRUE(u->setTooltip);
  EXPECT_FALSE(u->rebuildMenu);
  EXPECT_EQ(u->title, "🦦 看书");
  EXPECT_EQ(cache.title, "🦦 看书");
  EXPECT_EQ(cache.titleChangedAt, later.now);
  EXPECT_EQ(cache.tooltip, "TideMark · 🦦 看书");

  // Feedback opens the gate at once, even a blank one (which leaves the title).
  TrayInputs fb = later;
  fb.now += 10;
  fb.view.feedback = "💧 记下啦";
  u = plan_tray_refresh(cache, fb, false);
  ASSERT_TRUE(u.has_value());
  EXPECT_EQ(u->title, "💧 记下啦");
  TrayInputs blank = fb;
  blank.now += 10;
  blank.view.feedback = "   ";
  blank.view.activity = "idle";
  u = plan_tray_refresh(cache, blank, false);
  ASSERT_TRUE(u.has_value());
  EXPECT_TRUE(u->setTitle);
  EXPECT_EQ(u->title, "🦦 发呆");

  // Force opens the gate; a quiet change opens it and rebuilds the menu.
  TrayInputs forced = blank;
  forced.now += 10;
  forced.view.feedback.reset();
  forced.view.activity = "nap";
  EXPECT_FALSE(plan_tray_refresh(cache, forced, false).has_value());
  EXPECT_TRUE(plan_tray_refresh(cache, forced, true).has_value());
  TrayInputs meeting = forced;
  meeting.now += 10;
  meeting.view.mode = "meeting";
  meeting.menu.quiet = TrayQuietState::Meeting;
  u = plan_tray_refresh(cache, meeting, false);
  ASSERT_TRUE(u.has_value());
  EXPECT_TRUE(u->setTitle);
  EXPECT_TRUE(u->rebuildMenu);
  EXPECT_EQ(u->title, "🎙️ 会议勿扰");
  EXPECT_EQ(cache.quiet, TrayQuietState::Meeting);

  // A cup change rebuilds only the menu while the gate is shut.
  TrayInputs cup = meeting;
  cup.now += 10;
  cup.menu.cupMl = 350;
  u = plan_tray_refresh(cache, cup, false);
  ASSERT_TRUE(u.has_value());
  EXPECT_FALSE(u->setTitle);
  EXPECT_FALSE(u->setTooltip);
  EXPECT_TRUE(u->rebuildMenu);
  EXPECT_EQ(u->menu.cupMl, 350u);
  EXPECT_EQ(cache.cupMl, 350u);
  EXPECT_FALSE(plan_tray_refresh(cache, cup, false).has_value());
}

}  // namespace
}  // namespace tide
