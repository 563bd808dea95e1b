#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "testing/fake_shell.h"
#include "host/main_thread.h"

namespace tide {
namespace {

using namespace std::chrono_literals;

// A port whose "main thread" is a real second thread that runs posted jobs
// after an optional delay, so the deadline logic meets real waits.
class DelayedMain : public FakeShell {
 public:
  explicit DelayedMain(std::chrono::milliseconds delay) : delay_(delay) {}
  ~DelayedMain() override {
    for (auto& t : threads_) t.join();
  }
  bool is_main_thread() const override { return false; }
  ShellResult post_main(MainJob job) override {
    threads_.emplace_back([job = std::move(job), d = delay_] {
      std::this_thread::sleep_for(d);
      job();
    });
    return {};
  }

 private:
  std::chrono::milliseconds delay_;
  std::vector<std::thread> threads_;
};

TEST(RunOnMain, AnswersInlineOnMainThread) {
  FakeShell shell;
  EXPECT_EQ(run_on_main(
                shell, [] { return 7; }, 1ms, -1),
            7);
}

TEST(RunOnMain, WaitsForTheAnswerOrTakesTheFallback) {
  {
    DelayedMain quick(0ms);
    EXPECT_EQ(run_on_main(
                  quick, [] { return 7; }, 2000ms, -1),
              7);
  }
  {
    DelayedMain slow(300ms);
    EXPECT_EQ(run_on_main(
                  slow, [] { return 7; }, 20ms, -1),
              -1);
  }  // the late job still runs safely after the caller gave up
}

TEST(FakeShell, KeepsWindowsAndReportsOps) {
  FakeShell shell;
  std::vector<std::string> seen;
  shell.set_op_sink([&](const nlohmann::ordered_json& op) { seen.push_back(op.dump()); });
  EXPECT_FALSE(shell.has_window("main"));
  ASSERT_TRUE(shell.ensure_main_window());
  auto state = shell.window_state("main");
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->visible);
  ASSERT_TRUE(shell.hide_window("main"));
  EXPECT_FALSE(shell.window_state("main")->visible);
  EXPECT_FALSE(shell.hide_window("cloud"));
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], R"({"op":"build_window","label":"main","url":"index.html#main","visible":true})");
  EXPECT_EQ(seen[1], R"({"op":"show_window","label":"main","focus":true})");
  EXPECT_EQ(seen[2], R"({"op":"hide_window","label":"main"})");
}

TEST(FakeShell, DefaultDisplayAndDialogAnswers) {
  FakeShell shell;
  auto monitors = shell.list_monitors();
  ASSERT_TRUE(monitors);
  ASSERT_EQ(monitors->size(), 1u);
  EXPECT_EQ((*monitors)[0].workArea, (Rect{0, 25, 1440, 875}));
  EXPECT_EQ((*monitors)[0].scaleFactor, 2.0);
  shell.queue_dialog_answer(std::string("/tmp/x.json"));
  std::optional<std::string> got = "unset";
  shell.pick_file({}, [&](std::optional<std::string> p) { got = p; });
  EXPECT_EQ(got, std::optional<std::string>("/tmp/x.json"));
  shell.pick_file({}, [&](std::optional<std::string> p) { got = p; });
  EXPECT_EQ(got, std::nullopt);
}

}  // namespace
}  // namespace tide
