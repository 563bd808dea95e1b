// The installer download: checked against the held check result before
// anything starts, streamed into a private part file and a SHA-256 digest,
// verified, renamed and shown in the file manager.
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/text.h"
#include "platform/child_process.h"
#include "updater/update_transfer.h"
#include "updater/updater.h"

namespace tide {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

constexpr uint64_t kMaxInstaller = uint64_t{1} << 30;
constexpr std::string_view kMismatch = "安装包信息与最近一次更新检查不符，请重新检查更新";

std::string errno_text(int err) {
  char buf[256];
  return std::string(::strerror_r(err, buf, sizeof buf));
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

struct DigestDeleter {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

struct Fd {
  int fd = -1;
  ~Fd() { close(); }
  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// Clears the running flag and the cancel slot however the download ends.
struct RunningGuard {
  UpdaterState& state;
  ~RunningGuard() {
    {
      std::lock_guard lock(state.cancelMutex);
      state.downloadCancel.reset();
    }
    state.downloadRunning.store(false);
  }
};

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

}  // namespace

ordered_json write_update_progress(const UpdateProgress& p) {
  ordered_json j;
  j["stage"] = p.stage;
  j["downloadedBytes"] = p.downloadedBytes;
  j["totalBytes"] = p.totalBytes ? ordered_json(*p.totalBytes) : ordered_json();
  j["percent"] = p.percent;
  j["message"] = p.message;
  j["filename"] = p.filename;
  return j;
}

std::expected<std::string, std::string> installer_file_name(std::string_view url) {
  auto checked = check_update_url(url);
  if (!checked) return std::unexpected(checked.error());
  std::string_view s = *checked;
  if (auto cut = s.find_first_of("?#"); cut != std::string_view::npos) s = s.substr(0, cut);
  std::string_view rest = s;
  if (auto scheme = s.find("://"); scheme != std::string_view::npos) rest = s.substr(scheme + 3);
  std::size_t i = 0;
  while (i <= rest.size()) {
    const auto j = rest.find_first_of("/\\", i);
    const std::string_view piece = rest.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i);
    if (piece == "..") return std::unexpected("安装包文件名无效");
    if (j == std::string_view::npos) break;
    i = j + 1;
  }
  const auto slash = s.rfind('/');
  std::string name(trim_unicode(slash == std::string_view::npos ? s : s.substr(slash + 1)));
  if (name.empty() || name.find("..") != std::string::npos) return std::unexpected("安装包文件名无效");
  // Control characters and the characters no file name should carry become "-".
  std::string cleaned;
  std::size_t k = 0;
  while (k < name.size()) {
    const auto c = static_cast<unsigned char>(name[k]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    if (k + len > name.size()) len = 1;
    char32_t cp = c;
    if (len == 2) cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(name[k + 1]) & 0x3Fu);
    const bool bad =
        (len <= 2 && is_control(cp)) || (len == 1 && std::strchr("\"*/:<>?\\|", static_cast<char>(c)) && c);
    if (bad)
      cleaned += '-';
    else
      cleaned.append(name, k, len);
    k += len;
  }
  auto edge = [](char c) { return c == '.' || c == ' ' || c == '-'; };
  std::size_t a = 0, b = cleaned.size();
  while (a < b && edge(cleaned[a])) ++a;
  while (b > a && edge(cleaned[b - 1])) --b;
  cleaned = cleaned.substr(a, b - a);
  const std::string low = lower(cleaned);
  bool known = false;
  // This program ships as a Debian package only.
  for (std::string_view ext : {".deb"})
    if (low.size() > ext.size() && low.ends_with(ext)) known = true;
  if (!known) return std::unexpected("不支持的安装包文件格式");
  // Only a plain name: the finishing sentence quotes it as a command to run.
  const bool plain = std::all_of(cleaned.begin(), cleaned.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != '\0' && std::strchr("._-+~", c) != nullptr);
  });
  if (!plain) return std::unexpected("安装包文件名无效");
  return cleaned;
}

std::string update_ready_text(const fs::path& file) {
  const std::string name = file.filename().string();
  return "安装包已校验，保存在 " + file.parent_path().string() + "：用软件安装器打开 " + name +
         "，或在该文件夹的终端里运行 sudo apt install ./" + name;
}

std::expected<fs::path, std::string> update_download_dir() {
  fs::path base;
  const char* cache = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  if (cache && cache[0] == '/')
    base = cache;
  else if (home && home[0] == '/')
    base = fs::path(home) / ".cache";
  else
    return std::unexpected("no cache folder");
  fs::path dir = base / "app.tidemark.TideWell" / "updates";
  if (auto ok = ensure_own_folder(dir); !ok) return std::unexpected(ok.error());
  return dir;
}

bool update_cancel_download(UpdaterState& state) {
  std::lock_guard lock(state.cancelMutex);
  if (!state.downloadCancel) return false;
  state.downloadCancel->store(true);
  return true;
}

std::expected<std::string, std::string> download_and_install_update(UpdaterState& state, std::string_view url,
                                                                    std::string_view /*version*/,
                                                                    const std::optional<std::string>& sha256,
                                                                    const DownloadHooks& hooks) {
  auto checked = check_update_url(url);
  if (!checked) return std::unexpected(checked.error());
  auto name = installer_file_name(url);
  if (!name) return std::unexpected(name.error());
  // Only what the last check offered, with its digest.
  const std::optional<UpdateCheckResult> held = last_update_check(state);
  if (!held || held->status != "available" || held->downloadUrl != *checked)
    return std::unexpected(std::string(kMismatch));
  if (!held->sha256) return std::unexpected("更新清单没有提供安装包的 SHA-256 校验值，已停止下载");
  const std::string expected = *held->sha256;
  const std::optional<uint64_t> announced = held->size;
  if (sha256) {
    const std::string given = lower(trim_unicode(*sha256));
    if (!given.empty() && given != expected) return std::unexpected(std::string(kMismatch));
  }

  bool idle = false;
  if (!state.downloadRunning.compare_exchange_strong(idle, true)) return std::unexpected("已有安装包正在下载中");
  RunningGuard guard{state};
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  {
    std::lock_guard lock(state.cancelMutex);
    state.downloadCancel = cancel;
  }
  auto dir = update_download_dir();
  if (!dir) return std::unexpected("无法准备更新目录：" + dir.error());
  const fs::path part = *dir / (*name + ".part");
  const fs::path final = *dir / *name;
  ::unlink(part.c_str());

  UpdateProgress p;
  p.filename = *name;
  auto emit = [&](std::string_view stage, std::string_view message) {
    p.stage = stage;
    p.message = message;
    if (hooks.emit) hooks.emit(p);
  };
  auto cancelled = [&] { return cancel->load() || (hooks.stop && hooks.stop->load()); };
  emit("downloading", "正在连接下载服务器…");

  std::unique_ptr<EVP_MD_CTX, DigestDeleter> digest(EVP_MD_CTX_new());
  if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1)
    return std::unexpected("无法创建临时安装包：digest unavailable");

  Fd file;
  long status = 0;
  std::optional<std::string> quiet;  // a failure that sends no event
  std::optional<std::string> loud;   // a failure sent as an "error" event
  bool tooBig = false;
  bool overAnnounced = false;
  auto lastEmit = std::chrono::steady_clock::now();
  UpdateTransfer t;
  t.url = *checked;
  t.connectTimeout = std::chrono::seconds(10);
  t.lowSpeedTime = state.options.slowBodyLimit;
  t.totalTimeout = state.options.downloadLimit;
  t.onHeaders = [&](long s, std::optional<uint64_t> length) {
    status = s;
    if (s < 200 || s > 299) return false;
    p.totalBytes = length;
    if (length && *length > kMaxInstaller) {
      tooBig = true;
      return false;
    }
    if (length && announced && *length > *announced) {
      overAnnounced = true;
      return false;
    }
    file.fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file.fd < 0) {
      quiet = "无法创建临时安装包：" + errno_text(errno);
      return false;
    }
    return true;
  };
  t.onBody = [&](std::string_view piece) {
    if (p.downloadedBytes + piece.size() > kMaxInstaller) {
      tooBig = true;
      return false;
    }
    if (announced && p.downloadedBytes + piece.size() > *announced) {
      overAnnounced = true;
      return false;
    }
    std::size_t done = 0;
    while (done < piece.size()) {
      const ssize_t w = ::write(file.fd, piece.data() + done, piece.size() - done);
      if (w < 0) {
        if (errno == EINTR) continue;
        quiet = "写入安装包失败：" + errno_text(errno);
        return false;
      }
      done += static_cast<std::size_t>(w);
    }
    EVP_DigestUpdate(digest.get(), piece.data(), piece.size());
    p.downloadedBytes += piece.size();
    unsigned percent = 0;
    if (p.totalBytes && *p.totalBytes > 0)
      percent = static_cast<unsigned>(std::min<uint64_t>(99, p.downloadedBytes * 100 / *p.totalBytes));
    const auto now = std::chrono::steady_clock::now();
    if (percent != p.percent || now - lastEmit >= std::chrono::milliseconds(150)) {
      p.percent = percent;
      lastEmit = now;
      emit("downloading", "正在下载新版本…");
    }
    return !cancelled();
  };
  t.stopped = cancelled;
  const TransferOutcome out = run_update_transfer(t);

  auto discard = [&] {
    file.close();
    ::unlink(part.c_str());
  };
  if (quiet) {
    if (file.fd >= 0 || p.downloadedBytes > 0) discard();
    return std::unexpected(*quiet);
  }
  if (tooBig)
    loud = "下载中断：安装包超过 1 GiB";
  else if (overAnnounced)
    loud = "下载中断：安装包大小与更新清单不符，已丢弃";
  else if (out.kind != TransferOutcome::Kind::done && cancelled()) {
    discard();
    if (hooks.stop && hooks.stop->load()) return std::unexpected("已取消下载");  // quitting: no one listens
    emit("cancelled", "已取消下载");
    return std::unexpected("已取消下载");
  } else if (!out.headersSeen) {
    loud = "下载失败：" + out.detail;
  } else if (status < 200 || status > 299) {
    loud = "下载服务器返回异常状态（" + std::to_string(status) + "）";
  } else if (out.kind != TransferOutcome::Kind::done) {
    loud = "下载中断：" + out.detail;
  }
  if (loud) {
    if (file.fd >= 0 || p.downloadedBytes > 0) discard();
    emit("error", *loud);
    return std::unexpected(*loud);
  }
  if (::fsync(file.fd) != 0) {
    const std::string why = errno_text(errno);
    discard();
    return std::unexpected("写入安装包失败：" + why);
  }
  file.close();
  p.percent = 100;
  emit("verifying", "正在校验安装包完整性…");
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int mdLen = 0;
  EVP_DigestFinal_ex(digest.get(), md, &mdLen);
  std::string hex;
  static const char* kHex = "0123456789abcdef";
  for (unsigned i = 0; i < mdLen; ++i) {
    hex += kHex[md[i] >> 4];
    hex += kHex[md[i] & 15];
  }
  if (hex != expected) {
    ::unlink(part.c_str());
    emit("error", "安装包校验失败（SHA-256 不匹配），已自动丢弃");
    return std::unexpected("安装包校验失败（SHA-256 不匹配），已自动丢弃");
  }
  if (::rename(part.c_str(), final.c_str()) != 0) return std::unexpected("保存安装包失败：" + errno_text(errno));
  if (hooks.reveal) {
    if (auto shown = hooks.reveal(final.string()); !shown) {
      const std::string text = "无法打开安装包：" + shown.error();
      emit("error", text);
      return std::unexpected(text);
    }
  }
  emit("ready", update_ready_text(final));
  return *name;
}

}  // namespace tide
