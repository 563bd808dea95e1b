// A record list of the document that says what changed it. Reading is as a
// std::vector's (const); every way of changing it goes through a member that
// notes which stretch it touched, so that the snapshot writer and the
// indexes kept over a long history learn what changed since they last looked
// without comparing years of records. Iterating it never changes it: a change
// in place takes one record (operator[], back) or, when the stretch is not
// known, the whole list (edit()).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

namespace tide {

namespace record_list_detail {
// Revisions are unique across every list of every document in the process:
// a revision seen of one list never stands for another list, or for a copy.
inline std::uint64_t next_revision() {
  static std::atomic<std::uint64_t> counter{1};
  return counter.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace record_list_detail

// The records kept at the front and at the back by the changes since a
// revision; the stretch between them may have changed.
struct ListChange {
  std::size_t front = 0;
  std::size_t back = 0;
};

template <class T>
class RecordList {
 public:
  using value_type = T;
  using size_type = std::size_t;
  using const_iterator = typename std::vector<T>::const_iterator;
  using iterator = const_iterator;  // iterating never changes the list
  using const_reverse_iterator = typename std::vector<T>::const_reverse_iterator;

  RecordList() = default;
  RecordList(std::initializer_list<T> items) : items_(items) {}
  RecordList(std::vector<T> items) : items_(std::move(items)) {}  // NOLINT: a list is its records
  // A copy is another list: it starts with a revision of its own.
  RecordList(const RecordList& other) : items_(other.items_) {}
  RecordList(RecordList&& other) noexcept : items_(std::move(other.items_)) {
    other.items_.clear();
    other.touch_all(items_.size());
  }
  RecordList& operator=(const RecordList& other) {
    if (this != &other) assign(other.items_);
    return *this;
  }
  RecordList& operator=(RecordList&& other) noexcept {
    if (this != &other) {
      const std::size_t before = items_.size();
      items_ = std::move(other.items_);
      other.items_.clear();
      other.touch_all(items_.size());
      touch_all(before);
    }
    return *this;
  }
  RecordList& operator=(std::initializer_list<T> items) {
    assign(std::vector<T>(items));
    return *this;
  }
  RecordList& operator=(const std::vector<T>& items) {
    assign(items);
    return *this;
  }
  RecordList& operator=(std::vector<T>&& items) {
    const std::size_t before = items_.size();
    items_ = std::move(items);
    touch_all(before);
    return *this;
  }

  // Reading.
  const std::vector<T>& items() const { return items_; }
  operator const std::vector<T>&() const { return items_; }  // NOLINT: read as the vector it is
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  const_iterator cbegin() const { return items_.cbegin(); }
  const_iterator cend() const { return items_.cend(); }
  const_reverse_iterator rbegin() const { return items_.rbegin(); }
  const_reverse_iterator rend() const { return items_.rend(); }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const T& operator[](std::size_t i) const { return items_[i]; }
  const T& at(std::size_t i) const { return items_.at(i); }
  const T& front() const { return items_.front(); }
  const T& back() const { return items_.back(); }
  bool operator==(const RecordList& other) const { return items_ == other.items_; }

  // Changing one record in place.
  T& operator[](std::size_t i) {
    touch(i, i + 1, items_.size());
    return items_[i];
  }
  T& front() { return (*this)[0]; }
  T& back() { return (*this)[items_.size() - 1]; }
  // The record an iterator of this list points to.
  T& edit(const_iterator at) { return (*this)[static_cast<std::size_t>(at - items_.cbegin())]; }

  // Adding and removing.
  void reserve(std::size_t n) { items_.reserve(n); }
  void push_back(T value) {
    const std::size_t n = items_.size();
    items_.push_back(std::move(value));
    touch(n, n, n);
  }
  template <class... A>
  T& emplace_back(A&&... args) {
    const std::size_t n = items_.size();
    items_.emplace_back(std::forward<A>(args)...);
    touch(n, n, n);
    return items_.back();
  }
  void pop_back() {
    const std::size_t n = items_.size();
    items_.pop_back();
    touch(n - 1, n, n);
  }
  void clear() {
    const std::size_t n = items_.size();
    items_.clear();
    touch_all(n);
  }
  const_iterator insert(const_iterator at, T value) {
    const std::size_t i = static_cast<std::size_t>(at - items_.cbegin());
    const std::size_t n = items_.size();
    auto it = items_.insert(at, std::move(value));
    touch(i, i, n);
    return it;
  }
  const_iterator erase(const_iterator first, const_iterator last) {
    const std::size_t i = static_cast<std::size_t>(first - items_.cbegin());
    const std::size_t j = static_cast<std::size_t>(last - items_.cbegin());
    const std::size_t n = items_.size();
    auto it = items_.erase(first, last);
    if (i != j) touch(i, j, n);
    return it;
  }
  const_iterator erase(const_iterator at) { return erase(at, at + 1); }
  template <class P>
  friend std::size_t erase_if(RecordList& list, P pred) {
    auto& v = list.items_;
    const auto first = std::find_if(v.cbegin(), v.cend(), pred);
    if (first == v.cend()) return 0;
    const std::size_t n = v.size();
    std::size_t lastRemoved = static_cast<std::size_t>(first - v.cbegin());
    for (std::size_t k = lastRemoved + 1; k < n; ++k)
      if (pred(v[k])) lastRemoved = k;
    const std::size_t from = static_cast<std::size_t>(first - v.cbegin());
    const std::size_t removed = std::erase_if(v, pred);
    list.touch(from, lastRemoved + 1, n);
    return removed;
  }
  // The whole list to change as a vector (sorting, rewriting every record):
  // counted as a change of all of it.
  std::vector<T>& edit() {
    touch_all(items_.size());
    return items_;
  }

  // What changed. The revision names the list as it is now; reading it marks
  // it seen, so that the next change starts a new one.
  std::uint64_t revision() const {
    seen_ = true;
    return revision_;
  }
  // The records kept at the front and back by every change since the list
  // was at `revision` (both the whole length when nothing changed); none
  // when that revision is not known here (another list, or too long ago).
  std::optional<ListChange> changes_since(std::uint64_t revision) const {
    if (revision == revision_) return ListChange{items_.size(), items_.size()};
    auto it = std::find_if(log_.begin(), log_.end(), [revision](const Step& s) { return s.before == revision; });
    if (it == log_.end()) return std::nullopt;
    ListChange c{it->front, it->back};
    std::size_t shortest = it->lengthBefore;
    for (; it != log_.end(); ++it) {
      c.front = std::min(c.front, it->front);
      c.back = std::min(c.back, it->back);
      shortest = std::min(shortest, it->lengthBefore);
    }
    shortest = std::min(shortest, items_.size());
    c.front = std::min(c.front, shortest);
    c.back = std::min(c.back, shortest - c.front);
    return c;
  }

 private:
  static constexpr std::size_t kStepsKept = 64;
  // One revision to the next: the records of the `lengthBefore` it had
  // that stayed at the front and at the back.
  struct Step {
    std::uint64_t before = 0;
    std::uint64_t after = 0;
    std::size_t lengthBefore = 0;
    std::size_t front = 0;
    std::size_t back = 0;
  };

  void assign(const std::vector<T>& items) {
    const std::size_t before = items_.size();
    items_ = items;
    touch_all(before);
  }
  void touch_all(std::size_t lengthBefore) { touch(0, lengthBefore, lengthBefore); }
  // Records [from, to) of the `length` the list had were changed (none when
  // from == to: records went in at `from`).
  void touch(std::size_t from, std::size_t to, std::size_t length) {
    const std::size_t back = length - std::min(to, length);
    if (seen_ || log_.empty() || log_.back().after != revision_) {
      // A new revision: the one somebody saw stays in the log as the start.
      const std::uint64_t before = revision_;
      revision_ = record_list_detail::next_revision();
      log_.push_back(Step{before, revision_, length, from, back});
      if (log_.size() > kStepsKept) log_.pop_front();
      seen_ = false;
      return;
    }
    // Nobody saw the revision since the last change: it grows to cover this one too.
    Step& s = log_.back();
    s.front = std::min(s.front, from);
    s.back = std::min(s.back, back);
  }

  std::vector<T> items_;
  std::uint64_t revision_ = record_list_detail::next_revision();
  mutable bool seen_ = false;
  std::deque<Step> log_;
};

}  // namespace tide
