// The address rule, versions, the manifest reader and the update check.
#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/text.h"
#include "net/http_client.h"
#include "updater/update_transfer.h"
#include "updater/updater.h"

namespace tide {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

constexpr std::size_t kManifestCap = std::size_t{1} << 20;

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlFree {
  void operator()(char* p) const { curl_free(p); }
};

std::optional<std::string> url_part(CURLU* u, CURLUPart part) {
  char* raw = nullptr;
  if (curl_url_get(u, part, &raw, 0) != CURLUE_OK || !raw) return std::nullopt;
  std::unique_ptr<char, CurlFree> p(raw);
  return std::string(raw);
}

std::string_view trim_ascii_ws(std::string_view s) { return trim_unicode(s); }

}  // namespace

std::string_view update_platform_key() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__i386__)
  return "linux-i686";
#elif defined(__arm__)
  return "linux-armv7";
#elif defined(__riscv) && __riscv_xlen == 64
  return "linux-riscv64";
#else
  return "linux-unknown";
#endif
}

std::expected<std::string, std::string> check_update_url(std::string_view text) {
  const std::string t(trim_ascii_ws(text));
  const bool https = t.starts_with("https://");
  const bool http = t.starts_with("http://");
  if (!https && !http) return std::unexpected(std::string(kUpdateAddressRefused));
  net::curl_global_once();
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, t.c_str(), 0) != CURLUE_OK)
    return std::unexpected(std::string(kUpdateAddressInvalid));
  auto host = url_part(u.get(), CURLUPART_HOST);
  if (!host || host->empty()) return std::unexpected(std::string(kUpdateAddressInvalid));
  if (http) {
    if (url_part(u.get(), CURLUPART_USER) || url_part(u.get(), CURLUPART_PASSWORD))
      return std::unexpected(std::string(kUpdateAddressRefused));
    if (*host != "127.0.0.1" && *host != "localhost" && *host != "[::1]")
      return std::unexpected(std::string(kUpdateAddressRefused));
  }
  return t;
}

// ---- versions ----

std::string update_version_text(std::string_view text) {
  std::string_view s = trim_unicode(text);
  while (!s.empty() && (s.front() == 'v' || s.front() == 'V')) s.remove_prefix(1);
  return std::string(s);
}

std::optional<UpdateVersion> parse_update_version(std::string_view text) {
  const std::string cleaned = update_version_text(text);
  std::string_view s = cleaned;
  if (auto plus = s.find('+'); plus != std::string_view::npos) s = s.substr(0, plus);
  s = trim_unicode(s);
  UpdateVersion v;
  std::string_view core = s;
  if (auto dash = s.find('-'); dash != std::string_view::npos) {
    core = s.substr(0, dash);
    const std::string_view pre = trim_unicode(s.substr(dash + 1));
    if (!pre.empty()) v.pre = std::string(pre);
  }
  std::vector<std::string_view> pieces;
  std::size_t i = 0;
  while (true) {
    const auto dot = core.find('.', i);
    pieces.push_back(core.substr(i, dot == std::string_view::npos ? std::string_view::npos : dot - i));
    if (dot == std::string_view::npos) break;
    i = dot + 1;
  }
  if (pieces.size() > 3) return std::nullopt;
  uint64_t* slots[] = {&v.major, &v.minor, &v.patch};
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    const std::string_view p = pieces[k];
    if (p.empty()) return std::nullopt;
    uint64_t n = 0;
    for (char c : p) {
      if (c < '0' || c > '9') return std::nullopt;
      const auto d = static_cast<uint64_t>(c - '0');
      if (n > (UINT64_MAX - d) / 10) return std::nullopt;
      n = n * 10 + d;
    }
    *slots[k] = n;
  }
  return v;
}

int compare_update_versions(const UpdateVersion& a, const UpdateVersion& b) {
  auto cmp = [](uint64_t x, uint64_t y) { return x < y ? -1 : x > y ? 1 : 0; };
  if (int c = cmp(a.major, b.major)) return c;
  if (int c = cmp(a.minor, b.minor)) return c;
  if (int c = cmp(a.patch, b.patch)) return c;
  if (!a.pre && !b.pre) return 0;
  if (!a.pre) return 1;
  if (!b.pre) return -1;
  const int c = a.pre->compare(*b.pre);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// ---- the manifest ----

namespace {

// Builds the document and refuses a key given twice in one object.
class StrictSax : public json::json_sax_t {
 public:
  json root;
  std::string fault;

  bool null() override { return put(nullptr); }
  bool boolean(bool v) override { return put(v); }
  bool number_integer(number_integer_t v) override { return put(v); }
  bool number_unsigned(number_unsigned_t v) override { return put(v); }
  bool number_float(number_float_t v, const string_t&) override { return put(v); }
  bool string(string_t& v) override { return put(v); }
  bool binary(binary_t&) override { return fail("binary value"); }
  bool start_object(std::size_t) override { return open(json::object()); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(json::array()); }
  bool end_array() override { return close(); }
  bool key(string_t& k) override {
    json* obj = stack_.back();
    if (obj->contains(k)) return fail("duplicate key \"" + k + "\"");
    key_ = k;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const json::exception& e) override { return fail(e.what()); }

 private:
  std::vector<json*> stack_;
  std::string key_;

  bool fail(std::string why) {
    if (fault.empty()) fault = std::move(why);
    return false;
  }
  json* place(json v) {
    if (stack_.empty()) {
      root = std::move(v);
      return &root;
    }
    json* parent = stack_.back();
    if (parent->is_array()) {
      parent->push_back(std::move(v));
      return &parent->back();
    }
    return &((*parent)[key_] = std::move(v));
  }
  bool put(json v) {
    place(std::move(v));
    return true;
  }
  bool open(json v) {
    stack_.push_back(place(std::move(v)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }
};

std::expected<std::optional<std::string>, std::string> opt_text(const json& obj, const char* key, const char* where) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) return std::unexpected(std::string("invalid type for ") + where + key + ", expected a string");
  return it->get<std::string>();
}

}  // namespace

std::expected<UpdateManifest, std::string> read_update_manifest(std::string_view text) {
  StrictSax sax;
  const bool ok = json::sax_parse(text.begin(), text.end(), &sax, json::input_format_t::json, true);
  if (!ok) return std::unexpected(sax.fault.empty() ? std::string("not valid JSON") : sax.fault);
  const json& doc = sax.root;
  if (!doc.is_object()) return std::unexpected("the manifest is not a JSON object");
  UpdateManifest m;
  auto version = doc.find("version");
  if (version == doc.end()) return std::unexpected("missing field version");
  if (!version->is_string()) return std::unexpected("invalid type for version, expected a string");
  m.version = version->get<std::string>();
  auto pub = opt_text(doc, "pubDate", "");
  if (!pub) return std::unexpected(pub.error());
  m.pubDate = *pub;
  auto notes = opt_text(doc, "notes", "");
  if (!notes) return std::unexpected(notes.error());
  m.notes = *notes;
  if (auto force = doc.find("force"); force != doc.end()) {
    if (!force->is_boolean()) return std::unexpected("invalid type for force, expected a boolean");
    m.force = force->get<bool>();
  }
  if (auto platforms = doc.find("platforms"); platforms != doc.end()) {
    if (!platforms->is_object()) return std::unexpected("invalid type for platforms, expected an object");
    for (const auto& [key, asset] : platforms->items()) {
      const std::string where = "platforms." + key + ".";
      if (!asset.is_object()) return std::unexpected("invalid type for platforms." + key + ", expected an object");
      PlatformAsset a;
      auto url = asset.find("url");
      if (url == asset.end()) return std::unexpected("missing field " + where + "url");
      if (!url->is_string()) return std::unexpected("invalid type for " + where + "url, expected a string");
      a.url = url->get<std::string>();
      if (auto size = asset.find("size"); size != asset.end() && !size->is_null()) {
        if (!size->is_number_unsigned())
          return std::unexpected("invalid type for " + where + "size, expected an unsigned integer");
        a.size = size->get<uint64_t>();
      }
      auto sha = opt_text(asset, "sha256", where.c_str());
      if (!sha) return std::unexpected(sha.error());
      a.sha256 = *sha;
      m.platforms.emplace(key, std::move(a));
    }
  }
  return m;
}

// ---- results ----

ordered_json write_update_check_result(const UpdateCheckResult& r) {
  auto opt = [](const std::optional<std::string>& v) { return v ? ordered_json(*v) : ordered_json(); };
  ordered_json j;
  j["status"] = r.status;
  j["currentVersion"] = kUpdateCurrentVersion;
  j["latestVersion"] = opt(r.latestVersion);
  j["pubDate"] = opt(r.pubDate);
  j["notes"] = opt(r.notes);
  j["downloadUrl"] = opt(r.downloadUrl);
  j["sha256"] = opt(r.sha256);
  j["force"] = r.force;
  j["platform"] = update_platform_key();
  return j;
}

std::expected<UpdateCheckResult, std::string> evaluate_update_manifest(const UpdateManifest& m) {
  auto latest = parse_update_version(m.version);
  if (!latest) return std::unexpected("更新清单版本号格式无效");
  UpdateCheckResult r;
  r.latestVersion = update_version_text(m.version);
  r.pubDate = m.pubDate;
  r.notes = m.notes;
  if (compare_update_versions(*parse_update_version(kUpdateCurrentVersion), *latest) >= 0) {
    r.status = "upToDate";
    return r;
  }
  r.force = m.force;
  auto asset = m.platforms.find(std::string(update_platform_key()));
  if (asset == m.platforms.end()) {
    r.status = "unsupportedPlatform";
    return r;
  }
  auto url = check_update_url(asset->second.url);
  if (!url) return std::unexpected(url.error());
  r.status = "available";
  r.downloadUrl = *url;
  r.size = asset->second.size;
  if (asset->second.sha256) {
    std::string sha(trim_unicode(*asset->second.sha256));
    for (char& c : sha)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (!sha.empty()) r.sha256 = std::move(sha);
  }
  return r;
}

// ---- the check ----

void TicketLock::lock() {
  std::unique_lock lock(mutex_);
  const uint64_t mine = next_++;
  turn_.wait(lock, [&] { return serving_ == mine; });
}

void TicketLock::unlock() {
  {
    std::lock_guard lock(mutex_);
    ++serving_;
  }
  turn_.notify_all();
}

UpdaterState::UpdaterState(std::shared_ptr<const Clock> c, Options o) : clock(std::move(c)), options(o) {
  setupAt = clock->monotonic_ms();
}

std::optional<UpdateCheckResult> last_update_check(UpdaterState& state) {
  std::lock_guard lock(state.lastMutex);
  if (!state.last) return std::nullopt;
  return state.last->result;
}

namespace {

std::optional<UpdateCheckResult> fresh_held(UpdaterState& state) {
  std::lock_guard lock(state.lastMutex);
  if (!state.last) return std::nullopt;
  const int64_t elapsed = state.clock->monotonic_ms() - state.last->checkedAt;
  if (elapsed / 1000 <= 29) return state.last->result;
  return std::nullopt;
}

std::expected<UpdateCheckResult, std::string> fetch_and_read(const UpdaterState& state, const std::atomic<bool>* stop) {
  const std::optional<std::string> address = update_manifest_address(state);
  if (!address) {
    UpdateCheckResult unconfigured;
    unconfigured.status = "unconfigured";
    return unconfigured;
  }
  auto url = check_update_url(*address);
  if (!url) return std::unexpected(url.error());

  UpdateTransfer t;
  t.url = *url;
  t.connectTimeout = std::chrono::seconds(8);
  t.totalTimeout = std::chrono::seconds(15);
  long status = 0;
  std::string body;
  bool over = false;
  t.onHeaders = [&](long s, std::optional<uint64_t> length) {
    status = s;
    if (s >= 200 && s <= 299 && length && *length > kManifestCap) over = true;
    return !over;
  };
  t.onBody = [&](std::string_view piece) {
    if (status < 200 || status > 299) return true;  // read and dropped
    if (body.size() + piece.size() > kManifestCap) {
      over = true;
      return false;
    }
    body.append(piece);
    return true;
  };
  t.stopped = [stop] { return stop && stop->load(); };
  const TransferOutcome out = run_update_transfer(t);
  if (over) return std::unexpected("更新清单解析失败：清单超过 1 MiB");
  if (out.kind == TransferOutcome::Kind::stopped) return std::unexpected("无法连接更新服务器：已停止");
  if (!out.headersSeen) return std::unexpected("无法连接更新服务器：" + out.detail);
  if (status < 200 || status > 299) return std::unexpected("更新检查返回异常状态（" + std::to_string(status) + "）");
  if (out.kind != TransferOutcome::Kind::done) return std::unexpected("更新清单解析失败：" + out.detail);
  auto manifest = read_update_manifest(body);
  if (!manifest) {
    std::fprintf(stderr, "[tide] update manifest: %s\n", manifest.error().c_str());
    return std::unexpected("更新清单解析失败：内容不是有效的更新清单");
  }
  return evaluate_update_manifest(*manifest);
}

}  // namespace

#ifndef TIDE_UPDATE_MANIFEST_URL
#define TIDE_UPDATE_MANIFEST_URL ""
#endif

std::optional<std::string> update_manifest_address(const UpdaterState& state) {
  const char* env = std::getenv("TIDEMARK_UPDATE_MANIFEST_URL");
  std::string address;
  if (env)
    address = std::string(trim_unicode(env));
  else if (!state.options.unsetManifestIsBlank)
    address = std::string(trim_unicode(TIDE_UPDATE_MANIFEST_URL));
  if (address.empty()) return std::nullopt;
  return address;
}

std::expected<UpdateCheckResult, std::string> check_for_update(UpdaterState& state, bool force,
                                                               const std::atomic<bool>* stop) {
  if (!force)
    if (auto held = fresh_held(state)) return *held;
  std::lock_guard checking(state.checkLock);
  if (!force)
    if (auto held = fresh_held(state)) return *held;
  auto result = fetch_and_read(state, stop);
  std::lock_guard lock(state.lastMutex);
  if (result) {
    state.last = UpdaterState::Held{*result, state.clock->monotonic_ms()};
    return result;
  }
  if (state.last) return state.last->result;  // a failure never replaces what is held
  return result;
}

// ---- the periodic duty ----

bool update_cycle_due(UpdaterState& state) {
  const int64_t now = state.clock->monotonic_ms();
  if (!update_manifest_address(state)) return false;  // no update server: nothing to do
  std::lock_guard lock(state.dutyMutex);
  if (state.cycleRunning) return false;
  const bool due = state.lastCycleEnded ? now - *state.lastCycleEnded >= 21'600'000 : now - state.setupAt >= 10'000;
  if (due) state.cycleRunning = true;
  return due;
}

void update_cycle(UpdaterState& state, const std::function<void(const UpdateCheckResult&)>& emit,
                  const std::atomic<bool>* stop) {
  const std::optional<UpdateCheckResult> before = last_update_check(state);
  auto now = check_for_update(state, false, stop);
  if (now && (!before || before->status != now->status || before->latestVersion != now->latestVersion) && emit)
    emit(*now);
  std::lock_guard lock(state.dutyMutex);
  state.cycleRunning = false;
  state.lastCycleEnded = state.clock->monotonic_ms();
}

}  // namespace tide
