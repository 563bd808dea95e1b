#pragma once
// Returning freed heap pages to the system after large transient work.
//
// Writing a whole snapshot (megabytes with a year of records), saving the
// document or reading it leaves that much memory freed but still resident in
// the allocator's arenas, where a long idle program would keep it for hours.
// The work is noted where it happens; the tick thread then hands the free
// pages back once enough of it has piled up, so an idle tick costs nothing.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace tide {

class HeapRelease {
 public:
  // Below this much transient work since the last release, nothing is done.
  static constexpr std::uint64_t kThreshold = 1u << 20;

  // Any thread: `bytes` of transient text were written (or read) and freed.
  void note(std::uint64_t bytes) { pending_.fetch_add(bytes, std::memory_order_relaxed); }
  // One thread (the tick's), once a tick: `saved` is the store's running
  // total of bytes saved. Returns the freed pages to the system when the
  // work noted before the previous call, saves included, reached the
  // threshold since the last release; answers whether it did.
  bool release_if_due(std::uint64_t saved);

 private:
  std::atomic<std::uint64_t> pending_{0};
  std::uint64_t savedSeen_ = 0;
  std::uint64_t settled_ = 0;  // work seen by earlier calls, not yet released
};

// Hands the allocator's free pages back to the system now.
void release_freed_heap();

}  // namespace tide
