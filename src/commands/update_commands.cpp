// Bodies of the update commands: the check, the held result, the verified
// download with its cancel, and the download page.
#include "commands/command_bodies.h"
#include "updater/updater.h"

namespace tide {

CommandReply body_update_check(CommandEnv& env, const Args& a) {
  auto r = check_for_update(*env.state, a.opt_bool(0).value_or(false));
  if (!r) return CommandReply::reject(r.error());
  return CommandReply::raw(write_update_check_result(*r).dump());
}

CommandReply body_update_peek(CommandEnv& env, const Args&) {
  auto r = last_update_check(*env.state);
  if (!r) return CommandReply::null();
  return CommandReply::raw(write_update_check_result(*r).dump());
}

CommandReply body_update_download_and_install(CommandEnv& env, const Args& a) {
  ShellPort* app = env.app;
  DownloadHooks hooks;
  hooks.emit = [app](const UpdateProgress& p) {
    (void)app->emit("tide://update-progress", write_update_progress(p).dump(), std::nullopt);
  };
  // Never run or opened here: the file manager shows it, installing is the user's step.
  hooks.reveal = [app](const std::string& path) { return app->reveal_path(path); };
  auto r = download_and_install_update(*env.state, a.text(0), a.text(1), a.opt_text(2), hooks);
  if (!r) return CommandReply::reject(r.error());
  return CommandReply::value(*r);
}

CommandReply body_update_cancel_download(CommandEnv& env, const Args&) {
  return CommandReply::value(update_cancel_download(*env.state));
}

CommandReply body_update_open_download_page(CommandEnv& env, const Args& a) {
  auto url = check_update_url(a.text(0));
  if (!url) return CommandReply::reject(url.error());
  if (auto opened = env.app->open_url(*url); !opened) return CommandReply::reject("无法打开浏览器：" + opened.error());
  return CommandReply::null();
}

}  // namespace tide
