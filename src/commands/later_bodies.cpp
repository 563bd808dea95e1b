// Bodies of commands whose features belong to later work: they read their
// arguments like every command and then answer a clear rejection naming the
// command.
#include "commands/command_bodies.h"

namespace tide {

#define TIDE_LATER(name)                                      \
  CommandReply body_##name(CommandEnv&, const Args&) {         \
    return not_available(#name);                               \
  }

TIDE_LATER(ai_test_connection)
TIDE_LATER(ai_preview_context)
TIDE_LATER(ai_memory_upsert)
TIDE_LATER(ai_memory_delete)
TIDE_LATER(ai_memory_refresh)
TIDE_LATER(ai_refresh_ambient)
TIDE_LATER(ai_quick_capture_parse)
TIDE_LATER(ai_suggestion_apply)
TIDE_LATER(ai_suggestion_dismiss)
TIDE_LATER(ai_offload_reply)
TIDE_LATER(ai_enhance_receipt)

#undef TIDE_LATER

}  // namespace tide
