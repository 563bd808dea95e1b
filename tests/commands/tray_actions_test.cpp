#include "commands/tray_actions.h"

#include <gtest/gtest.h>

#include "host/test_host.h"

namespace tide {
namespace {

constexpr int64_t kTrayT0 = 1'700'000'000'000;

std::optional<std::string> feedback(test::TestHost& t) {
  auto rt = t.host->lock_runtime();
  if (t.host->rt().trayFeedbackUntil != t.host->now() + kTrayFeedbackMs) return std::nullopt;
  return t.host->rt().trayFeedback;
}

TEST(TrayActions, WaterUsesTheStoredCupOr250) {
  struct Case {
    std::optional<uint32_t> cup;
    uint32_t recorded;
  };
  for (const Case c : {Case{std::nullopt, 250}, Case{330, 330}}) {
    StoreData doc = default_store_data(kTrayT0);
    if (c.cup)
      doc.settings.care[CareType::water].cupMl = *c.cup;
    else
      doc.settings.care.erase(CareType::water);
    test::TestHost t(kTrayT0, doc);
    on_tray_menu_event(*t.host, "water");
    auto locked = t.host->lock_store();
    ASSERT_EQ(locked->events.size(), 1u);
    EXPECT_EQ(locked->events[0].amountMl, std::optional<uint32_t>(c.recorded));
    EXPECT_EQ(locked->events[0].confirmation, "tray");
  }
}

TEST(TrayActions, FeedbackTitlesFollowTheOperations) {
  test::TestHost t(kTrayT0);
  struct Step {
    const char* id;
    const char* text;
  };
  const Step steps[] = {{"water", "💧 记下啦"},        {"dnd_60", "🔕 勿扰 1h"},   {"dnd_120", "🔕 勿扰 2h"},
                        {"mute_today", "🔕 今日静音"}, {"resume_all", "☀️ 已恢复"}, {"manual_toggle", "💡 已开工"},
                        {"manual_toggle", "🌙 已收工"}};
  for (const auto& s : steps) {
    t.clock->advance(1000);
    on_tray_menu_event(*t.host, s.id);
    EXPECT_EQ(feedback(t), std::optional<std::string>(s.text)) << s.id;
  }
}

TEST(TrayActions, GuidesPauseAndUnknownIds) {
  test::TestHost t(kTrayT0);
  on_tray_menu_event(*t.host, "gaze");
  {
    auto doc = t.host->lock_store();
    ASSERT_TRUE(doc->guide);
    EXPECT_EQ(doc->guide->type, CareType::eyes);
  }
  {
    auto rt = t.host->lock_runtime();
    EXPECT_TRUE(t.host->rt().cloudGuideId);  // from the tray the guide runs in the cloud
  }
  on_tray_menu_event(*t.host, "pause");
  {
    auto doc = t.host->lock_store();
    EXPECT_TRUE(doc->runtime.paused);
  }
  on_tray_menu_event(*t.host, "pause");
  {
    auto doc = t.host->lock_store();
    EXPECT_FALSE(doc->runtime.paused);
  }
  t.shell.clear_ops();
  on_tray_menu_event(*t.host, "no_such_item");
  EXPECT_TRUE(t.shell.ops().empty());
}

TEST(TrayActions, RestOpensThePageOrLeavesTheRoute) {
  test::TestHost t(kTrayT0);
  on_tray_menu_event(*t.host, "rest");
  {
    auto rt = t.host->lock_runtime();
    ASSERT_TRUE(t.host->rt().pendingRoute);
    EXPECT_EQ(t.host->rt().pendingRoute->page, "rest");
  }
  EXPECT_TRUE(t.shell.has_window("main"));
}

TEST(TrayActions, QuitSavesAndExits) {
  test::TestHost t(kTrayT0);
  on_tray_menu_event(*t.host, "quit");
  EXPECT_EQ(t.shell.exit_code(), std::optional<int>(0));
}

}  // namespace
}  // namespace tide
