// One host tick. The tick itself (presence, meters, prompts, receipts, the
// every-fifth-tick save) is built separately; until then a tick only emits
// the snapshot, as every tick does.
#pragma once

namespace tide {

class Host;
void run_host_tick(Host& host);

}  // namespace tide
