// Bodies of the update commands: the check, the held result, the verified
// download with its cancel, and the download page.
#include "commands/command_groups.h"
#include "host/host.h"
#include "updater/updater.h"

namespace tide {

namespace {

struct UpdateCheckArgs {
  std::optional<bool> force;
  static constexpr auto fields = field_list(arg("force", &UpdateCheckArgs::force));
};

CommandReply body_update_check(CommandEnv& env, const UpdateCheckArgs& a) {
  auto r = check_for_update(*env.state, a.force.value_or(false), env.host ? &env.host->outside_stop() : nullptr);
  if (!r) return CommandReply::reject(r.error());
  return CommandReply::raw(write_update_check_result(*r).dump());
}

CommandReply body_update_peek(CommandEnv& env, const NoArgs&) {
  auto r = last_update_check(*env.state);
  if (!r) return CommandReply::null();
  return CommandReply::raw(write_update_check_result(*r).dump());
}

struct UpdateDownloadAndInstallArgs {
  std::string url;
  std::string version;
  std::optional<std::string> sha256;
  static constexpr auto fields =
      field_list(arg("url", &UpdateDownloadAndInstallArgs::url), arg("version", &UpdateDownloadAndInstallArgs::version),
                 arg("sha256", &UpdateDownloadAndInstallArgs::sha256));
};

CommandReply body_update_download_and_install(CommandEnv& env, const UpdateDownloadAndInstallArgs& a) {
  ShellPort* app = env.app;
  DownloadHooks hooks;
  hooks.emit = [app](const UpdateProgress& p) {
    (void)app->emit("tide://update-progress", write_update_progress(p).dump(), std::nullopt);
  };
  // Never run or opened here: the file manager shows it, installing is the user's step.
  hooks.reveal = [app](const std::string& path) { return app->reveal_path(path); };
  // Quitting ends the transfer (and discards the part file) like a cancel.
  hooks.stop = env.host ? &env.host->outside_stop() : nullptr;
  auto r = download_and_install_update(*env.state, a.url, a.version, a.sha256, hooks);
  if (!r) return CommandReply::reject(r.error());
  return CommandReply::value(*r);
}

CommandReply body_update_cancel_download(CommandEnv& env, const NoArgs&) {
  return CommandReply::value(update_cancel_download(*env.state));
}

struct UpdateOpenDownloadPageArgs {
  std::string url;
  static constexpr auto fields = field_list(arg("url", &UpdateOpenDownloadPageArgs::url));
};

CommandReply body_update_open_download_page(CommandEnv& env, const UpdateOpenDownloadPageArgs& a) {
  auto url = check_update_url(a.url);
  if (!url) return CommandReply::reject(url.error());
  if (auto opened = env.app->open_url(*url); !opened) return CommandReply::reject("无法打开浏览器：" + opened.error());
  return CommandReply::null();
}

}  // namespace

void add_update_commands(std::vector<CommandSpec>& out) {
  out.push_back({"update_check", Run::outside, NeedsState, &with_args<&body_update_check>});
  out.push_back({"update_peek", Run::now, NeedsState, &with_args<&body_update_peek>});
  out.push_back({"update_download_and_install", Run::outside, NeedsState | NeedsApp,
                 &with_args<&body_update_download_and_install>});
  out.push_back({"update_cancel_download", Run::now, NeedsState, &with_args<&body_update_cancel_download>});
  out.push_back({"update_open_download_page", Run::now, NeedsApp, &with_args<&body_update_open_download_page>});
}

}  // namespace tide
