// Bodies of the receipt window's commands that reach the host: printing,
// dismissing and fronting the receipt.
#include "commands/command_groups.h"
#include "host/receipts/receipt_print.h"

namespace tide {

namespace {

CommandReply body_receipt_print_offwork(CommandEnv& env, const NoArgs&) {
  return reply_op(print_offwork_receipt(*env.host));
}

struct ReceiptPrintWeeklyArgs {
  std::optional<std::string> weekStart;
  static constexpr auto fields = field_list(arg("weekStart", &ReceiptPrintWeeklyArgs::weekStart));
};

CommandReply body_receipt_print_weekly(CommandEnv& env, const ReceiptPrintWeeklyArgs& a) {
  return CommandReply::raw(print_weekly_receipt(*env.host, a.weekStart).json);
}

struct ReceiptDismissArgs {
  bool torn = false;
  static constexpr auto fields = field_list(arg("torn", &ReceiptDismissArgs::torn));
};

CommandReply body_receipt_dismiss(CommandEnv& env, const ReceiptDismissArgs& a) {
  return reply_op(dismiss_receipt(*env.host, a.torn));
}

CommandReply body_receipt_focus(CommandEnv& env, const NoArgs&) {
  focus_receipt_window(*env.host);
  return CommandReply::null();
}

}  // namespace

void add_receipt_commands(std::vector<CommandSpec>& out) {
  out.push_back({"receipt_print_offwork", Run::now, NeedsHost, &with_args<&body_receipt_print_offwork>});
  out.push_back({"receipt_print_weekly", Run::now, NeedsHost, &with_args<&body_receipt_print_weekly>});
  out.push_back({"receipt_dismiss", Run::now, NeedsHost, &with_args<&body_receipt_dismiss>});
  out.push_back({"receipt_focus", Run::now, NeedsHost, &with_args<&body_receipt_focus>});
}

}  // namespace tide
