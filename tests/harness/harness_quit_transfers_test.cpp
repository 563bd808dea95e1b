// Quitting while an installer download waits on a stalled server: the
// transfer ends at once as stopped (not by its slow-body rule half a minute
// later) and leaves no part file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <sstream>

#include <nlohmann/json.hpp>

#include "harness/run_harness.h"
#include "support/agent_sandbox.h"
#include "support/local_http_server.h"
#include "support/sha256.h"

namespace tide {
namespace {

using nlohmann::json;
using test::AgentSandbox;
using test::HttpAnswer;
using test::LocalHttpServer;
namespace fs = std::filesystem;

TEST(HarnessQuit, QuittingStopsADownloadAndLeavesNoPart) {
  AgentSandbox box;
  LocalHttpServer server;
  AgentSandbox::set("TIDEMARK_UPDATE_MANIFEST_URL", server.url("/latest.json"));
  AgentSandbox::set("XDG_CACHE_HOME", (box.root() / "cache").string());
  const fs::path dir = box.root() / "cache/app.tidemark.TideWell/updates";
  const std::string body(64 * 1024, 'p');
  const std::string url = server.url("/dl/tide.deb");
  server.answer("/dl/tide.deb", HttpAnswer{.body = body, .stallAfter = 100});
  server.answer("/latest.json", HttpAnswer{.body = R"({"version":"2.0","platforms":{"linux-x86_64":{"url":")" + url +
                                                   R"(","sha256":")" + test::sha256_hex(body) + "\"}}}"});

  const fs::path outFile = box.root() / "session.out";
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[0], 0);
  posix_spawn_file_actions_addopen(&fa, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> store{TIDE_HARNESS_PATH, "run", (box.root() / "data").string(), "--events"};
  std::vector<char*> argv;
  for (auto& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  ASSERT_EQ(::posix_spawn(&pid, TIDE_HARNESS_PATH, &fa, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&fa);
  ::close(fds[0]);
  auto send = [&](const std::string& line) {
    const std::string l = line + "\n";
    EXPECT_EQ(::write(fds[1], l.data(), l.size()), static_cast<ssize_t>(l.size()));
  };
  send(R"({"cmd":"update_check"})");
  send(R"({"start":"update_download_and_install","args":{"url":")" + url + R"(","version":"2.0"},"tag":"dl"})");
  ASSERT_TRUE(server.wait_for(2, std::chrono::seconds(60)));
  // The part file exists while the body stalls.
  for (int waited = 0; waited < 10000 && !fs::exists(dir / "tide.deb.part"); waited += 10) ::usleep(10000);
  EXPECT_TRUE(fs::exists(dir / "tide.deb.part"));
  send(R"({"cmd":"quit_app"})");
  send(R"({"drain":true})");
  ::close(fds[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::unsetenv("TIDEMARK_UPDATE_MANIFEST_URL");
  json done;
  std::istringstream in(AgentSandbox::read(outFile));
  for (std::string line; std::getline(in, line);) {
    const json l = json::parse(line, nullptr, false);
    if (l.is_object() && l.contains("done")) done = l["done"];
  }
  EXPECT_EQ(done["tag"], "dl");
  EXPECT_EQ(done["error"], "已取消下载") << done.dump();
  EXPECT_FALSE(fs::exists(dir / "tide.deb.part"));
  EXPECT_FALSE(fs::exists(dir / "tide.deb"));
}

}  // namespace
}  // namespace tide
