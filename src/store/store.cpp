#include "store/store.h"

#include "store/file_io.h"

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
  store.bytes_saved_.fetch_add(buffer.size(), std::memory_order_relaxed);

  // The check of the buffer runs while the temporary file is written and
  // synced; a write failure is still reported before a failed check.
  std::expected<std::uint32_t, std::string> check;
  auto verify = [&buffer, &check] {
    auto back = read_text<StoreData>(buffer);
    if (back)
      check = back->schema;
    else
      check = std::unexpected(std::move(back.error().message));
  };
  std::thread checker;
  try {
    checker = std::thread(verify);
  } catch (const std::system_error&) {
    verify();  // no thread to spare: check before writing instead
  }
  std::filesystem::path tmp = path;
  tmp.replace_extension("tmp");
  auto written = write_file_synced(tmp, buffer);
  if (checker.joinable()) checker.join();
  // A partial temporary file would only take space on a disk that may be
  // full already; a folder or link in its place is not ours to remove.
  auto drop_tmp = [&tmp] {
    struct stat st {};
    if (::lstat(tmp.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(tmp.c_str());
  };
  if (!written) {
    drop_tmp();
    return std::unexpected("写入失败：" + os_error(written.error()));
  }
  if (!check || *check != 3) {
    drop_tmp();
    if (!check) return std::unexpected("写入内容校验失败：" + check.error());
    return std::unexpected(std::string("写入内容版本不一致"));
  }

  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    drop_tmp();
    return std::unexpected("替换数据文件失败：" + os_error(err));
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
