// Updates: the address rule, versions, the manifest reader, the check with
// its held result, the periodic duty the host tick runs, and the download
// of an installer that is verified against the manifest's SHA-256 and then
// shown in the file manager. Nothing downloaded is ever run or opened here.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace tide {

inline constexpr std::string_view kUpdateCurrentVersion = "1.0.1";
inline constexpr std::string_view kUpdateUserAgent = "TideMark/1.0.1";
inline constexpr std::string_view kUpdateAddressRefused = "更新地址必须使用 HTTPS 协议";
// An https address that cannot be read as one (a space inside, no host).
inline constexpr std::string_view kUpdateAddressInvalid = "更新地址格式无效，请检查是否有空格或其他多余的字符";

// "linux-" and the build's architecture.
std::string_view update_platform_key();

// ---- addresses ----

// "https://…", or "http://" to 127.0.0.1, localhost or [::1] without a user
// part; the scheme in lower case as written. The trimmed address, or the
// refusal sentence (an address of an allowed scheme that cannot be read is
// told as such, not as a wrong scheme).
std::expected<std::string, std::string> check_update_url(std::string_view text);

// ---- versions ----

struct UpdateVersion {
  uint64_t major = 0, minor = 0, patch = 0;
  std::optional<std::string> pre;
};
std::optional<UpdateVersion> parse_update_version(std::string_view text);
// -1, 0 or 1.
int compare_update_versions(const UpdateVersion& a, const UpdateVersion& b);
// Trimmed and without leading "v"/"V".
std::string update_version_text(std::string_view text);

// ---- the manifest ----

struct PlatformAsset {
  std::string url;
  std::optional<uint64_t> size;
  std::optional<std::string> sha256;
};
struct UpdateManifest {
  std::string version;
  std::optional<std::string> pubDate;
  std::optional<std::string> notes;
  std::map<std::string, PlatformAsset> platforms;
  bool force = false;
};
// A repeated key, a member of the wrong type or text after the document is
// a failure (its description).
std::expected<UpdateManifest, std::string> read_update_manifest(std::string_view text);

// ---- the check ----

struct UpdateCheckResult {
  std::string status;  // "available", "upToDate", "unsupportedPlatform", "unconfigured"
  std::optional<std::string> latestVersion{};
  std::optional<std::string> pubDate{};
  std::optional<std::string> notes{};
  std::optional<std::string> downloadUrl{};
  std::optional<std::string> sha256{};
  bool force = false;
  // The installer's size as the manifest announced it (not sent to the page):
  // a download that passes it is cut off.
  std::optional<uint64_t> size{};
};
nlohmann::ordered_json write_update_check_result(const UpdateCheckResult& r);

// The result of a manifest for this build (the pure part of the check).
std::expected<UpdateCheckResult, std::string> evaluate_update_manifest(const UpdateManifest& m);

// One holder at a time, served in arrival order.
class TicketLock {
 public:
  void lock();
  void unlock();

 private:
  std::mutex mutex_;
  std::condition_variable turn_;
  uint64_t next_ = 0;
  uint64_t serving_ = 0;
};

struct UpdateProgress {
  std::string stage;  // "downloading", "cancelled", "verifying", "error", "ready"
  uint64_t downloadedBytes = 0;
  std::optional<uint64_t> totalBytes;
  unsigned percent = 0;
  std::string message;
  std::string filename;
};
nlohmann::ordered_json write_update_progress(const UpdateProgress& p);

struct UpdaterState {
  struct Options {
    bool unsetManifestIsBlank = false;  // the harness: no address means "unconfigured"
    std::chrono::seconds slowBodyLimit{30};
    // The whole download, however slowly it moves.
    std::chrono::seconds downloadLimit{3600};
  };
  explicit UpdaterState(std::shared_ptr<const Clock> clock, Options options);
  UpdaterState(std::shared_ptr<const Clock> clock) : UpdaterState(std::move(clock), Options{}) {}

  std::shared_ptr<const Clock> clock;
  Options options;
  TicketLock checkLock;

  std::mutex cancelMutex;
  std::shared_ptr<std::atomic<bool>> downloadCancel;

  struct Held {
    UpdateCheckResult result;
    int64_t checkedAt = 0;  // the clock's monotonic reading
  };
  std::mutex lastMutex;
  std::optional<Held> last;

  std::atomic<bool> downloadRunning{false};

  // The periodic duty.
  std::mutex dutyMutex;
  int64_t setupAt = 0;
  bool cycleRunning = false;
  std::optional<int64_t> lastCycleEnded;
};

std::optional<UpdateCheckResult> last_update_check(UpdaterState& state);

// The manifest address: TIDEMARK_UPDATE_MANIFEST_URL when set, else the one
// this build was configured with (TIDE_UPDATE_MANIFEST_URL, empty by default).
// None when it is blank: there is no update server and nothing is checked.
std::optional<std::string> update_manifest_address(const UpdaterState& state);

// The check; a failure is hidden behind any held result.
std::expected<UpdateCheckResult, std::string> check_for_update(UpdaterState& state, bool force,
                                                               const std::atomic<bool>* stop = nullptr);

// ---- the periodic duty ----

// True when a cycle is due now (and marks it running): the first at least
// 10,000 ms after set-up, each next 21,600,000 ms after the previous ended.
// Never without an update server.
bool update_cycle_due(UpdaterState& state);
// One cycle: the check, and `emit` with the result when it differs from
// the one held before (status or latestVersion); then marks the cycle ended.
void update_cycle(UpdaterState& state, const std::function<void(const UpdateCheckResult&)>& emit,
                  const std::atomic<bool>* stop = nullptr);

// ---- the download ----

// The cleaned installer name of an address, or the refusal sentence.
std::expected<std::string, std::string> installer_file_name(std::string_view url);

// The last progress sentence: where the verified package is and how to
// install it.
std::string update_ready_text(const std::filesystem::path& file);

// $XDG_CACHE_HOME/app.tidemark.TideWell/updates (else ~/.cache/…).
std::expected<std::filesystem::path, std::string> update_download_dir();

struct DownloadHooks {
  std::function<void(const UpdateProgress&)> emit;
  // Shows the verified file in the file manager; the error is its description.
  std::function<std::expected<void, std::string>(const std::string& path)> reveal;
  const std::atomic<bool>* stop = nullptr;
};

// Downloads, verifies and shows the installer; the file name, or the
// failure sentence.
std::expected<std::string, std::string> download_and_install_update(UpdaterState& state, std::string_view url,
                                                                    std::string_view version,
                                                                    const std::optional<std::string>& sha256,
                                                                    const DownloadHooks& hooks);
// True when a download was running (its flag is now set).
bool update_cancel_download(UpdaterState& state);

}  // namespace tide
