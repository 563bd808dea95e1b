// The receipt window's file commands: saving the rendered receipt into the
// album and showing a saved one in the file manager. They hold no host lock.
#include <chrono>

#include "commands/command_bodies.h"
#include "host/receipts/receipt_image.h"
#include "host/shell_port.h"

namespace tide {

namespace {

int64_t wall_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

CommandReply body_receipt_save_image(CommandEnv&, const Args& a) {
  auto path = save_receipt_image(a.text(0), a.opt_text(1), home_dir(), wall_ms());
  if (!path) return CommandReply::reject(path.error());
  return CommandReply::value(*path);
}

CommandReply body_receipt_reveal_image(CommandEnv& env, const Args& a) {
  auto target = receipt_reveal_target(a.text(0), home_dir());
  if (!target) return CommandReply::reject(target.error());
  if (env.app == nullptr) return CommandReply::reject("无法在文件管理器中显示：桌面不可用");
  if (auto shown = env.app->reveal_path(*target); !shown)
    return CommandReply::reject("无法在文件管理器中显示：" + shown.error());
  return CommandReply::null();
}

}  // namespace tide
