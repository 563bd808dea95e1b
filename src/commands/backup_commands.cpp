// The backup export and the import preview: both ask the user for a file
// through the desktop shell's picker and wait for it on their task thread.
#include "commands/command_groups.h"
#include "host/host.h"
#include "host/settings/import_commit.h"
#include "host/shell_file_dialog.h"
#include "store/backup_import.h"

namespace tide {

namespace {

CommandReply body_export_data(CommandEnv& env, const NoArgs&) {
  ShellFileDialog dialog(*env.app);
  auto written = export_data_run(env.host->store(), dialog, env.host->now(), &env.host->user_writes());
  if (!written) return CommandReply::reject(written.error());
  return CommandReply::value(*written);
}

CommandReply body_import_preview(CommandEnv& env, const NoArgs&) {
  ShellFileDialog dialog(*env.app);
  HostPendingImport slot(*env.host);
  auto preview = import_preview_run(env.host->store(), slot, dialog);
  if (!preview) return CommandReply::reject_value(nlohmann::json(preview.error()));
  return CommandReply::raw(write_compact(*preview));
}

}  // namespace

void add_backup_commands(std::vector<CommandSpec>& out) {
  out.push_back({"export_data", Run::task, NeedsApp | NeedsHost, &with_args<&body_export_data>});
  out.push_back({"import_preview", Run::task, NeedsApp | NeedsHost, &with_args<&body_import_preview>});
}

}  // namespace tide
