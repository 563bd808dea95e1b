// Bodies of the receipt window's commands that reach the host: printing,
// dismissing and fronting the receipt.
#include "commands/command_bodies.h"
#include "host/receipts/receipt_print.h"

namespace tide {

CommandReply body_receipt_print_offwork(CommandEnv& env, const Args&) {
  return reply_op(print_offwork_receipt(*env.host));
}

CommandReply body_receipt_print_weekly(CommandEnv& env, const Args& a) {
  return CommandReply::raw(print_weekly_receipt(*env.host, a.opt_text(0)).json);
}

CommandReply body_receipt_dismiss(CommandEnv& env, const Args& a) {
  return reply_op(dismiss_receipt(*env.host, a.boolean(0)));
}

CommandReply body_receipt_focus(CommandEnv& env, const Args&) {
  focus_receipt_window(*env.host);
  return CommandReply::null();
}

}  // namespace tide
