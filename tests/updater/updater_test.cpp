// The updater against a real server on 127.0.0.1: addresses, versions, the
// manifest reader, every check status, reuse and held results, the
// periodic duty, and the verified download with its events and refusals.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <mutex>
#include <thread>

#include "support/agent_sandbox.h"
#include "support/local_http_server.h"
#include "support/plain_words.h"
#include "support/sha256.h"
#include "core/text.h"
#include "testing/fake_clock.h"
#include "updater/updater.h"

namespace tide {
namespace {

using test::HttpAnswer;
using test::LocalHttpServer;
using test::sha256_hex;
namespace fs = std::filesystem;
using std::chrono::milliseconds;

// The environment variable for one test.
struct ManifestEnv {
  std::optional<std::string> saved;
  explicit ManifestEnv(const std::optional<std::string>& value) {
    if (const char* v = std::getenv("TIDEMARK_UPDATE_MANIFEST_URL")) saved = v;
    if (value)
      ::setenv("TIDEMARK_UPDATE_MANIFEST_URL", value->c_str(), 1);
    else
      ::unsetenv("TIDEMARK_UPDATE_MANIFEST_URL");
  }
  ~ManifestEnv() {
    if (saved)
      ::setenv("TIDEMARK_UPDATE_MANIFEST_URL", saved->c_str(), 1);
    else
      ::unsetenv("TIDEMARK_UPDATE_MANIFEST_URL");
  }
};

TEST(UpdateUrl, Table) {
  const std::string refused = "更新地址必须使用 HTTPS 协议";
  const std::string invalid = "更新地址格式无效，请检查是否有空格或其他多余的字符";
  struct Case {
    std::string url;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {"  https://example.com/x.json ", ""},
      {"http://localhost:8080/m.json", ""},
      {"http://127.0.0.1/m", ""},
      {"http://[::1]:9/m", ""},
      {"http://example.com/m", refused},
      {"HTTPS://example.com/m", refused},
      {"Http://127.0.0.1/m", refused},
      {"http://127.0.0.1.evil.com/m", refused},
      {"http://localhost.evil.com/", refused},
      {"http://user@127.0.0.1/m", refused},
      {"http://127.0.0.1@evil.com/m", refused},
      {"ftp://example.com/m", refused},
      {"https://", invalid},
      {"https://example.com/tide well.json", invalid},
      {"https://exa mple.com/m", invalid},
      {"", refused},
      {"http://127.0.0.2/m", refused},
  };
  for (const auto& c : cases) {
    auto r = check_update_url(c.url);
    EXPECT_EQ(r.has_value(), c.error.empty()) << c.url;
    if (r)
      EXPECT_EQ(*r, std::string(trim_unicode(c.url)));
    else
      EXPECT_EQ(r.error(), c.error) << c.url;
  }
}

TEST(UpdateVersions, ParseAndOrder) {
  struct Case {
    std::string text;
    std::optional<std::tuple<uint64_t, uint64_t, uint64_t, std::string>> v;
  };
  const Case cases[] = {
      {" v1.2 ", std::tuple{1u, 2u, 0u, ""}},
      {"VV2", std::tuple{2u, 0u, 0u, ""}},
      {"1.0.1+build.7", std::tuple{1u, 0u, 1u, ""}},
      {"1.0.2-beta.1", std::tuple{1u, 0u, 2u, "beta.1"}},
      {"1.0.1- ", std::tuple{1u, 0u, 1u, ""}},
      {"1.2.3.4", std::nullopt},
      {"1..2", std::nullopt},
      {"1.x", std::nullopt},
      {"", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) {
    auto v = parse_update_version(c.text);
    ASSERT_EQ(v.has_value(), c.v.has_value()) << c.text;
    if (!v) continue;
    EXPECT_EQ(std::tuple(v->major, v->minor, v->patch, v->pre.value_or("")), *c.v) << c.text;
  }
  auto cmp = [](std::string a, std::string b) {
    return compare_update_versions(*parse_update_version(a), *parse_update_version(b));
  };
  EXPECT_EQ(cmp("1.0.1", "1.0.1-rc"), 1);
  EXPECT_EQ(cmp("1.0.1-rc", "1.0.1-rc.1"), -1);
  EXPECT_EQ(cmp("1.0.2-alpha", "1.0.1"), 1);
  EXPECT_EQ(cmp("1.0.1+x", "1.0.1"), 0);
}

TEST(UpdateManifestReader, Faults) {
  EXPECT_TRUE(read_update_manifest(R"({"version":"1","extra":[1,{"a":1}]})"));
  struct Case {
    std::string text;
    std::string fault;  // a part of the description
  };
  const Case cases[] = {
      {R"({"version":"1","version":"2"})", "duplicate key \"version\""},
      {R"({"version":"1","platforms":{"a":{"url":"u","url":"v"}}})", "duplicate key \"url\""},
      {R"({"version":1})", "version"},
      {R"({"pubDate":"x"})", "missing field version"},
      {R"({"version":"1","force":"yes"})", "force"},
      {R"({"version":"1","platforms":{"linux-x86_64":{"size":3}}})", "url"},
      {R"({"version":"1","platforms":{"k":{"url":"u","size":-1}}})", "size"},
      {R"({"version":"1"} trailing)", ""},
      {R"([1])", "not a JSON object"},
  };
  for (const auto& c : cases) {
    auto m = read_update_manifest(c.text);
    ASSERT_FALSE(m) << c.text;
    EXPECT_NE(m.error().find(c.fault), std::string::npos) << m.error();
  }
  auto ok = read_update_manifest(
      R"({"version":"2","pubDate":null,"platforms":{"linux-x86_64":{"url":"u","size":null,"sha256":null}}})");
  ASSERT_TRUE(ok);
  EXPECT_FALSE(ok->platforms.at("linux-x86_64").sha256);
}

struct Checker {
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(1'000'000, 5'000);
  UpdaterState state{clock};
  LocalHttpServer server;
  ManifestEnv env{server.url("/latest.json")};
  void serve(const std::string& manifest, int status = 200) {
    server.answer("/latest.json", HttpAnswer{.status = status, .body = manifest});
  }
  std::string check(bool force = false) {
    auto r = check_for_update(state, force);
    return r ? write_update_check_result(*r).dump() : "ERR " + r.error();
  }
};

std::string key() { return std::string(update_platform_key()); }

TEST(UpdateCheck, StatusesTable) {
  struct Case {
    std::string manifest;
    int status;
    std::string want;
  };
  const std::string P = R"("platform":"linux-x86_64"})";
  const Case cases[] = {
      {R"({"version":"v1.2","notes":"n","pubDate":"d","force":true,"platforms":{"linux-x86_64":{"url":" https://dl.example/TideWell-1.2.AppImage ","sha256":"  ABCdef "}}})",
       200,
       R"({"status":"available","currentVersion":"1.0.1","latestVersion":"1.2","pubDate":"d","notes":"n","downloadUrl":"https://dl.example/TideWell-1.2.AppImage","sha256":"abcdef","force":true,)" +
           P},
      {R"({"version":"1.0.1+7","force":true})", 200,
       R"({"status":"upToDate","currentVersion":"1.0.1","latestVersion":"1.0.1+7","pubDate":null,"notes":null,"downloadUrl":null,"sha256":null,"force":false,)" +
           P},
      {R"({"version":"1.0.1-rc"})", 200, R"({"status":"upToDate",)"},
      {R"({"version":"1.0.2-beta","force":true})", 200,
       R"({"status":"unsupportedPlatform","currentVersion":"1.0.1","latestVersion":"1.0.2-beta","pubDate":null,"notes":null,"downloadUrl":null,"sha256":null,"force":true,)" +
           P},
      {R"({"version":"2","platforms":{"darwin-universal":{"url":"https://x/a.dmg"},"linux":{"url":"https://x/a.deb"}}})",
       200, R"({"status":"unsupportedPlatform",)"},
      {R"({"version":"2","platforms":{"linux-x86_64":{"url":"https://x/a.deb","sha256":" "}}})", 200,
       R"({"status":"available","currentVersion":"1.0.1","latestVersion":"2","pubDate":null,"notes":null,"downloadUrl":"https://x/a.deb","sha256":null,"force":false,)" +
           P},
      {R"({"version":"2","platforms":{"linux-x86_64":{"url":"http://x.example/a.deb"}}})", 200,
       "ERR 更新地址必须使用 HTTPS 协议"},
      {R"({"version":"1.2.3.4"})", 200, "ERR 更新清单版本号格式无效"},
      {R"({"version":"2","version":"3"})", 200, "ERR 更新清单解析失败：内容不是有效的更新清单"},
      {"not json", 200, "ERR 更新清单解析失败："},
      {"{}", 503, "ERR 更新检查返回异常状态（503）"},
      {std::string(std::size_t{1} << 20, ' ') + "{}", 200, "ERR 更新清单解析失败：清单超过 1 MiB"},
  };
  if (key() != "linux-x86_64") GTEST_SKIP() << "the table is written for x86_64 builds";
  for (const auto& c : cases) {
    Checker k;
    k.serve(c.manifest, c.status);
    const std::string got = k.check();
    EXPECT_EQ(got.substr(0, c.want.size()), c.want) << c.manifest.substr(0, 80);
  }
}

TEST(UpdateCheck, UnconfiguredAndAddressRefusals) {
  Checker k;
  {
    ManifestEnv blank(std::string("   "));
    EXPECT_EQ(
        k.check(),
        R"({"status":"unconfigured","currentVersion":"1.0.1","latestVersion":null,"pubDate":null,"notes":null,"downloadUrl":null,"sha256":null,"force":false,"platform":")" +
            key() + "\"}");
  }
  Checker fresh;
  {
    ManifestEnv plain(std::string("http://example.com/latest.json"));
    EXPECT_EQ(fresh.check(), "ERR 更新地址必须使用 HTTPS 协议");
  }
  // In the harness an unset address counts as blank.
  ManifestEnv unset(std::nullopt);
  UpdaterState harness(std::make_shared<FakeClock>(0, 0), UpdaterState::Options{.unsetManifestIsBlank = true});
  auto r = check_for_update(harness, false);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, "unconfigured");
  EXPECT_TRUE(fresh.server.requests().empty());
}

TEST(UpdateCheck, ReuseForceAndHeldResults) {
  Checker k;
  EXPECT_EQ(k.check(), "ERR 更新清单解析失败：内容不是有效的更新清单");  // the server's default answer
  k.serve(R"({"version":"1.0.0"})");
  const std::string first = k.check(true);
  ASSERT_NE(first.find("upToDate"), std::string::npos);
  const auto n = k.server.requests().size();
  k.serve(R"({"version":"3"})");
  k.clock->advance(29'999);
  EXPECT_EQ(k.check(), first);  // younger than 30 s: no request
  EXPECT_EQ(k.server.requests().size(), n);
  k.clock->advance(1);
  EXPECT_NE(k.check().find("unsupportedPlatform"), std::string::npos);
  EXPECT_EQ(k.server.requests().size(), n + 1);
  k.clock->advance(10'000);
  k.serve("{}", 503);
  // A failure hides behind the held result, whatever its age, forced or not.
  EXPECT_NE(k.check(true).find("unsupportedPlatform"), std::string::npos);
  EXPECT_EQ(k.server.requests().size(), n + 2);
  k.clock->advance(86'400'000);
  EXPECT_NE(k.check().find("unsupportedPlatform"), std::string::npos);
  EXPECT_NE(last_update_check(k.state)->status, "");
}

TEST(UpdateCheck, TwoChecksTogetherSendOneRequest) {
  Checker k;
  k.server.answer("/latest.json", HttpAnswer{.body = R"({"version":"1"})", .delay = milliseconds(300)});
  std::string a, b;
  std::thread t1([&] { a = k.check(); });
  std::this_thread::sleep_for(milliseconds(50));
  std::thread t2([&] { b = k.check(); });
  t1.join();
  t2.join();
  EXPECT_EQ(a, b);
  EXPECT_EQ(k.server.requests().size(), 1u);
}

TEST(UpdateCycle, EmitsOnChangeAcrossCycles) {
  Checker k;
  std::vector<std::string> events;
  auto emit = [&](const UpdateCheckResult& r) { events.push_back(r.status + "/" + r.latestVersion.value_or("-")); };
  auto tick = [&](int64_t ms) {
    k.clock->advance(ms);
    if (update_cycle_due(k.state)) update_cycle(k.state, emit);
  };
  k.serve("{}", 503);
  tick(9'999);
  EXPECT_TRUE(k.server.requests().empty());  // not yet 10 s after set-up
  tick(1);
  EXPECT_EQ(k.server.requests().size(), 1u);  // failed, nothing held: no event
  EXPECT_TRUE(events.empty());
  k.serve(R"({"version":"1.0.1"})");
  tick(21'599'999);
  EXPECT_EQ(k.server.requests().size(), 1u);
  tick(1);
  EXPECT_EQ(events, (std::vector<std::string>{"upToDate/1.0.1"}));
  k.serve(R"({"version":"1.1","platforms":{")" + key() + R"(":{"url":"https://x/a.deb"}}})");
  tick(21'600'000);
  k.serve(R"({"version":"1.1","notes":"changed","platforms":{")" + key() + R"(":{"url":"https://x/b.deb"}}})");
  tick(21'600'000);
  EXPECT_EQ(events, (std::vector<std::string>{"upToDate/1.0.1", "available/1.1"}));
  // A user check just before a cycle is reused and equal: nothing more.
  k.clock->advance(21'600'000 - 5'000);
  k.serve(R"({"version":"1.2","platforms":{")" + key() + R"(":{"url":"https://x/c.deb"}}})");
  check_for_update(k.state, true);
  tick(5'000);
  EXPECT_EQ(events.size(), 2u);
}

TEST(UpdateCycle, NothingWithoutAnUpdateServer) {
  // A build without an address (the default) and no override: the duty never runs.
  ManifestEnv unset(std::nullopt);
  auto clock = std::make_shared<FakeClock>(0, 0);
  UpdaterState state(clock, UpdaterState::Options{.unsetManifestIsBlank = true});
  EXPECT_FALSE(update_manifest_address(state));
  for (int cycle = 0; cycle < 3; ++cycle) {
    clock->advance(21'600'000);
    EXPECT_FALSE(update_cycle_due(state));
  }
  // The override names a server: the duty runs again.
  ManifestEnv set(std::string(" https://updates.example/latest.json "));
  EXPECT_EQ(update_manifest_address(state), "https://updates.example/latest.json");
  EXPECT_TRUE(update_cycle_due(state));
}

// ---- the download ----

struct Downloader {
  test::AgentSandbox box;  // HOME and the cache folder are temporary
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(1'000'000, 5'000);
  UpdaterState state;
  LocalHttpServer server;
  ManifestEnv env{server.url("/latest.json")};
  std::mutex mutex;
  std::vector<UpdateProgress> events;
  std::vector<std::string> revealed;
  std::optional<std::string> revealFails;

  explicit Downloader(UpdaterState::Options options = {.slowBodyLimit = std::chrono::seconds(1)})
      : state(clock, options) {
    test::AgentSandbox::set("XDG_CACHE_HOME", (box.root() / "cache").string());
  }
  fs::path dir() const { return box.root() / "cache/app.tidemark.TideWell/updates"; }
  // Offers `body` at `path` through a check.
  std::string offer(const std::string& path, const std::string& body, std::optional<std::string> digest = {},
                    std::optional<uint64_t> size = {}) {
    server.answer(path, HttpAnswer{.body = body, .contentType = "application/octet-stream"});
    const std::string sha = digest ? *digest : sha256_hex(body);
    const std::string shaJson = sha.empty() ? "null" : "\"" + sha + "\"";
    const std::string sizeJson = size ? R"(,"size":)" + std::to_string(*size) : "";
    server.answer("/latest.json", HttpAnswer{.body = R"({"version":"2","platforms":{")" + key() + R"(":{"url":")" +
                                                     server.url(path) + R"(","sha256":)" + shaJson + sizeJson + "}}}"});
    check_for_update(state, true);
    return server.url(path);
  }
  std::expected<std::string, std::string> get(const std::string& url, std::optional<std::string> sha = {}) {
    DownloadHooks hooks;
    hooks.emit = [this](const UpdateProgress& p) {
      std::lock_guard lock(mutex);
      events.push_back(p);
    };
    hooks.reveal = [this](const std::string& path) -> std::expected<void, std::string> {
      revealed.push_back(path);
      if (revealFails) return std::unexpected(*revealFails);
      return {};
    };
    return download_and_install_update(state, url, "2", sha, hooks);
  }
  std::vector<std::string> stages() {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e.stage);
    return out;
  }
  bool empty_dir() const { return !fs::exists(dir()) || fs::directory_iterator(dir()) == fs::directory_iterator(); }
};

TEST(InstallerName, Table) {
  struct Case {
    std::string url;
    std::string want;  // a name, or the sentence
  };
  const Case cases[] = {
      {"https://x/dl/tide-well_2.0_amd64.deb?sig=1#f", "tide-well_2.0_amd64.deb"},
      {"https://x/DL/TIDE-WELL.DEB", "TIDE-WELL.DEB"},
      {"https://x/a/-.tide.deb.", "tide.deb"},
      {"https://x/dl/tide-well_2.0+1~b_amd64.deb", "tide-well_2.0+1~b_amd64.deb"},
      // Anything but a plain name is refused: the finishing sentence quotes it as a command.
      {"https://x/a/tide%3A.deb", "安装包文件名无效"},
      {"https://x/dl/a$(id).deb", "安装包文件名无效"},
      {"https://x/dl/a;id.deb", "安装包文件名无效"},
      {"https://x/dl/a`id`.deb", "安装包文件名无效"},
      {"https://x/dl/a'b.deb", "安装包文件名无效"},
      {"https://x/dl/a&b.deb", "安装包文件名无效"},
      {"https://x/dl/安装包.deb", "安装包文件名无效"},
      // Only this program's own package is ever downloaded.
      {"https://x/dl/TideWell-2.0.dmg", "不支持的安装包文件格式"},
      {"https://x/dl/TideWell-2.0.AppImage", "不支持的安装包文件格式"},
      {"https://x/dl/tide-well-2.0.rpm", "不支持的安装包文件格式"},
      {"https://x/dl/", "安装包文件名无效"},
      {"https://x/dl/../a.deb", "安装包文件名无效"},
      {"https://x/dl\\..\\a.deb", "安装包文件名无效"},
      {"https://x/dl/a..deb", "安装包文件名无效"},
      {"https://x/dl/a.tar.gz", "不支持的安装包文件格式"},
      {"http://x.example/a.deb", "更新地址必须使用 HTTPS 协议"},
  };
  for (const auto& c : cases) {
    auto r = installer_file_name(c.url);
    EXPECT_EQ(r ? *r : r.error(), c.want) << c.url;
  }
}

TEST(UpdateDownload, VerifiedFileIsShownWithEvents) {
  Downloader d;
  std::string body(300'000, 'b');
  const std::string url = d.offer("/dl/tide-well_2.0_amd64.deb", body);
  auto r = d.get(url + " ", sha256_hex(body));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "tide-well_2.0_amd64.deb");
  const fs::path file = d.dir() / "tide-well_2.0_amd64.deb";
  EXPECT_EQ(test::AgentSandbox::read(file), body);
  struct stat st {};
  ::stat(file.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ::stat(d.dir().c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(d.revealed, (std::vector<std::string>{file.string()}));
  const auto stages = d.stages();
  EXPECT_EQ(stages.front(), "downloading");
  EXPECT_EQ(d.events.front().message, "正在连接下载服务器…");
  EXPECT_EQ(stages.back(), "ready");
  EXPECT_EQ(stages[stages.size() - 2], "verifying");
  for (const auto& e : d.events) {
    if (e.stage == "downloading") {
      EXPECT_LE(e.percent, 99u);
    }
    EXPECT_EQ(e.filename, "tide-well_2.0_amd64.deb");
  }
  EXPECT_EQ(d.events.back().percent, 100u);
  // The finish says where the verified package is and how to install it.
  EXPECT_EQ(d.events.back().message, "安装包已校验，保存在 " + d.dir().string() +
                                         "：用软件安装器打开 tide-well_2.0_amd64.deb，或在该文件夹的终端里运行 "
                                         "sudo apt install ./tide-well_2.0_amd64.deb");
  EXPECT_EQ(d.events.back().downloadedBytes, body.size());
  EXPECT_EQ(d.events.back().totalBytes, body.size());
  EXPECT_EQ(
      write_update_progress(d.events.front()).dump(),
      R"({"stage":"downloading","downloadedBytes":0,"totalBytes":null,"percent":0,"message":"正在连接下载服务器…","filename":"tide-well_2.0_amd64.deb"})");
  EXPECT_FALSE(d.state.downloadRunning.load());
  // A new download of the same name replaces it.
  ASSERT_TRUE(d.get(url));
}

TEST(UpdateDownload, RefusalsBeforeAnythingStarts) {
  Downloader d;
  const std::string body = "installer";
  const std::string url = d.offer("/dl/a.deb", body);
  struct Case {
    std::string url;
    std::optional<std::string> sha;
    std::string error;
  };
  const Case cases[] = {
      {"http://example.com/a.deb", std::nullopt, "更新地址必须使用 HTTPS 协议"},
      {d.server.url("/dl/"), std::nullopt, "安装包文件名无效"},
      {d.server.url("/dl/a.zipx"), std::nullopt, "不支持的安装包文件格式"},
      {d.server.url("/dl/other.deb"), std::nullopt, "安装包信息与最近一次更新检查不符，请重新检查更新"},
      {url, std::string(64, '0'), "安装包信息与最近一次更新检查不符，请重新检查更新"},
  };
  for (const auto& c : cases) EXPECT_EQ(d.get(c.url, c.sha), std::unexpected(c.error)) << c.url;
  EXPECT_TRUE(d.events.empty());
  EXPECT_TRUE(d.empty_dir());
  // The given digest in capitals is the held one.
  std::string upper = sha256_hex(body);
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_TRUE(d.get(url, upper));

  Downloader noDigest;
  const std::string u2 = noDigest.offer("/dl/a.deb", body, std::string());
  EXPECT_EQ(noDigest.get(u2), std::unexpected("更新清单没有提供安装包的 SHA-256 校验值，已停止下载"));
  EXPECT_TRUE(noDigest.events.empty());
  Downloader noCheck;
  EXPECT_EQ(noCheck.get(noCheck.server.url("/dl/a.deb")),
            std::unexpected("安装包信息与最近一次更新检查不符，请重新检查更新"));
}

TEST(UpdateDownload, DigestMismatchLeavesNoFile) {
  Downloader d;
  const std::string url = d.offer("/dl/a.deb", "tampered", sha256_hex("original"));
  EXPECT_EQ(d.get(url), std::unexpected("安装包校验失败（SHA-256 不匹配），已自动丢弃"));
  EXPECT_TRUE(d.empty_dir());
  EXPECT_EQ(d.stages().back(), "error");
  EXPECT_EQ(d.events.back().percent, 100u);
  EXPECT_TRUE(d.revealed.empty());
  EXPECT_FALSE(d.state.downloadRunning.load());
}

TEST(UpdateDownload, FailuresTable) {
  struct Case {
    HttpAnswer answer;
    std::string error;
    std::string stage;
  };
  const std::string body(1000, 'z');
  const Case cases[] = {
      {HttpAnswer{.status = 404, .body = "nope"}, "下载服务器返回异常状态（404）", "error"},
      {HttpAnswer{.body = body, .cutAfter = 10}, "下载中断：", "error"},
      {HttpAnswer{.body = body, .headers = {{"Location", "http://127.0.0.1:1/x.deb"}}}, "", ""},
  };
  for (const auto& c : cases) {
    Downloader d;
    const std::string url = d.offer("/dl/a.deb", body);
    d.server.answer("/dl/a.deb", c.answer);
    auto r = d.get(url);
    if (c.error.empty()) {
      EXPECT_TRUE(r);  // a Location header on a 200 answer is not a redirect
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().substr(0, c.error.size()), c.error);
    EXPECT_EQ(d.stages().back(), c.stage);
    EXPECT_TRUE(d.empty_dir());
  }
  Downloader down;
  const std::string url = down.offer("/dl/a.deb", body);
  // The server address is kept; the port closed.
  const std::string dead = "http://127.0.0.1:1/dl/a.deb";
  {
    std::lock_guard lock(down.state.lastMutex);
    down.state.last->result.downloadUrl = dead;
  }
  auto r = down.get(dead);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("下载失败：", 0), 0u) << r.error();
  EXPECT_EQ(down.events.back().downloadedBytes, 0u);
  EXPECT_FALSE(down.events.back().totalBytes);
}

TEST(UpdateDownload, RedirectsOnlyToHttps) {
  Downloader d;
  const std::string url = d.offer("/dl/a.deb", "x");
  d.server.answer("/dl/a.deb",
                  HttpAnswer{.status = 302, .body = "", .headers = {{"Location", d.server.url("/dl/b.deb")}}});
  auto r = d.get(url);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("下载失败：", 0), 0u) << r.error();
  EXPECT_TRUE(d.empty_dir());
}

TEST(UpdateDownload, NoLengthAndRevealFailure) {
  Downloader d;
  const std::string body(200'000, 'n');
  const std::string url = d.offer("/dl/b.deb", body);
  d.server.answer("/dl/b.deb", HttpAnswer{.body = body, .noLength = true});
  d.revealFails = "no file manager";
  EXPECT_EQ(d.get(url), std::unexpected("无法打开安装包：no file manager"));
  for (const auto& e : d.events) {
    if (e.stage != "downloading") continue;
    EXPECT_EQ(e.percent, 0u);
    EXPECT_FALSE(e.totalBytes);
  }
  EXPECT_EQ(d.stages().back(), "error");
  EXPECT_TRUE(fs::exists(d.dir() / "b.deb"));  // verified and kept; only showing it failed
}

TEST(UpdateDownload, CancelAStalledBodyAndBusy) {
  Downloader d;
  const std::string body(100'000, 's');
  const std::string url = d.offer("/dl/a.deb", body);
  d.server.answer("/dl/a.deb", HttpAnswer{.body = body, .stallAfter = 1000});
  EXPECT_FALSE(update_cancel_download(d.state));
  std::expected<std::string, std::string> r;
  std::thread t([&] { r = d.get(url); });
  while (d.stages().size() < 2) std::this_thread::sleep_for(milliseconds(5));
  EXPECT_EQ(d.get(url), std::unexpected("已有安装包正在下载中"));  // no event of its own
  const auto n = d.stages().size();
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(update_cancel_download(d.state));
  t.join();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, milliseconds(1000));
  EXPECT_EQ(r, std::unexpected("已取消下载"));
  EXPECT_EQ(d.stages().size(), n + 1);
  EXPECT_EQ(d.stages().back(), "cancelled");
  EXPECT_EQ(d.events.back().downloadedBytes, 1000u);
  EXPECT_TRUE(d.empty_dir());
  EXPECT_FALSE(update_cancel_download(d.state));
  // A new download can start at once.
  d.server.answer("/dl/a.deb", HttpAnswer{.body = body});
  EXPECT_TRUE(d.get(url));
}

TEST(UpdateDownload, SlowBodyAndOversizeEnd) {
  Downloader d;  // a slow body ends after 1 s here (30 s in the program)
  const std::string body(5000, 'q');
  const std::string url = d.offer("/dl/a.deb", body);
  d.server.answer("/dl/a.deb", HttpAnswer{.body = body, .stallAfter = 10});
  auto r = d.get(url);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("下载中断：", 0), 0u) << r.error();
  EXPECT_TRUE(d.empty_dir());

  Downloader big;
  const std::string u2 = big.offer("/dl/a.deb", body);
  big.server.answer("/dl/a.deb",
                    HttpAnswer{.body = body, .headers = {{"Content-Length", "2147483648"}}, .noLength = true});
  EXPECT_EQ(big.get(u2), std::unexpected("下载中断：安装包超过 1 GiB"));
  EXPECT_EQ(big.stages().back(), "error");
  EXPECT_TRUE(big.empty_dir());
}

TEST(UpdateDownload, ATotalLimitEndsABodyThatNeverEnds) {
  // Never slow enough for the slow-body rule: only the total limit ends it.
  Downloader d(
      UpdaterState::Options{.slowBodyLimit = std::chrono::seconds(3600), .downloadLimit = std::chrono::seconds(1)});
  const std::string body(5000, 'q');
  const std::string url = d.offer("/dl/a.deb", body);
  d.server.answer("/dl/a.deb", HttpAnswer{.body = body, .stallAfter = 10});
  auto r = d.get(url);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("下载中断：", 0), 0u) << r.error();
  EXPECT_EQ(d.stages().back(), "error");
  EXPECT_TRUE(d.empty_dir());
}

TEST(UpdateDownload, PassingTheAnnouncedSizeDiscards) {
  const std::string body(5000, 'q');
  struct Case {
    const char* name;
    HttpAnswer answer;
  };
  const Case cases[] = {
      {"length announced", HttpAnswer{.body = body, .contentType = "application/octet-stream"}},
      {"no length", HttpAnswer{.body = body, .contentType = "application/octet-stream", .noLength = true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Downloader d;
    const std::string url = d.offer("/dl/a.deb", body, {}, 4000);
    d.server.answer("/dl/a.deb", c.answer);
    EXPECT_EQ(d.get(url), std::unexpected("下载中断：安装包大小与更新清单不符，已丢弃"));
    EXPECT_EQ(d.stages().back(), "error");
    EXPECT_TRUE(d.empty_dir());
  }
  // The announced size itself is fine.
  Downloader ok;
  const std::string url = ok.offer("/dl/a.deb", body, {}, body.size());
  EXPECT_TRUE(ok.get(url));
}

// What a user reads when a transfer fails: each cause in Chinese, without a
// library's English.
TEST(UpdateWords, EachFailureReadsInChinese) {
  struct Case {
    const char* cause;
    std::function<std::string()> run;
    std::string sentence;
  };
  const std::string body(1000, 'z');
  auto download = [&](HttpAnswer answer, std::optional<std::string> at = {}) {
    Downloader d;
    const std::string url = d.offer("/dl/a.deb", body);
    d.server.answer("/dl/a.deb", std::move(answer));
    std::string target = url;
    if (at) {
      std::lock_guard lock(d.state.lastMutex);
      d.state.last->result.downloadUrl = *at;
      target = *at;
    }
    auto r = d.get(target);
    return r ? std::string("ok") : r.error();
  };
  const Case cases[] = {
      {"check: nothing listens",
       [] {
         Checker k;
         ManifestEnv closed(std::string("http://127.0.0.1:1/latest.json"));
         return k.check();
       },
       "ERR 无法连接更新服务器：连接被拒绝"},
      {"check: not a manifest",
       [] {
         Checker k;
         k.serve("<html>maintenance</html>");
         return k.check();
       },
       "ERR 更新清单解析失败：内容不是有效的更新清单"},
      {"download: nothing listens", [&] { return download(HttpAnswer{}, "http://127.0.0.1:1/dl/a.deb"); },
       "下载失败：连接被拒绝"},
      {"download: redirected to plain http",
       [&] {
         return download(HttpAnswer{.status = 302, .body = "", .headers = {{"Location", "http://127.0.0.1:1/b.deb"}}});
       },
       "下载失败：地址被重定向到了不允许的位置"},
      {"download: cut off", [&] { return download(HttpAnswer{.body = body, .cutAfter = 10}); },
       "下载中断：回复无法读取"},
      {"download: headers, then silence", [&] { return download(HttpAnswer{.body = body, .stallAfter = 10}); },
       "下载中断：等待超时"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cause);
    const std::string got = c.run();
    EXPECT_EQ(got, c.sentence);
    EXPECT_EQ(test::foreign_words(got.starts_with("ERR ") ? got.substr(4) : got), "");
  }
}

TEST(UpdateDownload, FolderThatIsAFileIsRefused) {
  Downloader d;
  const std::string url = d.offer("/dl/a.deb", "x");
  fs::create_directories(d.dir().parent_path());
  std::ofstream(d.dir()) << "file";
  auto r = d.get(url);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("无法准备更新目录：", 0), 0u);
  EXPECT_TRUE(d.events.empty());
  EXPECT_FALSE(d.state.downloadRunning.load());
}

}  // namespace
}  // namespace tide
