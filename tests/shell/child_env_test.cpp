// What a program started from here sees: the user's environment, without the
// variables the program set for itself and its page processes, and with the
// user's own value where the program has one of its own, by each way the
// program starts one: a command line (the terminal for an agent's login), the
// folder opener, the default handler of an address or a file, and an agent.
#include "platform/child_process.h"
#include "shell/gtk_desktop.h"
#include "shell/invoke_key.h"
#include "support.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace tide {
const AssetTable& fixture_assets();
}

namespace tide {
namespace {

namespace fs = std::filesystem;
using test::spin_until;

// Puts the named variables back as they were at the end of the test.
class RestoreVariables {
 public:
  explicit RestoreVariables(std::vector<std::string> names) {
    for (auto& n : names) {
      const char* v = std::getenv(n.c_str());
      saved_.emplace(std::move(n), v ? std::optional<std::string>(v) : std::nullopt);
    }
  }
  ~RestoreVariables() {
    for (const auto& [name, value] : saved_)
      value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
  }
  RestoreVariables(const RestoreVariables&) = delete;
  RestoreVariables& operator=(const RestoreVariables&) = delete;

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

std::map<std::string, std::string> read_environment(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::map<std::string, std::string> out;
  for (std::string entry; std::getline(in, entry, '\0');) {
    const std::size_t eq = entry.find('=');
    out.emplace(entry.substr(0, eq), eq == std::string::npos ? "" : entry.substr(eq + 1));
  }
  return out;
}

TEST(ChildEnvironment, EveryWayOfStartingAProgramGivesTheUsersEnvironment) {
  RestoreVariables restore({"MALLOC_ARENA_MAX", "LP_NUM_THREADS", "GTK_IM_MODULE", "TIDE_WELL_USER_VALUES", "PATH"});
  const fs::path bin = test::test_home() / "child-env-bin";
  fs::create_directories(bin);
  // Each stand-in writes the environment it was given beside itself.
  for (const char* name : {"xdg-open", "terminal", "handler", "agent"}) {
    std::ofstream(bin / name) << "#!/bin/sh\nenv -0 > \"$0.part\" && mv \"$0.part\" \"$0.env\"\n";
    fs::permissions(bin / name, fs::perms::owner_all);
  }
  const fs::path apps = fs::path(std::getenv("XDG_DATA_HOME")) / "applications";
  fs::create_directories(apps);
  std::ofstream(apps / "tide-test-handler.desktop")
      << "[Desktop Entry]\nType=Application\nName=Handler\nExec=" << (bin / "handler").string()
      << " %u\nMimeType=x-scheme-handler/https;\n";
  fs::create_directories(std::getenv("XDG_CONFIG_HOME"));
  std::ofstream(fs::path(std::getenv("XDG_CONFIG_HOME")) / "mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/https=tide-test-handler.desktop\n";
  ::setenv("PATH", (bin.string() + ":" + std::getenv("PATH")).c_str(), 1);

  // The user's environment: no arena setting, a rasteriser setting and an input method of their own.
  ::unsetenv("MALLOC_ARENA_MAX");
  ::setenv("LP_NUM_THREADS", "3", 1);
  ::setenv("GTK_IM_MODULE", "xim", 1);
  // What the program sets at its start for itself and its page processes.
  set_own_variable("MALLOC_ARENA_MAX", "1");
  set_own_variable("LP_NUM_THREADS", "1");
  set_own_variable("GTK_IM_MODULE", "gtk-im-context-simple", true);
  ASSERT_STREQ(std::getenv("MALLOC_ARENA_MAX"), "1");
  ASSERT_STREQ(std::getenv("LP_NUM_THREADS"), "3");
  ASSERT_STREQ(std::getenv("GTK_IM_MODULE"), "gtk-im-context-simple");

  ShellOptions o;
  o.invokeKey = *make_invoke_key();
  o.assets = &fixture_assets();
  GtkShell shell(o);
  GtkDesktop desktop(shell, [](int) {});
  const fs::path folder = test::test_home() / "child-env-folder";
  fs::create_directories(folder);

  std::optional<ChildProcess> agent;
  struct Way {
    const char* what;
    const char* stand_in;
    std::function<ShellResult()> start;
  };
  const Way ways[] = {
      {"a command line", "terminal", [&] { return desktop.spawn_process({(bin / "terminal").string(), "-e", "x"}); }},
      {"the folder opener", "xdg-open", [&] { return desktop.reveal_path(folder.string()); }},
      {"an address's handler", "handler", [&] { return desktop.open_url("https://example.invalid/"); }},
      {"an agent", "agent",
       [&]() -> ShellResult {
         ChildSpec spec;
         spec.program = (bin / "agent").string();
         spec.env = environment_with_path(std::getenv("PATH"));
         auto child = ChildProcess::start(spec);
         if (!child) return std::unexpected(child.error());
         agent.emplace(std::move(*child));
         return {};
       }},
  };
  for (const Way& w : ways) {
    SCOPED_TRACE(w.what);
    const fs::path dump = bin / (std::string(w.stand_in) + ".env");
    fs::remove(dump);
    const ShellResult started = w.start();
    ASSERT_TRUE(started) << started.error();
    ASSERT_TRUE(spin_until([&] { return fs::exists(dump); }));
    auto env = read_environment(dump);
    EXPECT_EQ(env.count("MALLOC_ARENA_MAX"), 0u);
    EXPECT_EQ(env["LP_NUM_THREADS"], "3");
    EXPECT_EQ(env["GTK_IM_MODULE"], "xim");
    EXPECT_EQ(env.count("TIDE_WELL_USER_VALUES"), 0u);
    EXPECT_EQ(env["HOME"], std::getenv("HOME"));
  }
}

}  // namespace
}  // namespace tide
