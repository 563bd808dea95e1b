#include "store/store.h"

#include "store/file_io.h"
#include "store/meters_file.h"
#include "platform/side_job.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>

namespace tide {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr std::string_view kDistrusted = "内存中的数据在一次未完成的修改后不再可信，已停止保存";

double ms_since(SteadyClock::time_point t0) {
  return std::chrono::duration<double, std::milli>(SteadyClock::now() - t0).count();
}

// A failed step's error in the user's words (naming what stands in the way at
// `at`), and whether it is the space or the folder.
SaveFailure storage_failure(std::string_view step, int err, const std::filesystem::path& at) {
  const bool full = err == ENOSPC || err == EDQUOT;
  return {std::string(step) + os_error_words_at(err, at), full ? StorageTrouble::full : StorageTrouble::unwritable};
}

SaveFailure other_failure(std::string text) { return {std::move(text), StorageTrouble::unwritable}; }

}  // namespace

std::optional<std::filesystem::path> default_data_dir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && *xdg && xdg[0] == '/') return std::filesystem::path(xdg) / kAppId;
  const char* home = std::getenv("HOME");
  if (home && *home && home[0] == '/') return std::filesystem::path(home) / ".local" / "share" / kAppId;
  return std::nullopt;
}

std::string save_failed_text(std::string_view error) { return "保存失败，未写入：" + std::string(error); }

Store::Store(std::filesystem::path path, StoreData data, Options options)
    : path_(std::move(path)), options_(options), data_(std::move(data)), backoff_(options.firstRetry) {
  drop_meters_leftovers(path_);
  remove_if_regular(prepared_file());  // a prepared save cut short
  writer_ = std::thread([this] { writer_loop(); });
}

Store::~Store() {
  {
    std::lock_guard lock(writer_mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  writer_.join();
}

void Store::mark_dirty() {
  std::lock_guard lock(writer_mutex_);
  ++marked_;
  publish_unsaved();
}

void Store::publish_unsaved() {
  if (options_.unsaved) options_.unsaved->store(marked_ > saved_);
}

void Store::request_save() {
  {
    std::lock_guard lock(writer_mutex_);
    if (marked_ <= saved_ || requested_ == marked_) return;
    note_ask();
    requested_ = marked_;
  }
  wake_.notify_all();
}

// The first ask since the writer last took its copy sets when the next copy
// may be taken; later asks join it rather than push it back.
void Store::note_ask() {
  if (requested_ > taken_) return;
  settleUntil_ = SteadyClock::now() + options_.settle;
}

void Store::changed() {
  {
    std::lock_guard lock(writer_mutex_);
    note_ask();
    requested_ = ++marked_;
    publish_unsaved();
  }
  wake_.notify_all();
}

std::expected<void, std::string> Store::wait_saved() {
  std::unique_lock lock(writer_mutex_);
  const std::uint64_t target = requested_;
  if (saved_ < target && attempted_ < target) {
    force_ = true;  // somebody waits: no settling
    wake_.notify_all();
  }
  done_.wait(lock, [&] { return saved_ >= target || attempted_ >= target; });
  if (saved_ >= target) return {};
  return std::unexpected(failure_ ? failure_->text : std::string());
}

std::expected<void, std::string> Store::flush() { return flush_within(std::chrono::milliseconds::max()); }

std::expected<void, std::string> Store::flush_within(std::chrono::milliseconds limit) {
  std::unique_lock lock(writer_mutex_);
  const std::uint64_t target = marked_;
  if (saved_ >= target) return {};
  requested_ = std::max(requested_, target);
  force_ = true;
  const std::uint64_t startedBefore = started_;
  wake_.notify_all();
  // An attempt that started after this call covers every change up to target.
  auto settled = [&] { return saved_ >= target || finished_ > startedBefore; };
  if (limit == std::chrono::milliseconds::max()) {
    done_.wait(lock, settled);
  } else if (!done_.wait_for(lock, limit, settled)) {
    return std::unexpected(std::string(kSaveTimedOut));
  }
  if (saved_ >= target) return {};
  return std::unexpected(failure_ ? failure_->text : std::string());
}

void Store::retry_failed_save() {
  std::unique_lock lock(writer_mutex_);
  // One bound for the whole wait: a held change and then a failed save's try.
  const auto deadline = std::chrono::steady_clock::now() + kHeldChangeWait;
  done_.wait_until(lock, deadline, [&] { return holds_ == 0; });
  if (!failure_) return;
  // An attempt in flight may have started before the way was cleared: the
  // one that counts starts after this call.
  const std::uint64_t startedBefore = started_;
  force_ = true;
  wake_.notify_all();
  if (!done_.wait_until(lock, deadline, [&] { return !failure_ || finished_ > startedBefore; }))
    unsettledTry_ = std::max(unsettledTry_, startedBefore + 1);
}

std::optional<std::string> Store::refuse_change() {
  std::unique_lock lock(writer_mutex_);
  // The change held may yet be put back: nothing is made on top of it.
  if (holds_ > 0) return save_failed_text(kSaveTimedOut);
  if (!failure_) return std::nullopt;
  // A try that a change gave up waiting for is still running: the failure
  // known is older than it, and may no longer hold.
  std::string text = save_failed_text(finished_ < unsettledTry_ ? std::string(kSaveTimedOut) : failure_->text);
  // The change asked for is the moment to see whether the way is clear again.
  if (started_ == finished_) {
    force_ = true;
    lock.unlock();
    wake_.notify_all();
  }
  return text;
}

std::uint64_t Store::changes_marked() const {
  std::lock_guard lock(writer_mutex_);
  return marked_;
}

bool Store::call_off_copies_since(std::uint64_t since) {
  std::lock_guard lock(writer_mutex_);
  if (renamingSeq_ > since) return false;
  if (copySeq_ > since) calledOff_.emplace_back(since, copySeq_);
  return true;
}

// Taken with the file lock held: the writer's lock comes after it, and
// nothing holding the writer's lock takes the file lock.
bool Store::may_replace(std::uint64_t seq, bool renaming) {
  std::lock_guard lock(writer_mutex_);
  for (const auto& [after, upTo] : calledOff_)
    if (seq > after && seq <= upTo) return false;
  if (renaming) {
    renamingBefore_ = renamingSeq_;
    renamingSeq_ = std::max(renamingSeq_, seq);
    // No copy up to this one is renamed after it.
    std::erase_if(calledOff_, [&](const auto& range) { return range.second <= seq; });
  }
  return true;
}

void Store::wait_held_changes() {
  std::unique_lock lock(writer_mutex_);
  done_.wait_for(lock, kHeldChangeWait, [&] { return holds_ == 0; });
}

Store::ChangeHold Store::hold_changes() {
  std::lock_guard lock(writer_mutex_);
  ++holds_;
  return ChangeHold(*this);
}

Store::SaveDeferral Store::defer_saves() {
  std::lock_guard lock(writer_mutex_);
  if (deferrals_++ == 0) deferUntil_ = SteadyClock::now() + options_.deferLimit;
  return SaveDeferral(*this);
}

bool Store::saves_deferred() const { return deferrals_ > 0 && SteadyClock::now() < deferUntil_; }

void Store::release_saves() {
  {
    std::lock_guard lock(writer_mutex_);
    --deferrals_;
    // The meters counted meanwhile asked for no save of their own.
    if (marked_ > saved_ && requested_ < marked_) {
      note_ask();
      requested_ = marked_;
    }
  }
  wake_.notify_all();
}

void Store::release_changes() {
  {
    std::lock_guard lock(writer_mutex_);
    --holds_;
  }
  done_.notify_all();
}

bool Store::dirty() const {
  std::lock_guard lock(writer_mutex_);
  return marked_ > saved_;
}

std::optional<std::string> Store::save_failure() const {
  std::lock_guard lock(writer_mutex_);
  if (!failure_) return std::nullopt;
  return failure_->text;
}

std::optional<SaveFailure> Store::save_trouble() const {
  std::lock_guard lock(writer_mutex_);
  return failure_;
}

StoreSaveStats Store::save_stats() const {
  std::lock_guard lock(writer_mutex_);
  return stats_;
}

void Store::set_save_listener(SaveListener listener) {
  std::lock_guard lock(listener_mutex_);
  listener_ = std::move(listener);
}

void Store::note_failure(SaveFailure failure) {
  failure_ = std::move(failure);
  retryAt_ = SteadyClock::now() + backoff_;
  backoff_ = std::min(backoff_ * 2, options_.lastRetry);
}

void Store::tell_listener(std::unique_lock<std::mutex>& lock) {
  const std::optional<SaveFailure> state = failure_;
  toldFailing_ = state.has_value();
  lock.unlock();
  {
    std::lock_guard listening(listener_mutex_);
    if (listener_) {
      try {
        listener_(state);
      } catch (...) {
        std::fprintf(stderr, "[tide] save listener failed\n");
      }
    }
  }
  lock.lock();
}

void Store::writer_loop() {
  std::unique_lock lock(writer_mutex_);
  for (;;) {
    // A save made outside the writer (store_save) may have changed the state.
    if (failure_.has_value() != toldFailing_) {
      tell_listener(lock);
      continue;
    }
    const bool failing = failure_.has_value();
    // While saving fails the document is written again even with nothing
    // new: the first save that works ends the refusals.
    const bool pending = marked_ > saved_ || failing;
    const bool asked = pending && (force_ || requested_ > attempted_);
    bool due = asked || (stop_ && requested_ > saved_);
    if (!due && failing && !stop_) due = SteadyClock::now() >= retryAt_;
    if (due && !force_ && !stop_ && SteadyClock::now() < settleUntil_) {
      wake_.wait_until(lock, settleUntil_);
      continue;
    }
    // A prepared save is being written: what is only asked for waits for it.
    if (due && !force_ && !stop_ && saves_deferred()) {
      wake_.wait_until(lock, deferUntil_);
      continue;
    }
    if (!due) {
      if (stop_) return;
      // A wait that came while a save was under way was answered by it:
      // with nothing left unsaved, it asks nothing of the next change.
      if (!pending) force_ = false;
      if (failing)
        wake_.wait_until(lock, retryAt_);
      else
        wake_.wait(lock);
      continue;
    }
    const std::uint64_t target = marked_;
    taken_ = target;
    const bool last = stop_;
    const bool mayDefer = !force_ && !last;
    force_ = false;
    ++started_;
    lock.unlock();

    std::expected<Written, SaveFailure> result;
    try {
      result = save_copy(mayDefer);
    } catch (const std::exception& e) {
      result = std::unexpected(other_failure(std::string("写入失败：") + e.what()));
    } catch (...) {
      result = std::unexpected(other_failure("写入失败"));
    }
    if (!result) std::fprintf(stderr, "[tide] background save failed: %s\n", result.error().text.c_str());

    lock.lock();
    if (result && *result == Written::notTaken) {
      // Nothing was copied: the save waits for the deferral as if it had
      // seen it before it started.
      --started_;
      continue;
    }
    if (result && *result == Written::calledOff) {
      // Its copy held a change put back since: as if it never started. The
      // put-back asked for the save of the document as it is now.
      --started_;
      continue;
    }
    if (result) {
      failure_.reset();
      backoff_ = options_.firstRetry;
      done_.notify_all();  // a change waiting in retry_failed_save goes on before the listener hears
    } else {
      note_failure(std::move(result.error()));
    }
    // The listener hears of a change of state before any waiter wakes, so
    // that what it does is done when a wait for this save ends.
    if (failure_.has_value() != toldFailing_) tell_listener(lock);
    attempted_ = std::max(attempted_, target);
    if (result) saved_ = std::max(saved_, target);
    publish_unsaved();
    ++finished_;
    done_.notify_all();
    if (last) return;
  }
}

StoreData Store::copy_room() {
  std::size_t events = 0;
  std::size_t ledger = 0;
  {
    auto doc = lock();
    events = doc->events.size();
    ledger = doc->ledger.size();
  }
  // A few taps may land before the copy: they fit without moving the lists.
  constexpr std::size_t kMore = 64;
  StoreData room;
  std::vector<CareEvent> made;
  made.reserve(events + kMore);
  made.resize(events);
  room.events = RecordList<CareEvent>(std::move(made));
  room.ledger.reserve(ledger + kMore);
  room.ledger.resize(ledger);
  return room;
}

std::expected<Store::Written, SaveFailure> Store::save_copy(bool mayDefer) {
  const auto t0 = SteadyClock::now();
  computing_ = true;
  StoreData copy = copy_room();
  computing_ = false;
  std::uint64_t seq = 0;
  double lockMs = 0;
  {
    auto doc = lock();
    const auto locked = SteadyClock::now();
    if (distrusted_) return std::unexpected(other_failure(std::string(kDistrusted)));
    // A prepared save may have begun while this one waited for the document:
    // a copy taken now would send it the long way round.
    if (mayDefer) {
      std::lock_guard writer(writer_mutex_);
      if (saves_deferred()) return Written::notTaken;
    }
    computing_ = true;
    copy = *doc;  // a deep copy, into the room made for it
    computing_ = false;
    progress_.fetch_add(1, std::memory_order_relaxed);
    seq = ++copySeq_;
    lockMs = ms_since(locked);
  }
  auto result = write_out(copy, seq);
  std::lock_guard stats(writer_mutex_);
  ++stats_.saves;
  stats_.lastSaveMs = ms_since(t0);
  stats_.lastLockMs = lockMs;
  stats_.lastBytes = size_hint_.load(std::memory_order_relaxed);
  return result;
}

std::expected<void, std::string> store_save(Store& store, const StoreData& data) {
  // Under the caller's document lock: no change in this copy is called off.
  std::expected<Store::Written, SaveFailure> result;
  if (store.distrusted_ && &data == &store.data_)
    result = std::unexpected(other_failure(std::string(kDistrusted)));
  else
    result = store.write_out(data, ++store.copySeq_);
  // The caller holds the document lock: every change counted so far is in
  // what was written. The writer tells the listener of a changed state.
  {
    std::lock_guard lock(store.writer_mutex_);
    if (result) {
      store.saved_ = std::max(store.saved_, store.marked_);
      store.publish_unsaved();
      store.failure_.reset();
      store.backoff_ = store.options_.firstRetry;
    } else {
      store.note_failure(result.error());
    }
    store.done_.notify_all();
  }
  store.wake_.notify_all();
  if (!result) return std::unexpected(std::move(result.error().text));
  return {};
}

std::expected<Store::Written, SaveFailure> Store::write_out(const StoreData& data, std::uint64_t seq) {
  std::lock_guard file(file_mutex_);
  // A newer state went to disk while this copy waited: it stands.
  if (seq < onDiskSeq_) return Written::done;
  // A change in it was put back while it waited (behind a stalled save).
  if (!may_replace(seq, false)) return Written::calledOff;
  std::filesystem::path tmp = path_;
  tmp.replace_extension("tmp");
  auto written = write_temp(data, tmp, true);
  if (!written) return std::unexpected(std::move(written.error()));
  return put_in_place(tmp, std::move(*written), seq);
}

std::expected<std::string, SaveFailure> Store::write_temp(const StoreData& data, const std::filesystem::path& tmp,
                                                        bool counted) {
  const std::filesystem::path dir = path_.parent_path();
  if (auto made = make_private_dirs(dir); !made) {
    return std::unexpected(storage_failure("创建数据目录失败：", made.error(), dir));
  }

  std::string buffer;
  if (counted) computing_ = true;
  // With room for a document grown since the last save (an import adds
  // thousands of records): a buffer that grows while it is filled is copied
  // and its pages touched twice, while room a large buffer never fills is
  // never touched and takes no memory.
  const std::size_t hint = size_hint_.load(std::memory_order_relaxed);
  buffer.reserve(hint + hint / 2 + 4096);
  append_pretty(buffer, data);
  if (counted) {
    computing_ = false;
    progress_.fetch_add(1, std::memory_order_relaxed);
  }
  size_hint_.store(buffer.size(), std::memory_order_relaxed);
  // A file the load path would not read back is never written: the save is
  // refused as on a full disk, and what is on disk stays.
  if (buffer.size() > options_.fileCap) return std::unexpected(SaveFailure{std::string(kDataTooLarge), StorageTrouble::full});
  bytes_saved_.fetch_add(buffer.size(), std::memory_order_relaxed);

  // The check of the buffer runs while the temporary file is written and
  // synced; a write failure is still reported before a failed check.
  std::expected<std::uint32_t, std::string> check;
  SideJob checking([&buffer, &check] {
    auto back = read_text<StoreData>(buffer);
    if (back)
      check = back->schema;
    else
      check = std::unexpected(std::move(back.error().message));
  });
  // Whatever else stands at the temporary file's name goes first; a folder
  // stays and fails the save, which tells the user and stops the changes
  // (it may be somebody's). A partial file does not stay to take space on
  // a disk that may be full already.
  auto written = write_fresh_file(tmp, buffer, Durability::synced, FolderAtName::refuse, counted ? &progress_ : nullptr);
  if (counted) computing_ = true;  // the check of a long history's text may end after the write
  checking.join();
  if (counted) computing_ = false;
  if (!written) return std::unexpected(storage_failure("写入失败：", written.error(), tmp));
  if (!check || *check != 3) {
    remove_if_regular(tmp);
    if (!check) return std::unexpected(other_failure("写入内容校验失败：" + check.error()));
    return std::unexpected(other_failure("写入内容版本不一致"));
  }
  return document_fingerprint(buffer);
}

std::expected<Store::Written, SaveFailure> Store::put_in_place(const std::filesystem::path& tmp,
                                                              std::string fingerprint, std::uint64_t seq) {
  // A change in it was put back while it was written: the data file stays.
  if (!may_replace(seq, true)) {
    remove_if_regular(tmp);
    return Written::calledOff;
  }
  if (::rename(tmp.c_str(), path_.c_str()) != 0) {
    const int err = errno;
    {
      std::lock_guard lock(writer_mutex_);
      renamingSeq_ = renamingBefore_;  // it did not go: a change in it may be put back
    }
    remove_if_regular(tmp);
    return std::unexpected(storage_failure("替换数据文件失败：", err, path_));
  }
  progress_.fetch_add(1, std::memory_order_relaxed);
  sync_dir(path_.parent_path());
  progress_.fetch_add(1, std::memory_order_relaxed);
  onDiskSeq_ = seq;
  // A meters file written before this save no longer goes with the data
  // file (and its counters are in it): it goes, so that what the document
  // no longer holds (after a deletion of the user's data) is not left beside it.
  diskFingerprint_ = std::move(fingerprint);
  ::unlink(meters_file_for(path_).c_str());
  drop_meters_leftovers(path_);
  return Written::done;
}

std::filesystem::path Store::prepared_file() const {
  std::filesystem::path tmp = path_;
  tmp.replace_extension("prepared.tmp");
  return tmp;
}

Store::PreparedSave::~PreparedSave() {
  if (store_ && !fingerprint_.empty()) remove_if_regular(store_->prepared_file());
}

std::expected<Store::PreparedSave, SaveFailure> Store::prepare_save(const StoreData& data) {
  PreparedSave prepared;
  prepared.lock_ = std::unique_lock(prepare_mutex_);
  prepared.store_ = this;
  auto written = write_temp(data, prepared_file(), false);
  if (!written) return std::unexpected(std::move(written.error()));
  prepared.fingerprint_ = std::move(*written);
  return prepared;
}

std::expected<void, SaveFailure> Store::install_prepared(PreparedSave& prepared, std::optional<std::uint64_t> holds) {
  if (!prepared.store_ || prepared.fingerprint_.empty())
    return std::unexpected(other_failure(std::string("写入失败")));
  if (distrusted_) return std::unexpected(other_failure(std::string(kDistrusted)));
  std::expected<Written, SaveFailure> result;
  {
    std::lock_guard file(file_mutex_);
    result = put_in_place(prepared_file(), std::exchange(prepared.fingerprint_, std::string()), ++copySeq_);
  }
  if (!result) return std::unexpected(std::move(result.error()));
  // A copy taken now holds no change put back before it.
  if (*result == Written::calledOff) return std::unexpected(other_failure(std::string("写入失败")));
  {
    // The caller holds the document lock: the document is what was written,
    // with every change counted so far and the one it makes; or, with
    // `holds`, what was written with later changes carried in, which are
    // saved next, without a settle (they waited for this).
    std::lock_guard lock(writer_mutex_);
    if (holds) {
      saved_ = std::max(saved_, *holds);
      requested_ = ++marked_;
      settleUntil_ = std::min(settleUntil_, SteadyClock::now());
    } else {
      saved_ = ++marked_;
    }
    publish_unsaved();
    failure_.reset();
    backoff_ = options_.firstRetry;
    done_.notify_all();
  }
  wake_.notify_all();
  return {};
}

void Store::set_disk_fingerprint(std::optional<std::string> fingerprint) {
  std::lock_guard file(file_mutex_);
  diskFingerprint_ = std::move(fingerprint);
}

std::expected<bool, std::string> Store::save_meters() {
  MetersFile meters;
  std::uint64_t seq = 0;
  {
    auto doc = lock();
    if (distrusted_) return std::unexpected(std::string(kDistrusted));
    {
      // Something else changed and is not on disk yet (or its save is on its
      // way, or waits for a prepared one): the meters go with that whole
      // save, never on top of an older file.
      std::lock_guard writer(writer_mutex_);
      if (marked_ > saved_ || saves_deferred()) return false;
    }
    meters = meters_of(*doc, {});
    seq = ++copySeq_;
  }
  std::lock_guard file(file_mutex_);
  // A whole save since the copy holds these meters or newer ones.
  if (seq < onDiskSeq_) return true;
  if (!diskFingerprint_) return false;
  meters.base = *diskFingerprint_;
  if (auto written = write_meters_file(path_, meters); !written)
    return std::unexpected(written.error());
  return true;
}


std::int64_t now_ms() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  if (ts.tv_sec < 0) return 0;
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

}  // namespace tide
