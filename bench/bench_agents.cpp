// Local agents and updates: a fake agent that answers at once, end to end
// through the command-line run; the detection without the node probe; and
// the resident memory a 256 MiB download from a local server adds.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include <openssl/evp.h>

#include "ai/mod_agents.h"
#include "updater/updater.h"

namespace fs = std::filesystem;
using namespace tide;

namespace {

// A temporary machine: fake programs first on PATH, HOME and the runtime
// folder temporary (set once for the whole benchmark process).
struct Machine {
  fs::path root;
  Machine() {
    char tmpl[] = "/tmp/tide-bench-agents-XXXXXX";
    root = ::mkdtemp(tmpl);
    for (const char* d : {"bin", "home", "run", "cache"}) fs::create_directories(root / d);
    fs::permissions(root / "run", fs::perms::owner_all);
    std::ofstream(root / "bin/claude") << "#!/bin/sh\ncat >/dev/null\necho answer\n";
    std::ofstream(root / "bin/npm") << "#!/bin/sh\nexit 0\n";
    ::chmod((root / "bin/claude").c_str(), 0755);
    ::chmod((root / "bin/npm").c_str(), 0755);
    ::setenv("PATH", ((root / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
  }
  ~Machine() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

Machine& machine() {
  static Machine m;
  return m;
}

void BM_FakeAgentEndToEnd(benchmark::State& state) {
  machine();
  AiSettings s;
  s.provider = AiProvider::localAgent;
  s.agentTransport = AgentTransport::auto_;
  s.agentPreset = "claude";
  auto backends = default_ai_backends();
  for (auto _ : state) {
    auto r = ask_ai(*backends, s, "bench", "SYS", "USER", nlohmann::json::object());
    if (!r || *r != "answer") state.SkipWithError("the fake agent did not answer");
  }
}
BENCHMARK(BM_FakeAgentEndToEnd)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_DetectionWithoutNodeProbe(benchmark::State& state) {
  machine();
  for (auto _ : state) {
    const AgentEnvironment env = AgentEnvironment::from_process();
    InstallEnv install;
    if (auto npm = find_executable("npm", env)) install.npmPath = npm->string();
    auto entries = agent_env_entries(install, env);
    benchmark::DoNotOptimize(local_ai_env_json(LocalAiEnv{false, "", {}, std::move(entries), install}));
  }
}
BENCHMARK(BM_DetectionWithoutNodeProbe)->Unit(benchmark::kMillisecond);

long max_rss_kib() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// A 256 MiB installer served by python's http.server in a process of its
// own, so the server's memory is not counted.
void BM_Download256MiB(benchmark::State& state) {
  Machine& m = machine();
  const fs::path site = m.root / "site";
  fs::create_directories(site);
  const std::size_t size = std::size_t{256} << 20;
  std::string sha;
  {
    std::ofstream f(site / "TideWell-9.deb", std::ios::binary);
    std::vector<char> block(1 << 20);
    std::mt19937 rng(7);
    for (auto& c : block) c = static_cast<char>(rng());
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    for (std::size_t i = 0; i < size / block.size(); ++i) {
      block[0] = static_cast<char>(i);
      f.write(block.data(), static_cast<std::streamsize>(block.size()));
      EVP_DigestUpdate(ctx, block.data(), block.size());
    }
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_DigestFinal_ex(ctx, md, &len);
    EVP_MD_CTX_free(ctx);
    for (unsigned i = 0; i < len; ++i) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", md[i]);
      sha += hex;
    }
  }
  const int port = 18000 + static_cast<int>(::getpid() % 2000);
  std::ofstream(site / "latest.json") << R"({"version":"9.0.0","platforms":{")" << update_platform_key()
                                      << R"(":{"url":"http://127.0.0.1:)" << port << R"(/TideWell-9.deb","sha256":")"
                                      << sha << "\"}}}";
  const pid_t server = ::fork();
  if (server == 0) {
    ::chdir(site.c_str());
    const std::string p = std::to_string(port);
    ::execl("/usr/bin/python3", "python3", "-m", "http.server", p.c_str(), "--bind", "127.0.0.1", nullptr);
    ::_exit(127);
  }
  const std::string manifest = "http://127.0.0.1:" + std::to_string(port) + "/latest.json";
  ::setenv("TIDEMARK_UPDATE_MANIFEST_URL", manifest.c_str(), 1);
  UpdaterState updater(std::make_shared<SystemClock>());
  for (int i = 0; i < 100; ++i) {  // until the server listens
    if (check_for_update(updater, true)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  long grew = 0;
  for (auto _ : state) {
    const long before = max_rss_kib();
    DownloadHooks hooks;
    auto r = download_and_install_update(updater, "http://127.0.0.1:" + std::to_string(port) + "/TideWell-9.deb",
                                         "9.0.0", sha, hooks);
    if (!r) state.SkipWithError(r.error().c_str());
    grew = std::max(grew, max_rss_kib() - before);
  }
  state.counters["rss_growth_MiB"] = static_cast<double>(grew) / 1024.0;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  ::kill(server, SIGTERM);
  ::waitpid(server, nullptr, 0);
}
BENCHMARK(BM_Download256MiB)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
