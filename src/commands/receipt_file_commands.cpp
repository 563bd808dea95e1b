// The receipt window's file commands: saving the rendered receipt into the
// album and showing a saved one in the file manager. They hold no host lock.
#include <chrono>

#include "commands/command_groups.h"
#include "host/receipts/receipt_image.h"
#include "host/shell_port.h"

namespace tide {

namespace {

std::string reveal_failed_text(const std::string& path) {
  return "没能打开文件管理器，小票图片保存在：" + path;
}

int64_t wall_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

struct ReceiptSaveImageArgs {
  std::string pngBase64;
  std::optional<std::string> filename;
  static constexpr auto fields =
      field_list(arg("pngBase64", &ReceiptSaveImageArgs::pngBase64), arg("filename", &ReceiptSaveImageArgs::filename));
};

CommandReply body_receipt_save_image(CommandEnv&, const ReceiptSaveImageArgs& a) {
  auto path = save_receipt_image(a.pngBase64, a.filename, home_dir(), wall_ms());
  if (!path) return CommandReply::reject(path.error());
  return CommandReply::value(*path);
}

struct ReceiptRevealImageArgs {
  std::string path;
  static constexpr auto fields = field_list(arg("path", &ReceiptRevealImageArgs::path));
};

CommandReply body_receipt_reveal_image(CommandEnv& env, const ReceiptRevealImageArgs& a) {
  auto target = receipt_reveal_target(a.path, home_dir());
  if (!target) return CommandReply::reject(target.error());
  // Neither the file manager nor the folder opener answered: the user is told where the
  // picture is, so they can find it themselves.
  if (env.app == nullptr || !env.app->reveal_path(*target)) return CommandReply::reject(reveal_failed_text(*target));
  return CommandReply::null();
}

struct ReceiptCopyImageArgs {
  std::string pngBase64;
  static constexpr auto fields = field_list(arg("pngBase64", &ReceiptCopyImageArgs::pngBase64));
};

CommandReply body_receipt_copy_image(CommandEnv& env, const ReceiptCopyImageArgs& a) {
  auto bytes = decode_receipt_png(a.pngBase64);
  if (!bytes) return CommandReply::reject(bytes.error());
  if (env.app == nullptr) return CommandReply::reject("复制图片失败：桌面不可用");
  if (auto copied = env.app->copy_image(*bytes); !copied) return CommandReply::reject("复制图片失败：" + copied.error());
  return CommandReply::null();
}

}  // namespace

void add_receipt_file_commands(std::vector<CommandSpec>& out) {
  out.push_back({"receipt_save_image", Run::now, NeedsNone, &with_args<&body_receipt_save_image>});
  // The desktop's answer can take seconds (a folder opener trying web browsers): on the
  // lane for outside waits, so that the page's other commands go on meanwhile.
  out.push_back({"receipt_reveal_image", Run::outside, NeedsNone, &with_args<&body_receipt_reveal_image>});
  out.push_back({"receipt_copy_image", Run::now, NeedsNone, &with_args<&body_receipt_copy_image>});
}

}  // namespace tide
