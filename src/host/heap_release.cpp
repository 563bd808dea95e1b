#include "host/heap_release.h"

#include <malloc.h>

namespace tide {

bool HeapRelease::release_if_due(std::uint64_t saved) {
  const std::uint64_t fresh = pending_.exchange(0, std::memory_order_relaxed) + (saved - savedSeen_);
  savedSeen_ = saved;
  // Work seen by an earlier call only: a reply's or an event's text is freed
  // where it is delivered, after it was noted, and is gone by the next tick.
  const bool due = settled_ >= kThreshold;
  if (due) {
    settled_ = 0;
    release_freed_heap();
  }
  settled_ += fresh;
  return due;
}

void release_freed_heap() {
#if defined(__GLIBC__)
  (void)::malloc_trim(0);
#endif
}

void keep_freed_heap_returnable() {
#if defined(__GLIBC__)
  (void)::mallopt(M_MMAP_THRESHOLD, kFixedHeapThreshold);
  (void)::mallopt(M_TRIM_THRESHOLD, kFixedHeapThreshold);
#endif
}

}  // namespace tide
