#pragma once
// The WebKit ends of the page bridge: answering a page's script message, and the
// arguments of the call that hands an event to a page.

#include "shell/ipc.h"
#include "shell/main_queue.h"

#include <functional>
#include <string>
#include <string_view>

typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _JSCContext JSCContext;
typedef struct _GVariant GVariant;

namespace tide {

// Answers the message at once on the main thread (a command that cannot run).
void reply_now(WebKitScriptMessageReply* reply, JSCContext* context, const IpcResult& result);

// The reply to one message, to be given once from any thread; it is returned on the main
// thread. A reply that is never given still settles the page's promise ("命令没有应答").
// `returned`, when given, runs on the main thread right after the reply has been returned.
IpcReply reply_later(MainQueue::Handle queue, WebKitScriptMessageReply* reply, JSCContext* context,
                     std::function<void()> returned = {});

// The arguments {e: event, p: payload JSON text} of kDeliverBody, with one reference
// the caller releases (g_variant_unref). Text that is not UTF-8 gets U+FFFD.
GVariant* event_call_arguments(std::string_view event, std::string_view payloadJson);

}  // namespace tide
