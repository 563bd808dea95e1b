// The catalogue of every command the page (or any caller) may invoke, made of
// the groups in command_groups.h: each row names a command, how it runs, what
// it needs and its body, whose arguments struct declares its arguments.
#include <unordered_map>

#include "commands/command_groups.h"
#include "commands/dispatcher.h"

namespace tide {

namespace {

std::vector<CommandSpec> build_catalogue() {
  std::vector<CommandSpec> c;
  c.reserve(100);
  add_host_commands(c);
  add_care_commands(c);
  add_loop_video_commands(c);
  add_goal_commands(c);
  add_receipt_commands(c);
  add_receipt_file_commands(c);
  add_backup_commands(c);
  add_travel_commands(c);
  add_update_commands(c);
  add_ai_commands(c);
  add_agent_commands(c);
  return c;
}

}  // namespace

const std::vector<CommandSpec>& command_catalogue() {
  static const std::vector<CommandSpec> catalogue = build_catalogue();
  return catalogue;
}

const CommandSpec* find_command(std::string_view name) {
  static const auto index = [] {
    std::unordered_map<std::string_view, const CommandSpec*> m;
    for (const auto& s : command_catalogue()) m.emplace(s.name, &s);
    return m;
  }();
  auto it = index.find(name);
  return it == index.end() ? nullptr : it->second;
}

}  // namespace tide
