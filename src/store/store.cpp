#include "store/store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <system_error>
#include <thread>

namespace tide {

namespace {

std::string os_error(int err) { return std::strerror(err); }

// Creates `dir` and its missing parents, each 0700 whatever the umask.
std::expected<void, int> make_private_dirs(const std::filesystem::path& dir) {
  if (dir.empty()) return {};
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return std::unexpected(ENOTDIR);
  }
  if (errno != ENOENT) return std::unexpected(errno);
  const auto parent = dir.parent_path();
  if (!parent.empty() && parent != dir) {
    if (auto r = make_private_dirs(parent); !r) return r;
  }
  if (::mkdir(dir.c_str(), 0700) != 0) {
    const int err = errno;
    if (err == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return std::unexpected(err);
  }
  ::chmod(dir.c_str(), 0700);
  return {};
}

// Writes the whole buffer to a fresh or truncated 0600 file and syncs it.
std::expected<void, int> write_synced(const std::filesystem::path& file, std::string_view bytes) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(errno);
  auto fail = [fd](int err) {
    ::close(fd);
    return std::unexpected(err);
  };
  if (::fchmod(fd, 0600) != 0) return fail(errno);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) return std::unexpected(errno);
  return {};
}

void sync_dir(const std::filesystem::path& dir) {
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  if (::fsync(fd) != 0) std::fprintf(stderr, "[tide] data folder sync failed: %s\n", std::strerror(errno));
  ::close(fd);
}

}  // namespace

std::optional<std::filesystem::path> default_data_dir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && *xdg && xdg[0] == '/') return std::filesystem::path(xdg) / kAppId;
  const char* home = std::getenv("HOME");
  if (home && *home && home[0] == '/') return std::filesystem::path(home) / ".local" / "share" / kAppId;
  return std::nullopt;
}

std::expected<void, std::string> store_save(Store& store, const StoreData& data) {
  const std::filesystem::path& path = store.path();
  const std::filesystem::path dir = path.parent_path();
  if (auto made = make_private_dirs(dir); !made) {
    return std::unexpected("创建数据目录失败：" + os_error(made.error()));
  }

  std::string buffer;
  buffer.reserve(store.size_hint_.load(std::memory_order_relaxed) + 4096);
  append_pretty(buffer, data);
  store.size_hint_.store(buffer.size(), std::memory_order_relaxed);

  // The check of the buffer runs while the temporary file is written and
  // synced; a write failure is still reported before a failed check.
  std::expected<std::uint32_t, std::string> check;
  auto verify = [&buffer, &check] {
    auto back = read_text<StoreData>(buffer);
    if (back) check = back->schema;
    else check = std::unexpected(std::move(back.error().message));
  };
  std::thread checker;
  try {
    checker = std::thread(verify);
  } catch (const std::system_error&) {
    verify();  // no thread to spare: check before writing instead
  }
  std::filesystem::path tmp = path;
  tmp.replace_extension("tmp");
  auto written = write_synced(tmp, buffer);
  if (checker.joinable()) checker.join();
  if (!written) return std::unexpected("写入失败：" + os_error(written.error()));
  if (!check) return std::unexpected("写入内容校验失败：" + check.error());
  if (*check != 3) return std::unexpected(std::string("写入内容版本不一致"));

  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    return std::unexpected("替换数据文件失败：" + os_error(errno));
  }
  sync_dir(dir);

  std::unique_lock<std::recursive_mutex> dirty(store.dirty_mutex_, std::try_to_lock);
  if (dirty.owns_lock()) store.dirty_ = false;
  return {};
}

void mark_store_dirty(Store& store) {
  std::lock_guard<std::recursive_mutex> dirty(store.dirty_mutex_);
  store.dirty_ = true;
}

bool store_is_dirty(Store& store) {
  std::lock_guard<std::recursive_mutex> dirty(store.dirty_mutex_);
  return store.dirty_;
}

std::expected<void, std::string> save_store_if_dirty(Store& store) {
  std::lock_guard<std::recursive_mutex> dirty(store.dirty_mutex_);
  if (!store.dirty_) return {};
  store.dirty_ = false;
  auto doc = store.lock();
  return store_save(store, *doc);
}

std::int64_t now_ms() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  if (ts.tv_sec < 0) return 0;
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

}  // namespace tide
