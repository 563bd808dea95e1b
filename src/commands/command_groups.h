// The command groups the catalogue is made of, and what their bodies share.
// Each group's file declares its commands once: the arguments struct with its
// field table, the body, and the catalogue row.
#pragma once

#include <vector>

#include "commands/dispatcher.h"
#include "host/emit.h"

namespace tide {

// A host operation's outcome as the command's reply: the emitted snapshot,
// or the operation's error text.
inline CommandReply reply_op(const OpResult& r) {
  if (!r) return CommandReply::reject(r.error());
  return CommandReply::whole_snapshot(r->json);
}
inline CommandReply reply_op(const SnapshotOut& s) { return CommandReply::whole_snapshot(s.json); }

void add_host_commands(std::vector<CommandSpec>& out);
void add_care_commands(std::vector<CommandSpec>& out);
void add_loop_video_commands(std::vector<CommandSpec>& out);
void add_goal_commands(std::vector<CommandSpec>& out);
void add_receipt_commands(std::vector<CommandSpec>& out);
void add_receipt_file_commands(std::vector<CommandSpec>& out);
void add_backup_commands(std::vector<CommandSpec>& out);
void add_travel_commands(std::vector<CommandSpec>& out);
void add_update_commands(std::vector<CommandSpec>& out);
void add_ai_commands(std::vector<CommandSpec>& out);
void add_agent_commands(std::vector<CommandSpec>& out);

}  // namespace tide
