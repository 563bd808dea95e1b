#include <gtest/gtest.h>

#include "commands/shell_call.h"

namespace tide {
namespace {

using nlohmann::json;

class LoopVideoCommands : public ::testing::Test {
 protected:
  CommandReply call(const std::string& name, json payload) {
    return test::call_with_shell(shell_, pool_, name, std::move(payload));
  }
  FakeShell shell_;
  TaskPool pool_{1};
};

TEST_F(LoopVideoCommands, ASceneAndItsFrameReachTheDesktopWhichHasNoLayerInTheFake) {
  auto played =
      call("play_loop_video", json{{"scene", "fire"}, {"x", -24.5}, {"y", 0}, {"width", 1248}, {"height", 832}});
  ASSERT_TRUE(played.ok) << played.json;
  EXPECT_EQ(played.json, "false");
  ASSERT_TRUE(call("move_loop_video", json{{"x", 0}, {"y", -10}, {"width", 900.25}, {"height", 600}}).ok);
  ASSERT_TRUE(call("stop_loop_video", json::object()).ok);
  const auto ops = shell_.ops();
  ASSERT_EQ(ops.size(), 3u);
  EXPECT_EQ(ops[0].dump(),
            R"({"op":"play_loop_video","scene":"fire","frame":{"x":-24.5,"y":0.0,"width":1248.0,"height":832.0}})");
  EXPECT_EQ(ops[1].dump(), R"({"op":"move_loop_video","frame":{"x":0.0,"y":-10.0,"width":900.25,"height":600.0}})");
  EXPECT_EQ(ops[2].dump(), R"({"op":"stop_loop_video"})");
}

// The page names a scene, never a file: anything but a known scene is refused before the
// desktop hears of it, as are frames no window can have.
TEST_F(LoopVideoCommands, RefusesWhatIsNotASceneOrAFrame) {
  const json frame{{"x", 0}, {"y", 0}, {"width", 1200}, {"height", 800}};
  struct Case {
    const char* what;
    json payload;
    const char* key;
  };
  const Case cases[] = {
      {"a path", {{"scene", "../../etc/passwd"}}, "scene"},
      {"a file name", {{"scene", "rest-fire-loop.mp4"}}, "scene"},
      {"another case", {{"scene", "Fire"}}, "scene"},
      {"empty", {{"scene", ""}}, "scene"},
      {"a scene with no video", {{"scene", "room"}}, "scene"},
      {"a zero width", {{"scene", "rain"}, {"width", 0}}, "width"},
      {"a negative height", {{"scene", "rain"}, {"height", -1}}, "height"},
      {"a huge place", {{"scene", "rain"}, {"x", 1e12}}, "x"},
      {"a text for a number", {{"scene", "rain"}, {"y", "0"}}, "y"},
  };
  for (const Case& c : cases) {
    json payload = frame;
    payload.update(c.payload);
    auto r = call("play_loop_video", payload);
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_NE(json::parse(r.json).get<std::string>().find(std::string("`") + c.key + "`"), std::string::npos)
        << c.what << ": " << r.json;
  }
  auto moved = call("move_loop_video", json{{"x", 0}, {"y", 0}, {"width", 1200}, {"height", -800}});
  EXPECT_FALSE(moved.ok);
  EXPECT_TRUE(shell_.ops().empty());
}

}  // namespace
}  // namespace tide
