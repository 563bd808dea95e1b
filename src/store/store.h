// The one object through which the document lives in memory and reaches
// the disk: the data file's path, the document behind the document lock
// and the dirty flag behind the dirty lock.
//
// Lock order: the dirty lock before the document lock. A thread holding the
// document lock never waits for the dirty lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "store/store_data.h"

namespace tide {

inline constexpr std::string_view kAppId = "app.tidemark.TideWell";
inline constexpr std::string_view kDataFileName = "tide-well.json";

// $XDG_DATA_HOME/app.tidemark.TideWell (default ~/.local/share/...); none
// when neither XDG_DATA_HOME nor HOME gives an absolute folder.
std::optional<std::filesystem::path> default_data_dir();
inline std::filesystem::path data_file_in(const std::filesystem::path& dir) { return dir / kDataFileName; }

class Store {
 public:
  Store(std::filesystem::path path, StoreData data) : path_(std::move(path)), data_(std::move(data)) {}
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // The document under the document lock for as long as this lives.
  class Locked {
   public:
    StoreData& operator*() const { return *data_; }
    StoreData* operator->() const { return data_; }

   private:
    friend class Store;
    Locked(std::mutex& m, StoreData& d) : lock_(m), data_(&d) {}
    std::unique_lock<std::mutex> lock_;
    StoreData* data_;
  };
  Locked lock() { return Locked(data_mutex_, data_); }
  // Bytes written by every save so far (each save's text is transient).
  std::uint64_t bytes_saved() const { return bytes_saved_.load(std::memory_order_relaxed); }

 private:
  friend std::expected<void, std::string> store_save(Store& store, const StoreData& data);
  friend void mark_store_dirty(Store& store);
  friend std::expected<void, std::string> save_store_if_dirty(Store& store);
  friend bool store_is_dirty(Store& store);

  std::filesystem::path path_;
  std::atomic<std::size_t> size_hint_{128};  // the last saved size, to size the next buffer
  std::atomic<std::uint64_t> bytes_saved_{0};
  std::mutex data_mutex_;
  StoreData data_;
  // Recursive so that the try in store_save is defined on the thread that
  // holds it in save_store_if_dirty (the flag is already clear then).
  std::recursive_mutex dirty_mutex_;
  bool dirty_ = false;
};

// Writes the whole document atomically: temporary sibling "*.tmp" (0600,
// synced), verification of what was written, rename over the data file,
// sync of the folder. The caller holds the document lock. Errors are the
// user-facing sentences ("写入失败：…" and the like).
std::expected<void, std::string> store_save(Store& store, const StoreData& data);
void mark_store_dirty(Store& store);
std::expected<void, std::string> save_store_if_dirty(Store& store);
bool store_is_dirty(Store& store);

// Wall-clock epoch milliseconds; 0 before 1970.
std::int64_t now_ms();

namespace store_detail {
template <class R>
struct is_expected : std::false_type {};
template <class T, class E>
struct is_expected<std::expected<T, E>> : std::true_type {};
}  // namespace store_detail

// The mutation protocol for a caller that already holds the document lock:
// keep a copy, change the document, save; on an error answered by the
// change, a failed save or an exception, put the copy back. `change` takes
// `StoreData&` and returns void or a std::expected<T, E> (E constructible
// from std::string). A failed save answers "保存失败，未写入：{}".
template <class F>
auto mutate_locked(Store& store, StoreData& data, F&& change) {
  using R = std::invoke_result_t<F&, StoreData&>;
  StoreData backup = store_data_clone(data);
  if constexpr (std::is_void_v<R>) {
    try {
      change(data);
    } catch (...) {
      data = std::move(backup);
      throw;
    }
    if (auto saved = store_save(store, data); !saved) {
      data = std::move(backup);
      return std::expected<void, std::string>(std::unexpect, "保存失败，未写入：" + saved.error());
    }
    return std::expected<void, std::string>();
  } else {
    static_assert(store_detail::is_expected<R>::value, "change must return void or std::expected");
    R result = [&]() -> R {
      try {
        return change(data);
      } catch (...) {
        data = std::move(backup);
        throw;
      }
    }();
    if (!result) {
      data = std::move(backup);
      return result;
    }
    if (auto saved = store_save(store, data); !saved) {
      data = std::move(backup);
      return R(std::unexpect, typename R::error_type(std::string("保存失败，未写入：") + saved.error()));
    }
    return result;
  }
}

// The mutation protocol under the document lock, taken here.
template <class F>
auto mutate(Store& store, F&& change) {
  auto doc = store.lock();
  return mutate_locked(store, *doc, std::forward<F>(change));
}

}  // namespace tide
