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

// The allocator's two thresholds, fixed, in bytes (a process started with the
// C library's variables for them set to this starts with them fixed).
inline constexpr int kFixedHeapThreshold = 1 << 20;

// The page processes' two thresholds, fixed as well, but above the largest block the
// engine takes and frees at every repaint: a copy of the playing video's frame (the rest
// room's loops are 1152 x 768, 3.4 MiB in four bytes a pixel), made again for each paint
// that touches the video. Below it, that block came from the system each time and all its
// pages were faulted in anew (ten times a second, most of the page process's CPU in the
// rest room); at this size the block freed is the one the next paint takes.
inline constexpr int kPageHeapThreshold = 4 << 20;

// Fixes the allocator's two thresholds at 1 MiB: larger blocks (a snapshot's
// text, a save's buffer, the file read at start) come from the system and go
// back when freed, and a thread's arena gives back a free top larger than
// that. Left alone, the allocator raises both after the first large block is
// freed (to 32 and 64 MiB), and each thread's arena then keeps tens of
// megabytes of freed memory resident, out of release_freed_heap()'s reach.
// Called once, before other threads start.
void keep_freed_heap_returnable();

}  // namespace tide
