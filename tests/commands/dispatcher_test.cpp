#include "commands/dispatcher.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "host/task_pool.h"

namespace tide {
namespace {

using nlohmann::json;

// The hundred names of the page's bridge, and receipt_copy_image: the page's own
// clipboard cannot hold a picture in this web view.
TEST(Catalogue, HasTheHundredAndOneNamesOnceEachWith24Tasks) {
  const auto& c = command_catalogue();
  std::set<std::string_view> names;
  int tasks = 0;
  for (const auto& s : c) {
    names.insert(s.name);
    tasks += s.run != Run::now ? 1 : 0;
  }
  EXPECT_EQ(names.size(), c.size());
  EXPECT_EQ(c.size(), 101u);
  EXPECT_NE(find_command("receipt_copy_image"), nullptr);
  EXPECT_EQ(tasks, 24);
  const char* tasks_on_the_pool[] = {"start_guide",    "complete_guide", "cancel_guide", "export_data",
                                     "import_preview", "import_commit",  "travel_start"};
  for (auto n : tasks_on_the_pool) {
    ASSERT_NE(find_command(n), nullptr) << n;
    EXPECT_EQ(find_command(n)->run, Run::task) << n;
  }
  // These wait on an outside service or program: the pool's outside lane.
  const char* outside[] = {
      "get_local_weather",   "travel_start_random",    "travel_search_places", "travel_refresh_candidates",
      "travel_search_home",  "travel_locate_home",     "update_check",         "update_download_and_install",
      "ai_test_connection",  "ai_detect_local_env",    "ai_install_agent",     "ai_memory_refresh",
      "ai_refresh_ambient",  "ai_quick_capture_parse", "ai_offload_reply",     "ai_enhance_receipt",
      "receipt_reveal_image"};
  for (auto n : outside) {
    ASSERT_NE(find_command(n), nullptr) << n;
    EXPECT_EQ(find_command(n)->run, Run::outside) << n;
  }
}

TEST(Dispatcher, MatchesNamesExactly) {
  TaskPool pool(1);
  Dispatcher d({}, pool);
  int replies = 0;
  for (const char* name : {"Get_snapshot", "get_snapshot ", "get_snap", "GET_SNAPSHOT", ""}) {
    EXPECT_FALSE(d.invoke(Call{name, json::object(), false, {}}, [&](CommandReply) { ++replies; })) << name;
  }
  EXPECT_EQ(replies, 0);
  EXPECT_EQ(unknown_command_text("Get_snapshot"), "command Get_snapshot not found");
}

TEST(Dispatcher, ChecksStateThenArgumentsInOrder) {
  TaskPool pool(1);
  Dispatcher d({}, pool);
  CommandReply got;
  ASSERT_TRUE(d.invoke(Call{"set_paused", json::object(), false, {}}, [&](CommandReply r) { got = r; }));
  EXPECT_FALSE(got.ok);
  EXPECT_EQ(json::parse(got.json), "state not managed for field `host` on command `set_paused`");

  // A command that needs no state reads its arguments in the declared order.
  ASSERT_TRUE(d.invoke(Call{"receipt_save_image", json{{"filename", 3}}, false, {}}, [&](CommandReply r) { got = r; }));
  EXPECT_EQ(json::parse(got.json), "command receipt_save_image missing required key pngBase64");
  ASSERT_TRUE(d.invoke(Call{"receipt_save_image", json{{"pngBase64", ""}, {"filename", 3}}, false, {}},
                       [&](CommandReply r) { got = r; }));
  EXPECT_EQ(json::parse(got.json),
            "invalid args `filename` for command `receipt_save_image`: invalid type: integer `3`, expected a string");
}

TEST(Dispatcher, TasksAnswerLaterFromThePool) {
  TaskPool pool(2);
  Dispatcher d({}, pool);
  std::mutex m;
  std::vector<CommandReply> got;
  auto sink = [&](CommandReply r) {
    std::lock_guard lock(m);
    got.push_back(r);
  };
  ASSERT_TRUE(d.invoke(Call{"travel_search_home", json{{"query", 5}}, false, {}}, sink));
  ASSERT_TRUE(d.invoke(Call{"travel_locate_home", json{{"extra", 1}}, false, {}}, sink));
  pool.drain();
  ASSERT_EQ(got.size(), 2u);
  for (const auto& r : got) EXPECT_FALSE(r.ok);
  std::set<std::string> texts;
  for (const auto& r : got) texts.insert(json::parse(r.json).get<std::string>());
  EXPECT_TRUE(texts.contains(
      "invalid args `query` for command `travel_search_home`: invalid type: integer `5`, expected a string"));
  EXPECT_TRUE(texts.contains(json::parse(not_available("travel_locate_home").json).get<std::string>()));
}

TEST(Dispatcher, UpdateCommandsNeedTheUpdaterState) {
  TaskPool pool(2);
  Dispatcher d({}, pool);
  std::mutex m;
  std::map<std::string, CommandReply> got;
  const std::vector<std::pair<std::string, json>> calls = {
      {"update_check", {{"force", true}}},
      {"update_peek", json::object()},
      {"update_download_and_install",
       {{"url", "https://example.invalid/tide.dmg"}, {"version", "9.9.9"}, {"sha256", nullptr}}},
      {"update_cancel_download", json::object()},
      {"update_open_download_page", {{"url", "https://example.invalid/"}}}};
  for (const auto& [name, args] : calls) {
    ASSERT_TRUE(d.invoke(Call{name, args, false, {}}, [&, name](CommandReply r) {
      std::lock_guard lock(m);
      got[name] = r;
    }));
  }
  pool.drain();
  ASSERT_EQ(got.size(), calls.size());
  for (const auto& [name, reply] : got) {
    EXPECT_FALSE(reply.ok) << name;
    // Without the updater's state (or the shell, for the page) nothing runs.
    const std::string field = name == "update_open_download_page" ? "app" : "state";
    EXPECT_EQ(json::parse(reply.json), missing_state_text(name, field)) << name;
  }
}

}  // namespace
}  // namespace tide
