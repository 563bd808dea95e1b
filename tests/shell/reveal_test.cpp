// Showing a saved receipt on a desktop without a file manager service: the folder
// opener (xdg-open, here a script of the test's) is waited for off the main thread,
// and its failure reaches the page as the sentence naming the picture's place.
#include "commands/dispatcher.h"
#include "host/task_pool.h"
#include "shell/gtk_desktop.h"
#include "shell/invoke_key.h"
#include "support.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tide {
const AssetTable& fixture_assets();
}

namespace tide {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::spin_until;

// Puts a folder first on PATH for the test's length.
class PathFirst {
 public:
  explicit PathFirst(const fs::path& dir) {
    if (const char* p = std::getenv("PATH")) old_ = p;
    ::setenv("PATH", (dir.string() + ":" + old_).c_str(), 1);
  }
  ~PathFirst() { ::setenv("PATH", old_.c_str(), 1); }
  PathFirst(const PathFirst&) = delete;
  PathFirst& operator=(const PathFirst&) = delete;

 private:
  std::string old_;
};

TEST(FolderReveal, TheFolderOpenersAnswerIsAwaitedOffTheMainThread) {
  const fs::path bin = test::test_home() / "reveal-bin";
  const fs::path folder = test::test_home() / "Downloads";
  fs::create_directories(bin);
  fs::create_directories(folder);
  const fs::path picture = folder / "小票.png";
  std::ofstream(picture) << "png";
  const fs::path asked = bin / "asked";
  PathFirst path(bin);

  ShellOptions o;
  o.invokeKey = *make_invoke_key();
  o.assets = &fixture_assets();
  GtkShell shell(o);
  GtkDesktop desktop(shell, [](int) {});
  TaskPool pool(1, 1);
  CommandEnv env;
  env.app = &desktop;
  Dispatcher dispatcher(env, pool);

  struct Case {
    const char* what;
    const char* script;  // the end of xdg-open
    std::optional<std::string> refusal;
  };
  const Case cases[] = {
      // Past the old five seconds: a browser fallback that gives up.
      {"fails late", "sleep 6\nexit 3\n", "没能打开文件管理器，小票图片保存在：" + fs::canonical(picture).string()},
      {"opens", "exit 0\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(asked);
    {
      std::ofstream script(bin / "xdg-open");
      script << "#!/bin/sh\nprintf '%s' \"$1\" > '" << asked.string() << "'\n" << c.script;
    }
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);

    struct Answer {
      std::mutex mu;
      std::optional<CommandReply> reply;
    };
    auto answer = std::make_shared<Answer>();
    auto answered = [answer] {
      std::lock_guard lock(answer->mu);
      return answer->reply.has_value();
    };
    ASSERT_TRUE(dispatcher.invoke(Call{"receipt_reveal_image", json{{"path", picture.string()}}, false, {}},
                                  [answer](CommandReply r) {
                                    std::lock_guard lock(answer->mu);
                                    answer->reply = std::move(r);
                                  }));
    // The caller is not held, and the main loop keeps turning while the opener runs.
    bool turned = false;
    ASSERT_TRUE(desktop.post_main([&turned] { turned = true; }).has_value());
    if (c.refusal) {
      EXPECT_FALSE(answered());
      ASSERT_TRUE(spin_until([&] { return turned; }));
      EXPECT_FALSE(answered());
    }

    ASSERT_TRUE(spin_until(answered, std::chrono::seconds(30)));
    std::lock_guard lock(answer->mu);
    const CommandReply& r = *answer->reply;
    EXPECT_EQ(r.ok, !c.refusal) << r.json;
    EXPECT_EQ(json::parse(r.json), c.refusal ? json(*c.refusal) : json(nullptr));
    std::ifstream in(asked);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), fs::canonical(folder).string());
  }
  pool.drain();
}

}  // namespace
}  // namespace tide
