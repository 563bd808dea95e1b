// Session mode (`tide-harness run DIR`): not built yet.
#include "harness.h"

namespace tide::harness {

int run_main(Args) { return usage("run: session mode is not available in this build"); }

}  // namespace tide::harness
