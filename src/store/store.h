// The one object through which the document lives in memory and reaches
// the disk: the data file's path, the document behind the document lock and
// the writer that saves it in the background.
//
// A change marks the document changed and asks for a save; the command that
// made it answers at once. The writer copies the document under the document
// lock (briefly), writes the copy atomically outside it and coalesces the
// changes that came meanwhile into its next save. A failed save keeps the
// change in memory, is reported to the save listener and is tried again (a
// few seconds apart, and at once when a change is asked for). While saving
// fails, a new change waits for that try (a few seconds at most); while it
// still fails or runs, the change is refused ("保存失败，未写入：…") and changes nothing:
// what was answered before the failure was known is kept in memory and
// written by the first save that works. A deliberate change (mutate_saved)
// waits for its own save off the document lock, a few seconds at most; put
// back when that save fails or does not end in time, it is called off from
// the copies that hold it, so that none of them replaces the data file.
//
// Lock order: the document lock before the writer's own lock; the writer
// takes the document lock with nothing else held, and calls the listener
// with no lock held.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "store/file_io.h"
#include "store/store_data.h"

namespace tide {

inline constexpr std::string_view kAppId = "app.tidemark.TideWell";
inline constexpr std::string_view kDataFileName = "tide-well.json";

// $XDG_DATA_HOME/app.tidemark.TideWell (default ~/.local/share/...); none
// when neither XDG_DATA_HOME nor HOME gives an absolute folder.
std::optional<std::filesystem::path> default_data_dir();
inline std::filesystem::path data_file_in(const std::filesystem::path& dir) { return dir / kDataFileName; }

// What a failing save says about the storage, for the words the user reads.
enum class StorageTrouble : std::uint8_t { full, unwritable };

struct SaveFailure {
  std::string text;  // the save's error, e.g. "写入失败：磁盘空间不足"
  StorageTrouble trouble = StorageTrouble::unwritable;
  bool operator==(const SaveFailure&) const = default;
};

// The error of a flush_within whose save did not end in time.
inline constexpr std::string_view kSaveTimedOut = "保存没有在限定的时间内完成";

// The longest a change waits, for a hold of the changes to end (hold_changes)
// and then for the writer's new try after a failed save. The change holds its
// caller meanwhile (the page's commands run one after another), so the wait is
// short: a try still running past it (a long history's save, a stalled disk)
// has the change refused as unfinished, and the next command goes on.
inline constexpr std::chrono::seconds kHeldChangeWait{4};

// The error of a save whose text would pass kDataFileCap (Options::fileCap).
inline constexpr std::string_view kDataTooLarge = "写入失败：数据超过数据文件 2 GiB 的上限";

// The sentence a change refused or undone for a failed save answers.
std::string save_failed_text(std::string_view error);

// What the writer's saves have cost so far (for benchmarks and diagnostics).
struct StoreSaveStats {
  std::uint64_t saves = 0;      // attempts finished, failed ones included
  double lastSaveMs = 0;        // the last attempt, copy and write
  double lastLockMs = 0;        // the part of it that held the document lock
  std::uint64_t lastBytes = 0;  // the last attempt's text
};

class Store {
 public:
  struct Options {
    // The wait before a failed save is tried again without a new change;
    // it doubles after each failure up to the last.
    std::chrono::milliseconds firstRetry{2'000};
    std::chrono::milliseconds lastRetry{5'000};
    // A save asked for copies the document this long after the first ask:
    // the copy holds the document lock (tens of milliseconds with years of
    // records), and the command that changed it answers its page first.
    // Nobody waits the longer: wait_saved() and flush() save at once.
    std::chrono::milliseconds settle{250};
    // The largest text a save writes (the load path's cap); lower in tests.
    std::size_t fileCap = kDataFileCap;
    // Kept true while a change is not on disk, for a reader that takes no
    // lock (the program's quit watch).
    std::shared_ptr<std::atomic<bool>> unsaved = nullptr;
    // The longest a save only asked for waits while saves are deferred
    // (defer_saves): past it, what changed is saved as any change is.
    std::chrono::milliseconds deferLimit{10'000};
  };
  // How far the save in flight has come: `steps` counts up as it moves
  // (its copy taken, its text made, every few megabytes written and synced,
  // its rename); `computing` while it works in memory, where no disk holds it.
  struct SaveProgress {
    std::uint64_t steps = 0;
    bool computing = false;
    bool operator==(const SaveProgress&) const = default;
  };
  // Called on the writer's thread when saving starts failing (why) or works
  // again (none), with no lock held.
  using SaveListener = std::function<void(const std::optional<SaveFailure>& failure)>;

  Store(std::filesystem::path path, StoreData data) : Store(std::move(path), std::move(data), Options{}) {}
  Store(std::filesystem::path path, StoreData data, Options options);
  // Finishes every save asked for (one last try of a failing one), then ends the writer.
  ~Store();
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
  // Room for a whole copy of the document, to be assigned into it under the
  // lock: its longest lists (the events and the ledger, their lengths read
  // under a short lock, with room for a few more) are made and their pages
  // touched here, outside the lock, so that a change asked for while the
  // copy is made does not also wait for that memory to be faulted in.
  StoreData copy_room();
  // Bytes written by every save so far (each save's text is transient).
  std::uint64_t bytes_saved() const { return bytes_saved_.load(std::memory_order_relaxed); }

  // The document changed; it is written with the next save, none is asked for
  // (the tick's batched changes). Callable with or without the document lock.
  void mark_dirty();
  // The writer saves every change marked so far, soon; returns at once.
  void request_save();
  // Both: what a change command does after its change.
  void changed();
  // Waits until every save asked for so far has been tried; the error of a
  // failed one. Never with the document lock or the host's runtime lock held.
  std::expected<void, std::string> wait_saved();
  // Asks for a save of everything changed so far and waits for it, trying a
  // failing save again at once; the error when it fails. Same locks as above.
  std::expected<void, std::string> flush();
  // The same, waiting at most `limit` (the quit paths): an unfinished save
  // answers kSaveTimedOut.
  std::expected<void, std::string> flush_within(std::chrono::milliseconds limit);
  // While saving fails: the writer is asked to try again at once, and this
  // waits for that try, so that the first change after the storage works
  // again is not refused. The wait is a few seconds at most: the page's
  // commands wait behind it, and a try still running then (a stalled disk,
  // a long history's save) has the change refused as unfinished, never for
  // the older failure. Never with the document lock held: the writer's try
  // copies the document under it. Commands call it off the GTK main thread
  // (their own lane).
  void retry_failed_save();
  // While saving fails: the sentence a new change is refused with, and the
  // writer is asked to try again at once. None while saving works.
  // Callable with or without the document lock; a caller that takes the lock
  // itself calls retry_failed_save() before it.
  std::optional<std::string> refuse_change();
  // Changes marked so far (mark_dirty, changed): a copy of the document taken
  // under the document lock with this count misses a change once it moves on.
  std::uint64_t changes_marked() const;

  // The copies of the document taken so far; the caller holds the document
  // lock. A change made under that lock is in every copy numbered above it.
  std::uint64_t copies_taken() const { return copySeq_; }
  // A change made when copies_taken() was `since` is being put back (its own
  // save failed or did not end in time); the caller holds the document lock.
  // False when a copy that holds it has already gone to its rename: the
  // change is in the data file and stays. Else true: no copy that holds it
  // replaces the data file (a save of one still writing ends without it and
  // the writer saves again).
  bool call_off_copies_since(std::uint64_t since);
  // Waits, at most kHeldChangeWait, until no change is held (hold_changes):
  // for what changes the document without asking refuse_change (the tick, a
  // background result), so that it does not land on a change that may yet be
  // put back. Never with a lock of the host held.
  void wait_held_changes();

  // Holds new changes off while one made already waits for its own save to
  // decide whether it stays (an import, put back when that save fails):
  // retry_failed_save() waits for the release (at most kHeldChangeWait), and
  // a change that comes to refuse_change() meanwhile is refused as unfinished
  // ("still saving"); reads go on. The holder itself checks the failure
  // (save_failure), not refuse_change(). Released on destruction.
  // (None held when default made or reset.)
  class ChangeHold {
   public:
    ChangeHold() = default;
    ChangeHold(ChangeHold&& other) noexcept : store_(std::exchange(other.store_, nullptr)) {}
    ChangeHold& operator=(ChangeHold&& other) noexcept {
      if (this != &other) {
        reset();
        store_ = std::exchange(other.store_, nullptr);
      }
      return *this;
    }
    ~ChangeHold() { reset(); }
    explicit operator bool() const { return store_ != nullptr; }
    void reset() {
      if (store_) std::exchange(store_, nullptr)->release_changes();
    }

   private:
    friend class Store;
    explicit ChangeHold(Store& store) : store_(&store) {}
    Store* store_ = nullptr;
  };
  [[nodiscard]] ChangeHold hold_changes();

  // While a prepared save is written (an import's result, written ahead and
  // put in place over the document it was built from), the writer takes no
  // copy for a save that is only asked for: a change answered meanwhile stays
  // in memory, where the commit can carry it into its result, and is saved
  // with that result right after it. A save somebody waits for (flush,
  // wait_saved, a failed save's new try) and the last one go on; the meters
  // are counted as a change of the document meanwhile (save_meters answers
  // false). A few seconds at most (Options::deferLimit): a stalled write
  // ahead does not keep a change from the disk. Released on destruction,
  // when a save of what waited is asked for.
  class SaveDeferral {
   public:
    SaveDeferral() = default;
    SaveDeferral(SaveDeferral&& other) noexcept : store_(std::exchange(other.store_, nullptr)) {}
    SaveDeferral& operator=(SaveDeferral&& other) noexcept {
      if (this != &other) {
        reset();
        store_ = std::exchange(other.store_, nullptr);
      }
      return *this;
    }
    ~SaveDeferral() { reset(); }
    void reset() {
      if (store_) std::exchange(store_, nullptr)->release_saves();
    }

   private:
    friend class Store;
    explicit SaveDeferral(Store& store) : store_(&store) {}
    Store* store_ = nullptr;
  };
  [[nodiscard]] SaveDeferral defer_saves();
  // Something changed that is not on disk yet.
  bool dirty() const;
  // Takes no lock.
  SaveProgress save_progress() const {
    return {progress_.load(std::memory_order_relaxed), computing_.load(std::memory_order_relaxed)};
  }
  // The error of the last save when it failed; none once a save works.
  std::optional<std::string> save_failure() const;
  std::optional<SaveFailure> save_trouble() const;
  StoreSaveStats save_stats() const;
  // Replaces the listener; waits for a call in progress to end.
  void set_save_listener(SaveListener listener);

  // The meters' own save: the records the tick changes on its own
  // (meters_file.h: the care timers, the runtime record, the context
  // counters, the timeline, the away session, the pet), written whole and
  // atomically beside the data file instead of the whole document. True when written;
  // false when something else changed that is not on disk yet, saves are
  // deferred (defer_saves), or no data file written or read in this run is
  // known: the caller then saves the
  // whole document as before.
  // Same locks as wait_saved().
  std::expected<bool, std::string> save_meters();
  // The fingerprint of the data file as it was read at start-up (none: no
  // file was read), which a meters save names until the next whole save.
  void set_disk_fingerprint(std::optional<std::string> fingerprint);

  // A save written ahead of its change (an import's result, written while
  // the safety copy of what it replaces is still being synced): the text of
  // a document, written and synced beside the data file and checked, as a
  // save is, but put in place only by install_prepared. Dropped, its file
  // goes; a start removes one that a kill left. One at a time: a second
  // waits for the first to be installed or dropped.
  class PreparedSave {
   public:
    PreparedSave() = default;
    PreparedSave(PreparedSave&& other) noexcept
        : lock_(std::move(other.lock_)),
          store_(std::exchange(other.store_, nullptr)),
          fingerprint_(std::exchange(other.fingerprint_, std::string())) {}
    PreparedSave& operator=(PreparedSave&&) = delete;
    ~PreparedSave();

   private:
    friend class Store;
    std::unique_lock<std::mutex> lock_;
    Store* store_ = nullptr;
    std::string fingerprint_;  // of the text written; empty once installed
  };
  // Writes `data` ahead; no lock held (the document lock is not needed: `data`
  // is the caller's own). Errors as a save's.
  std::expected<PreparedSave, SaveFailure> prepare_save(const StoreData& data);
  // Puts a prepared save in place of the data file in one step. The caller
  // holds the document lock and has just made the document exactly what was
  // prepared: that counts as one change, saved with every one before it.
  // With `holds`, the document is what was prepared with the changes made
  // since carried into it: the prepared text holds only the changes counted
  // up to `holds`; the later ones, and the carrying, are saved after it as
  // any change is. On an error nothing changed on disk and the prepared
  // file is gone.
  std::expected<void, SaveFailure> install_prepared(PreparedSave& prepared,
                                                    std::optional<std::uint64_t> holds = std::nullopt);

  // A change that may have stopped half way (it threw): the document in
  // memory is no longer trusted and is never saved again in this run. The
  // caller holds the document lock.
  void distrust_document() { distrusted_ = true; }

 private:
  friend std::expected<void, std::string> store_save(Store& store, const StoreData& data);
  void writer_loop();
  void note_ask();  // under writer_mutex_
  // Tells the listener the state it has not heard yet; unlocks meanwhile.
  void tell_listener(std::unique_lock<std::mutex>& lock);
  void note_failure(SaveFailure failure);  // under writer_mutex_
  void publish_unsaved();                  // under writer_mutex_
  void release_changes();
  void release_saves();
  bool saves_deferred() const;  // under writer_mutex_
  // How a save's write ended when it did not fail.
  // notTaken: a save only asked for found saves deferred when it came to
  // copy the document (defer_saves began after the writer chose to save).
  enum class Written : std::uint8_t { done, calledOff, notTaken };
  std::expected<Written, SaveFailure> save_copy(bool mayDefer);
  std::expected<Written, SaveFailure> write_out(const StoreData& data, std::uint64_t seq);
  // The text of `data` written and synced at `tmp`, checked; its fingerprint.
  // `counted`: the writer's own save, which the save progress follows.
  std::expected<std::string, SaveFailure> write_temp(const StoreData& data, const std::filesystem::path& tmp,
                                                     bool counted);
  // Renames `tmp` over the data file; under file_mutex_.
  std::expected<Written, SaveFailure> put_in_place(const std::filesystem::path& tmp, std::string fingerprint,
                                                   std::uint64_t seq);
  std::filesystem::path prepared_file() const;
  // Under file_mutex_: whether copy `seq` may still replace the data file;
  // `renaming` marks it as gone to its rename when it may.
  bool may_replace(std::uint64_t seq, bool renaming);

  std::filesystem::path path_;
  Options options_;
  std::atomic<std::size_t> size_hint_{128};  // the last saved size, to size the next buffer
  std::atomic<std::uint64_t> bytes_saved_{0};
  std::atomic<std::uint64_t> progress_{0};
  std::atomic<bool> computing_{false};

  std::mutex data_mutex_;  // the document lock
  StoreData data_;
  bool distrusted_ = false;    // under the document lock
  std::uint64_t copySeq_ = 0;  // under the document lock: orders the states that are written

  std::mutex prepare_mutex_;  // one prepared save at a time; taken before the document lock
  std::mutex file_mutex_;        // one writer of the data file at a time; taken after the document lock
  std::uint64_t onDiskSeq_ = 0;  // under file_mutex_: the newest state written
  std::optional<std::string> diskFingerprint_;  // under file_mutex_: of the data file's text on disk

  // The writer's state, under writer_mutex_. Changes are counted; a save
  // covers every change counted when its copy was taken.
  mutable std::mutex writer_mutex_;
  std::condition_variable wake_;  // the writer waits here
  std::condition_variable done_;  // waiters for a save wait here
  std::uint64_t marked_ = 0;      // changes so far
  std::uint64_t requested_ = 0;   // changes a save was asked for
  std::uint64_t taken_ = 0;       // changes the last started attempt covers
  std::uint64_t attempted_ = 0;   // changes the last finished attempt covered
  std::uint64_t saved_ = 0;       // changes known to be on disk
  std::uint64_t started_ = 0;     // attempts started
  std::uint64_t finished_ = 0;    // attempts finished (their listener call included)
  std::uint64_t unsettledTry_ = 0;  // the attempt (by count) a change gave up waiting for
  int holds_ = 0;                 // changes held off (hold_changes)
  int deferrals_ = 0;             // asked saves deferred (defer_saves)
  std::chrono::steady_clock::time_point deferUntil_{};  // ... until then at most
  std::uint64_t renamingSeq_ = 0;  // the newest copy gone to its rename
  std::uint64_t renamingBefore_ = 0;  // what renamingSeq_ was before that rename
  // Copies numbered in (first, second] hold a change put back: never renamed.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> calledOff_;
  bool force_ = false;            // try now, back-off or not
  bool stop_ = false;
  std::optional<SaveFailure> failure_;
  bool toldFailing_ = false;  // what the listener last heard
  std::chrono::steady_clock::time_point retryAt_{};
  std::chrono::steady_clock::time_point settleUntil_{};  // an ask's copy waits until then
  std::chrono::milliseconds backoff_{0};
  StoreSaveStats stats_;

  std::mutex listener_mutex_;
  SaveListener listener_;

  std::thread writer_;  // last: it starts once everything above exists
};

// Writes the whole document atomically and at once: temporary sibling "*.tmp"
// (0600, synced), verification of what was written, rename over the data
// file, sync of the folder. The caller holds the document lock (so no newer
// state can be on disk already; everything changed so far counts as saved
// when it works); a save of the writer's in flight is waited for. Errors are
// the user-facing sentences ("写入失败：…" and the like); a failure is the
// writer's failure too (later changes are refused until a save works).
// Most changes use the writer instead (mutate, Store::changed).
std::expected<void, std::string> store_save(Store& store, const StoreData& data);

// Wall-clock epoch milliseconds; 0 before 1970.
std::int64_t now_ms();

namespace store_detail {
template <class R>
struct is_expected : std::false_type {};
template <class T, class E>
struct is_expected<std::expected<T, E>> : std::true_type {};

template <class F>
using change_result = std::invoke_result_t<F&, StoreData&>;
template <class F>
using mutate_result =
    std::conditional_t<std::is_void_v<change_result<F>>, std::expected<void, std::string>, change_result<F>>;

// Runs a change: on an exception `on_throw`, and the exception goes on; on an
// error the change answered `on_error`; on success the writer is asked for a save.
template <class F, class OnThrow, class OnError>
auto run_change(Store& store, StoreData& data, F& change, OnThrow on_throw, OnError on_error) -> mutate_result<F> {
  using R = change_result<F>;
  if (auto refused = store.refuse_change()) return mutate_result<F>(std::unexpect, std::move(*refused));
  if constexpr (std::is_void_v<R>) {
    try {
      change(data);
    } catch (...) {
      on_throw();
      throw;
    }
    store.changed();
    return {};
  } else {
    static_assert(is_expected<R>::value, "change must return void or std::expected");
    R result = [&]() -> R {
      try {
        return change(data);
      } catch (...) {
        on_throw();
        throw;
      }
    }();
    if (!result) {
      on_error();
      return result;
    }
    store.changed();
    return result;
  }
}
}  // namespace store_detail

// The mutation protocol for a caller that already holds the document lock
// (taken after Store::retry_failed_save()): refused at once while saving fails;
// keep a copy, change the document; on an error answered by the change or an
// exception, put the copy back; on success ask the writer for a save.
// `change` takes `StoreData&` and returns void or a std::expected<T, E>.
// For the rarer changes; the frequent ones use mutate_in_place_locked. The
// copy is made into `room` (see Store::copy_room) when the caller made it
// before taking the lock.
template <class F>
auto mutate_locked(Store& store, StoreData& data, F&& change, StoreData room = {})
    -> store_detail::mutate_result<F> {
  room = data;
  auto put_back = [&] { data = std::move(room); };
  return store_detail::run_change(store, data, change, put_back, put_back);
}

// The mutation protocol under the document lock, taken here (after a
// failed save's new try, see Store::retry_failed_save); the copy kept is
// made into room made before the lock.
template <class F>
auto mutate(Store& store, F&& change) -> store_detail::mutate_result<F> {
  store.retry_failed_save();
  StoreData room = store.copy_room();
  auto doc = store.lock();
  return mutate_locked(store, *doc, std::forward<F>(change), std::move(room));
}

// The mutation protocol that answers after its save, for the deliberate and
// rare changes (deleting data, settings, diary notes): refused while saving
// still fails after a new try; keep a copy, change the document, and wait for
// the writer's save of it off the document lock (reads go on), other changes
// held off meanwhile (Store::hold_changes), a few seconds at most
// (kHeldChangeWait, counted from the call). When that save fails or is still
// running then, the copy is put back and called off from the save
// (Store::call_off_copies_since) and the answer is "保存失败，未写入：{the save's
// error}" (kSaveTimedOut for one still running); a save that already went to
// its rename keeps the change.
template <class F>
auto mutate_saved(Store& store, F&& change) -> store_detail::mutate_result<F> {
  using Result = store_detail::mutate_result<F>;
  const auto until = std::chrono::steady_clock::now() + kHeldChangeWait;
  store.retry_failed_save();
  std::optional<StoreData> backup;
  std::optional<Result> result;
  std::uint64_t since = 0;
  Store::ChangeHold hold;
  backup = store.copy_room();
  {
    auto doc = store.lock();
    StoreData& data = *doc;
    if (auto refused = store.refuse_change()) return Result(std::unexpect, std::move(*refused));
    *backup = data;  // into the room made before the lock
    auto put_back = [&] { data = std::move(*backup); };
    result = store_detail::run_change(store, data, change, put_back, put_back);
    if (!*result) return std::move(*result);
    since = store.copies_taken();
    hold = store.hold_changes();
  }
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
  auto saved = store.flush_within(std::max(left, std::chrono::milliseconds(0)));
  if (saved) return std::move(*result);
  auto doc = store.lock();
  if (!store.call_off_copies_since(since)) return std::move(*result);
  *doc = std::move(*backup);
  store.changed();
  return Result(std::unexpect, save_failed_text(saved.error()));
}

// The mutation protocol without the copy, for changes that check everything
// before they change anything: an error answered by `change` must leave the
// document exactly as it found it (nothing is put back). An exception may
// have stopped the change half way: the document is then distrusted (never
// saved again in this run, see Store::distrust_document) and the exception
// goes on. On success the writer is asked for a save. Locks as mutate_locked.
template <class F>
auto mutate_in_place_locked(Store& store, StoreData& data, F&& change) -> store_detail::mutate_result<F> {
  return store_detail::run_change(store, data, change, [&] { store.distrust_document(); }, [] {});
}

template <class F>
auto mutate_in_place(Store& store, F&& change) {
  store.retry_failed_save();
  auto doc = store.lock();
  return mutate_in_place_locked(store, *doc, std::forward<F>(change));
}

}  // namespace tide
