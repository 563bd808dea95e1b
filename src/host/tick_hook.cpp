#include "host/tick_hook.h"

#include "host/emit.h"

namespace tide {

void run_host_tick(Host& host) {
  auto lock = host.lock_runtime();
  auto& rt = host.rt();
  rt.tickCount += 1;
  rt.lastTickAt = host.now();
  lock.unlock();
  (void)emit_snapshot(host);
}

}  // namespace tide
