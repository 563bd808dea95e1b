// Backup subcommands.
#include "harness.h"

namespace tide::harness {

int backup_main(Args) { return usage("backup: not available in this build yet"); }

}  // namespace tide::harness
