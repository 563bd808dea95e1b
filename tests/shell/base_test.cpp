#include "shell/asset_table.h"
#include "shell/autostart.h"
#include "shell/input_method.h"
#include "shell/invoke_key.h"
#include "shell/ipc.h"
#include "shell/main_queue.h"
#include "shell/single_instance.h"
#include "shell/renderer.h"
#include "support.h"
#include "support/odd_objects.h"

#include <gtest/gtest.h>
#include <glib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include <array>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace tide {
const AssetTable& fixture_assets();
}

namespace tide {
namespace {

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(InvokeKey, Z85MatchesTheReferenceVector) {
  const std::array<std::uint8_t, 8> bytes{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85_encode(bytes), "HelloWorld");
  const std::array<std::uint8_t, 4> zeros{0, 0, 0, 0}, ones{0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(z85_encode(zeros), "00000");
  EXPECT_EQ(z85_encode(ones), "%nSc0");
}

TEST(InvokeKey, EachStartMakesANewTwentyCharacterKey) {
  const std::string alphabet = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
  std::set<std::string> seen;
  for (int i = 0; i < 8; ++i) {
    auto key = make_invoke_key();
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->size(), 20u);
    EXPECT_EQ(key->find_first_not_of(alphabet), std::string::npos) << *key;
    seen.insert(*key);
  }
  EXPECT_EQ(seen.size(), 8u);
}

TEST(Assets, ExactPathLookupAndDecompression) {
  const AssetTable& t = fixture_assets();
  const AssetEntry* index = find_asset(t, "/index.html");
  ASSERT_NE(index, nullptr);
  auto bytes = asset_bytes(t, *index);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(*bytes, slurp(std::filesystem::path(TIDE_FIXTURE_DIR) / "index.html"));
  for (const char* miss : {"/", "index.html", "/index.htm", "/INDEX.HTML", "/assets", "/assets/", "/index.html?x",
                           "/../index.html", "/assets/missing.js"}) {
    EXPECT_EQ(find_asset(t, miss), nullptr) << miss;
  }
  EXPECT_NE(find_asset(t, "/assets/fixture.js"), nullptr);
  EXPECT_NE(find_asset(t, "/favicon.png"), nullptr);
}

TEST(Assets, ALoopVideoIsFoundByItsBareSceneNameOnly) {
  // Sorted by path, as the packer writes them.
  const AssetEntry entries[] = {
      {"/assets/rest-fire-loop-Ab12.mp4", 0, 0, 0},
      {"/assets/rest-fire-loopy-Zz.mp4", 0, 0, 0},
      {"/assets/rest-sea-loop.mp4", 0, 0, 0},
      {"/assets/rest-snow-loop-x.webm", 0, 0, 0},
      {"/index.html", 0, 0, 0},
  };
  const AssetTable t{entries, std::size(entries), nullptr};
  const std::pair<const char*, const char*> cases[] = {
      {"fire", "/assets/rest-fire-loop-Ab12.mp4"},
      {"sea", "/assets/rest-sea-loop.mp4"},
      {"snow", nullptr},  // not an mp4
      {"rain", nullptr},
      {"fire-loopy", nullptr},
      {"../assets/rest-fire", nullptr},
      {"Fire", nullptr},
      {"", nullptr},
  };
  for (const auto& [scene, path] : cases) {
    const AssetEntry* e = find_loop_video(t, scene);
    if (!path) {
      EXPECT_EQ(e, nullptr) << scene;
    } else {
      ASSERT_NE(e, nullptr) << scene;
      EXPECT_STREQ(e->path, path);
    }
  }
}

TEST(Assets, ContentTypeByExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/index-AbC_12-x.js", "text/javascript; charset=utf-8"},
      {"/assets/index-a.css", "text/css; charset=utf-8"},
      {"/favicon.png", "image/png"},
      {"/assets/woodland-x.webp", "image/webp"},
      {"/assets/rest-rain-loop-x.mp4", "video/mp4"},
      {"/assets/rain-x.mp3", "audio/mpeg"},
      {"/assets/FILE.PNG", "image/png"},
      {"/assets/no-extension", "application/octet-stream"},
      {"/assets.d/readme", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

TEST(Assets, PolicyAdmitsOnlyThePageItself) {
  EXPECT_EQ(content_security_policy(),
            "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob: asset:; "
            "connect-src 'self' ipc:; media-src 'self' blob:");
}

TEST(Ipc, MessagesAreCheckedForPageKeyAndShape) {
  const std::string key = "0123456789abcdefghij";
  const std::string page = "tide://app/index.html#main";
  struct Case {
    std::string body, uri;
    bool ok;
    std::string command;
  };
  const Case cases[] = {
      {R"({"key":"0123456789abcdefghij","command":"get_snapshot","args":{}})", page, true, "get_snapshot"},
      {R"({"key":"0123456789abcdefghij","command":"get_snapshot"})", page, true, "get_snapshot"},
      {R"({"key":"0123456789abcdefghij","command":"x","args":null})", "tide://app/index.html#cloud", true, "x"},
      {R"({"command":"get_snapshot","args":{}})", page, false, ""},
      {R"({"key":"0123456789abcdefghiJ","command":"get_snapshot"})", page, false, ""},
      {R"({"key":"0123456789abcdefghij0","command":"get_snapshot"})", page, false, ""},
      {R"({"key":123,"command":"get_snapshot"})", page, false, ""},
      {R"({"key":"0123456789abcdefghij","command":"get_snapshot"})", "http://127.0.0.1/index.html", false, ""},
      {R"({"key":"0123456789abcdefghij","command":"get_snapshot"})", "about:blank", false, ""},
      {R"({"key":"0123456789abcdefghij","command":"get_snapshot"})", "tide://app.evil/index.html", false, ""},
      {R"({"key":"0123456789abcdefghij","command":"get_snapshot"})", "tide://other/index.html", false, ""},
      {R"({"key":"0123456789abcdefghij","command":""})", page, false, ""},
      {R"({"key":"0123456789abcdefghij","command":"x","args":[1]})", page, false, ""},
      {R"(["0123456789abcdefghij","x"])", page, false, ""},
      {"not json", page, false, ""},
  };
  for (const auto& c : cases) {
    auto r = read_ipc_message(c.body, key, c.uri);
    EXPECT_EQ(r.has_value(), c.ok) << c.body << " from " << c.uri;
    if (r && c.ok) {
      EXPECT_EQ(r->command, c.command);
    }
  }
}

TEST(Ipc, ReplyTextKeepsTheErrorsJsonType) {
  EXPECT_EQ(ipc_reply_text(nlohmann::json{{"a", 1}}), R"({"ok":true,"value":{"a":1}})");
  EXPECT_EQ(ipc_reply_text(std::unexpected(nlohmann::json("保存失败"))), R"({"error":"保存失败","ok":false})");
  EXPECT_EQ(ipc_reply_text(std::unexpected(nlohmann::json::array({"a", "b"}))), R"({"error":["a","b"],"ok":false})");
  EXPECT_EQ(ipc_reply_text(nlohmann::json()), R"({"ok":true,"value":null})");
  // JSON text already written goes in as it is, and reads back as the value would.
  for (const auto& [ok, text] :
       std::vector<std::pair<bool, std::string>>{{true, R"({"z":[1,2.5,"\u2028"],"a":{"b":null}})"},
                                                 {false, R"("保存失败")"},
                                                 {false, R"(["a","b"])"},
                                                 {true, "null"}}) {
    const auto value = nlohmann::json::parse(text);
    const std::string written = ipc_reply_text(ok, text);
    EXPECT_NE(written.find(text), std::string::npos) << written;
    EXPECT_EQ(nlohmann::json::parse(written),
              nlohmann::json::parse(ipc_reply_text(ok ? IpcResult(value) : IpcResult(std::unexpected(value)))));
  }
}

TEST(MainQueue, AnswersInlineOnTheMainThreadAndByJobElsewhere) {
  MainQueue q;
  EXPECT_EQ(q.call<int>([] { return 7; }, std::chrono::milliseconds(0)), 7);

  std::optional<int> fromWorker;
  std::thread worker([&] { fromWorker = q.call<int>([] { return 42; }, std::chrono::seconds(10)); });
  test::spin_until([&] { return fromWorker.has_value(); }, std::chrono::seconds(10));
  worker.join();
  EXPECT_EQ(fromWorker, 42);

  // Nobody runs the loop: the caller gives up at its deadline.
  std::optional<int> late = 0;
  const auto start = std::chrono::steady_clock::now();
  std::thread slow([&] { late = q.call<int>([] { return 1; }, std::chrono::milliseconds(150)); });
  slow.join();
  EXPECT_FALSE(late.has_value());
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
  test::spin_for(std::chrono::milliseconds(20));  // the late job still runs, its answer goes nowhere

  // A closed queue refuses at once instead of letting the caller wait.
  q.close();
  EXPECT_FALSE(q.post([] {}));
  const auto t0 = std::chrono::steady_clock::now();
  std::optional<int> refused = 0;
  std::thread closed([&] { refused = q.call<int>([] { return 1; }, std::chrono::seconds(10)); });
  closed.join();
  EXPECT_FALSE(refused.has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
}

TEST(MainQueue, AReleaseAWorkerPostsAfterCloseStillRunsOnTheMainThread) {
  std::vector<std::string> ran;
  {
    MainQueue q;
    const MainQueue::Handle h = q.handle();
    EXPECT_TRUE(h.post_release([&] { ran.push_back("before"); }));  // waiting when the queue closes
    q.close();
    std::thread worker([&] {
      EXPECT_FALSE(h.post([&] { ran.push_back("job"); }));
      EXPECT_TRUE(h.post_release([&] { ran.push_back("first"); }));
      EXPECT_TRUE(h.post_release([&] { ran.push_back("second"); }));
    });
    worker.join();
    EXPECT_TRUE(ran.empty());  // nothing runs on the worker
    q.run_late();
    EXPECT_EQ(ran, (std::vector<std::string>{"before", "first", "second"}));
    EXPECT_TRUE(h.post_release([&] { ran.push_back("at the end"); }));
  }  // the owner's end runs what is left
  EXPECT_EQ(ran.back(), "at the end");
}

TEST(Autostart, EntryCarriesTheQuotedProgramAndTheLoginArgument) {
  const auto config = test::test_home() / "autostart-config";
  const std::filesystem::path program = "/opt/tide well/bin/tide-well";
  ASSERT_TRUE(set_launch_at_login(true, config, program).has_value());
  EXPECT_TRUE(launch_at_login_enabled(config));
  const std::string text = slurp(config / "autostart" / "app.tidemark.TideWell.desktop");
  EXPECT_NE(text.find("\nExec=\"/opt/tide well/bin/tide-well\" --autostart\n"), std::string::npos) << text;
  // The launcher in the application menu starts the program with no argument.
  const auto data = test::test_home() / "launcher-data";
  ASSERT_TRUE(install_desktop_launcher(data, program, "").has_value());
  EXPECT_NE(slurp(data / "applications" / "app.tidemark.TideWell.desktop").find("\nExec=\"/opt/tide well/bin/tide-well\"\n"),
            std::string::npos);
  EXPECT_NE(text.find("Name=TideMark\n"), std::string::npos);
  EXPECT_NE(text.find("Type=Application\n"), std::string::npos);
  ASSERT_TRUE(set_launch_at_login(false, config, program).has_value());
  EXPECT_FALSE(launch_at_login_enabled(config));
  EXPECT_TRUE(set_launch_at_login(false, config, program).has_value());  // already off

  // A file where the folder should be makes the switch fail, not crash.
  const auto blocked = test::test_home() / "blocked-config";
  std::ofstream(blocked) << "x";
  EXPECT_FALSE(set_launch_at_login(true, blocked, program).has_value());
}

// A link planted at the name the desktop files were once written through
// (the file's name and ".tmp") is never followed: its target stays as it
// was, and each desktop file is written in its place.
TEST(Autostart, DesktopFilesAreNeverWrittenThroughAPlantedLink) {
  const auto root = test::test_home() / "autostart-links";
  const auto config = root / "config";
  const auto data = root / "data";
  const auto entry = config / "autostart" / "app.tidemark.TideWell.desktop";
  const auto launcher = data / "applications" / "app.tidemark.TideWell.desktop";
  const auto icon = data / "icons" / "hicolor" / "64x64" / "apps" / "app.tidemark.TideWell.png";
  const auto target = root / "target";
  std::filesystem::create_directories(root);
  std::ofstream(target) << "untouched";
  for (const auto& file : {entry, launcher, icon}) {
    std::filesystem::create_directories(file.parent_path());
    std::filesystem::create_symlink(target, file.string() + ".tmp");
  }
  ASSERT_TRUE(set_launch_at_login(true, config, "/usr/bin/tide-well").has_value());
  ASSERT_TRUE(install_desktop_launcher(data, "/usr/bin/tide-well", "PNG bytes").has_value());
  EXPECT_EQ(slurp(target), "untouched");
  EXPECT_NE(slurp(entry).find("\nExec=\"/usr/bin/tide-well\" --autostart\n"), std::string::npos) << slurp(entry);
  EXPECT_NE(slurp(launcher).find("\nExec=\"/usr/bin/tide-well\"\n"), std::string::npos) << slurp(launcher);
  EXPECT_EQ(slurp(icon), "PNG bytes");
  for (const auto& file : {entry, launcher, icon}) EXPECT_FALSE(std::filesystem::is_symlink(file));
}

// Whatever stands at the desktop files' own names makes way: nothing there
// is opened or read past a desktop file's size (a FIFO or a link to
// /dev/zero there held the start), no link is written through, and a
// folder is moved aside.
TEST(Autostart, OddObjectsAtTheDesktopFilesNamesMakeWay) {
  int n = 0;
  for (const auto& odd : test::odd_objects()) {
    SCOPED_TRACE(odd.what);
    const auto root = test::test_home() / ("autostart-odd-" + std::to_string(n++));
    const auto config = root / "config";
    const auto data = root / "data";
    const auto entry = config / "autostart" / "app.tidemark.TideWell.desktop";
    const auto launcher = data / "applications" / "app.tidemark.TideWell.desktop";
    const auto icon = data / "icons" / "hicolor" / "64x64" / "apps" / "app.tidemark.TideWell.png";
    for (const auto& file : {entry, launcher, icon}) {
      std::filesystem::create_directories(file.parent_path());
      ASSERT_TRUE(test::plant_odd_object(file, odd.kind));
    }
    // An earlier entry is refreshed only when it is a regular file; nothing
    // else at its name is read.
    ASSERT_TRUE(refresh_launch_at_login(config).has_value());
    ASSERT_TRUE(set_launch_at_login(true, config, "/usr/bin/tide-well").has_value());
    ASSERT_TRUE(install_desktop_launcher(data, "/usr/bin/tide-well", "PNG bytes").has_value());
    for (const auto& file : {entry, launcher, icon}) {
      EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file))) << file;
      EXPECT_TRUE(test::odd_object_kept_aside(file, odd.kind)) << file;
    }
    EXPECT_NE(slurp(entry).find("\nExec=\"/usr/bin/tide-well\" --autostart\n"), std::string::npos) << slurp(entry);
    EXPECT_NE(slurp(launcher).find("\nExec=\"/usr/bin/tide-well\"\n"), std::string::npos) << slurp(launcher);
    EXPECT_EQ(slurp(icon), "PNG bytes");
  }
}

TEST(Autostart, AnEarlierEntryGetsTheLoginArgumentAndKeepsTheRest) {
  const auto config = test::test_home() / "autostart-refresh";
  const auto entry = config / "autostart" / "app.tidemark.TideWell.desktop";
  EXPECT_TRUE(refresh_launch_at_login(config).has_value());  // no entry: nothing written
  EXPECT_FALSE(launch_at_login_enabled(config));

  std::filesystem::create_directories(entry.parent_path());
  std::ofstream(entry) << "[Desktop Entry]\nType=Application\nExec=\"/usr/bin/tide-well\"\nHidden=true\n";
  ASSERT_TRUE(refresh_launch_at_login(config).has_value());
  const std::string once = slurp(entry);
  EXPECT_EQ(once, "[Desktop Entry]\nType=Application\nExec=\"/usr/bin/tide-well\" --autostart\nHidden=true\n");
  ASSERT_TRUE(refresh_launch_at_login(config).has_value());
  EXPECT_EQ(slurp(entry), once);  // the argument is added once

  // What the program writes itself is already current.
  ASSERT_TRUE(set_launch_at_login(true, config, "/usr/bin/tide-well").has_value());
  const std::string written = slurp(entry);
  ASSERT_TRUE(refresh_launch_at_login(config).has_value());
  EXPECT_EQ(slurp(entry), written);
}

TEST(Autostart, OnlyTheEntrysOwnArgumentMakesALoginStart) {
  const std::pair<std::vector<const char*>, bool> cases[] = {
      {{}, false},
      {{"--autostart"}, true},
      {{"--gapplication-service", "--autostart"}, true},
      {{"--autostart=1"}, false},
      {{"autostart"}, false},
  };
  for (const auto& [args, login] : cases) {
    EXPECT_EQ(is_login_start(static_cast<int>(args.size()), args.data()), login) << args.size();
  }
}

TEST(InputMethod, InPlaceOfXimTheAnsweringServersOwnModuleElseGtksOwn) {
  const std::vector<std::string> none;
  const std::vector<std::string> fcitx{"fcitx"};
  const std::vector<std::string> both{"fcitx", "ibus"};
  struct Case {
    const char* xmodifiers;
    const std::vector<std::string>& servers;
    const char* server;
  };
  const Case cases[] = {
      {"", none, ""},           {"", both, "fcitx"},           {"@im=ibus", both, "ibus"},
      {"@im=ibus", fcitx, ""},  {"@im=none", fcitx, ""},       {"@im=", fcitx, "fcitx"},
      {"@im=fcitx@x=y", fcitx, "fcitx"},
  };
  for (const auto& c : cases) EXPECT_EQ(answering_xim_server(c.xmodifiers, c.servers), c.server) << c.xmodifiers;
  EXPECT_EQ(module_instead_of_xim(""), "gtk-im-context-simple");
  EXPECT_EQ(module_instead_of_xim("fcitx"), "fcitx:gtk-im-context-simple");
  EXPECT_EQ(module_instead_of_xim("a:b"), "gtk-im-context-simple");
}

TEST(Autostart, ExecQuotingEscapesSpecialCharacters) {
  const std::pair<const char*, const char*> cases[] = {
      {"/usr/bin/tide-well", R"("/usr/bin/tide-well")"},
      {"/a b/c", R"("/a b/c")"},
      {"/a\"b", R"("/a\\"b")"},
      {"/a$b`c", R"("/a\\$b\\`c")"},
      {"/a\\b", R"("/a\\\\b")"},
      {"/100%/x", R"("/100%%/x")"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(desktop_exec_quote(in), out) << in;
}

TEST(SingleInstance, TheSecondClaimHandsOverToTheFirst) {
  const auto dir = test::test_home() / "run" / "instance-test";
  auto first = LocalInstance::claim(dir);
  ASSERT_TRUE(first.has_value()) << first.error();
  ASSERT_NE(first->get(), nullptr);
  EXPECT_EQ(std::filesystem::status(dir).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  int activations = 0;
  (*first)->listen([&] { ++activations; });

  auto second = LocalInstance::claim(dir);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->get(), nullptr);

  std::optional<bool> sent;
  std::thread t([&] { sent = LocalInstance::signal_running(dir).has_value(); });
  test::spin_until([&] { return sent.has_value(); }, std::chrono::seconds(5));
  t.join();
  EXPECT_EQ(sent, true);
  test::spin_until([&] { return activations == 1; }, std::chrono::seconds(2));
  EXPECT_EQ(activations, 1);

  // Once the first ends, a stale socket does not stop the next start.
  first->reset();
  auto third = LocalInstance::claim(dir);
  ASSERT_TRUE(third.has_value());
  EXPECT_NE(third->get(), nullptr);

  const auto file = test::test_home() / "run" / "not-a-folder";
  std::ofstream(file) << "x";
  EXPECT_FALSE(LocalInstance::claim(file).has_value());
}

// A peer that connects to the instance's socket and never says a word (-1 when the
// connection failed).
int connect_silent_peer(const std::filesystem::path& dir) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = (dir / "instance.sock").string();
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TEST(SingleInstance, SilentPeersDoNotHoldTheWindowThread) {
  const auto dir = test::test_home() / "run" / "instance-silent";
  auto first = LocalInstance::claim(dir);
  ASSERT_TRUE(first.has_value()) << first.error();
  ASSERT_NE(first->get(), nullptr);
  int activations = 0;
  (*first)->listen([&] { ++activations; });
  std::vector<int> silent;
  for (int i = 0; i < 6; ++i) {  // within the listen backlog: nothing accepts while they connect
    const int fd = connect_silent_peer(dir);
    ASSERT_GE(fd, 0);
    silent.push_back(fd);
  }
  auto open_peers = [&] {
    int n = 0;
    for (int fd : silent) {
      char c;
      if (::recv(fd, &c, 1, MSG_DONTWAIT) < 0 && errno == EAGAIN) ++n;
    }
    return n;
  };
  // The window thread's turns take them in without waiting on any: all still open after.
  for (int i = 0; i < 50 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
  EXPECT_EQ(open_peers(), 6);
  // A launch meanwhile is heard; each silent peer goes at its short limit.
  std::optional<bool> sent;
  std::thread t([&] { sent = LocalInstance::signal_running(dir).has_value(); });
  test::spin_until([&] { return sent.has_value() && activations == 1; }, std::chrono::seconds(5));
  t.join();
  EXPECT_EQ(sent, true);
  EXPECT_EQ(activations, 1);
  EXPECT_TRUE(test::spin_until([&] { return open_peers() == 0; }, std::chrono::seconds(5)));
  for (int fd : silent) ::close(fd);
}

// As many silent peers as the instance hears at once, each let in before
// the launch: the launch still gets through (the oldest silent one makes
// room) and the window is asked for.
TEST(SingleInstance, ALaunchGetsThroughAFullHouseOfSilentPeers) {
  const auto dir = test::test_home() / "run" / "instance-full";
  auto first = LocalInstance::claim(dir);
  ASSERT_TRUE(first.has_value()) << first.error();
  ASSERT_NE(first->get(), nullptr);
  int activations = 0;
  (*first)->listen([&] { ++activations; });
  std::vector<int> silent;
  for (int i = 0; i < 16; ++i) {
    const int fd = connect_silent_peer(dir);
    ASSERT_GE(fd, 0);
    silent.push_back(fd);
    // Taken in before the next one, so the backlog never fills.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }
  std::optional<bool> sent;
  std::thread t([&] { sent = LocalInstance::signal_running(dir).has_value(); });
  test::spin_until([&] { return sent.has_value() && activations == 1; }, std::chrono::seconds(5));
  t.join();
  EXPECT_EQ(sent, true);
  EXPECT_EQ(activations, 1);
  for (int fd : silent) ::close(fd);
}

TEST(Renderer, AGpuIsARenderNodeInTheDriFolder) {
  const auto root = test::test_home() / "dri-test";
  std::filesystem::remove_all(root);
  struct Case {
    const char* name;
    std::vector<std::string> entries;
    bool gpu;
  };
  const std::vector<Case> cases = {
      {"no folder", {}, false},
      {"card only", {"card0", "by-path"}, false},
      {"render node", {"card0", "renderD128"}, true},
  };
  for (const auto& c : cases) {
    const auto dir = root / c.name;
    if (!c.entries.empty()) std::filesystem::create_directories(dir);
    for (const auto& e : c.entries) std::ofstream(dir / e) << "";
    EXPECT_EQ(gpu_render_node_present(dir), c.gpu) << c.name;
  }
  // A file where the folder should be is no GPU.
  std::ofstream(root / "file") << "";
  EXPECT_FALSE(gpu_render_node_present(root / "file"));
}

TEST(Renderer, WithoutAGpuWebKitDrawsWithoutOpenGlUnlessTheUserSaidOtherwise) {
  using Env = std::vector<std::pair<std::string, std::string>>;
  const std::pair<std::string, std::string> off{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"};
  const std::pair<std::string, std::string> device{"WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/null"};
  const std::pair<std::string, std::string> noGl{"GDK_GL", "disable"};
  struct Case {
    const char* name;
    bool gpu;
    const char* disable;
    const char* deviceFile;
    Env expected;
  };
  const std::vector<Case> cases = {
      {"a GPU: nothing set", true, nullptr, nullptr, {}},
      {"a GPU, renderer switched off by the user", true, "1", nullptr, {}},
      {"no GPU", false, nullptr, nullptr, {off, device, noGl}},
      {"no GPU, renderer off by the user", false, "1", nullptr, {device, noGl}},
      {"no GPU, renderer forced on by the user", false, "0", nullptr, {}},
      {"no GPU, the user's device file", false, nullptr, "/dev/dri/renderD129", {off, noGl}},
  };
  for (const auto& c : cases) EXPECT_EQ(webkit_environment(c.gpu, c.disable, c.deviceFile), c.expected) << c.name;
}

}  // namespace
}  // namespace tide
