// Document and settings subcommands.
#include "harness.h"

namespace tide::harness {

int doc_main(Args) { return usage("doc: not available in this build yet"); }
int settings_main(Args) { return usage("settings: not available in this build yet"); }

}  // namespace tide::harness
