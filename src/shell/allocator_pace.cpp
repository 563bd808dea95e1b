#include "shell/allocator_pace.h"

#include <dlfcn.h>

#include <atomic>

namespace tide {

bool pace_allocator_scavenger(double periodMs) {
  // Looked up at run time: the setting belongs to the allocator inside WebKit's JavaScript
  // library and is not part of its interface.
  auto* period = static_cast<double*>(dlsym(RTLD_DEFAULT, "pas_scavenger_period_in_milliseconds"));
  if (!period) return false;
  // The allocator's thread may be reading it.
  std::atomic_ref<double>(*period).store(periodMs, std::memory_order_relaxed);
  return true;
}

}  // namespace tide
