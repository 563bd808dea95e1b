// Emitting the snapshot after every change, reading it without emitting, the
// cloud window's step, and bringing the main window forward on a page.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "host/host.h"
#include "host/snapshot/snapshot.h"

namespace tide {

// A built snapshot with its JSON text (what was emitted, what a command replies).
struct SnapshotOut {
  Snapshot snapshot;
  std::string json;
};

using OpResult = std::expected<SnapshotOut, std::string>;

// Builds the snapshot, brings the cloud window and the tray in line, sends
// it to every window that is shown and returns it: the whole snapshot as
// "tide://snapshot", or to a page that holds the one sent before only the
// blocks that changed as "tide://snapshot-patch" (send_to_pages). `showing`
// names a hidden window that is about to be shown: it is sent the snapshot
// too, before it shows. A cloud that this emission puts on screen is sent it
// before it is raised. Without `replyWanted` (the tick) and with no window
// to send to, only what the tray and the cloud read is built and nothing is
// written: the answer then is that partial snapshot with an empty text. The
// text is empty too without `replyWanted` when every page it went to was sent
// a patch.
// Never fails.
SnapshotOut emit_snapshot(Host& host, std::string_view showing = {}, bool replyWanted = true);
// Puts the receipt strip on screen at the reader's font size (place_receipt_strip) and
// notes its frame, so that the emission follows the displays with it. No lock held.
ShellResult show_receipt_strip(Host& host);
// The change's refusal, or the snapshot it led to.
OpResult emit_after(Host& host, const std::expected<void, std::string>& changed);
// The snapshot without emitting (the version is not bumped); within a
// ReplyBaseScope without lists, the text leaves the record lists empty.
SnapshotOut host_snapshot(Host& host);

// While it lives, the emissions on this thread answer a page that holds the
// snapshot numbered `held`: when the writer knows that snapshot, they write
// what changed since (taken by take_patch) and leave the whole text out of
// the answer (SnapshotOut::json is then empty). Without `lists` the page
// shows none of the record lists: the answers, and host_snapshot's text,
// leave them empty. With `page` (the window whose page asked), a whole
// snapshot host_snapshot answers is what that page holds from then on: the
// emissions after it send the page what changed since, not the whole again.
class ReplyBaseScope {
 public:
  ReplyBaseScope(Host& host, std::optional<uint64_t> held, bool lists = true, std::string page = {});
  ~ReplyBaseScope();
  ReplyBaseScope(const ReplyBaseScope&) = delete;
  ReplyBaseScope& operator=(const ReplyBaseScope&) = delete;
  // The last emission's patch, if one was written.
  std::optional<std::string> take_patch();

 private:
  Host& host_;
};

// What a page that holds the snapshot numbered `held` is sent as a command's
// reply: what changed since, as a "tide://snapshot-patch" payload against
// the snapshot sent last (every change of the command is in it). None when
// that snapshot is not known for certain: the page is then sent the whole.
// Without `lists` the record lists are left out.
std::optional<std::string> snapshot_reply_since(Host& host, uint64_t held, bool lists = true);

// Emits "tide://navigate" {page, param} to the main window only.
ShellResult navigate_main(Host& host, const std::string& page, const std::optional<std::string>& param);
// Shows the main window, creating it when missing; an existing hidden page is
// sent the current snapshot before it shows.
ShellResult show_main_window(Host& host);
// Shows the main window (creating it) and routes it to a page.
std::expected<void, std::string> open_main(Host& host, std::optional<std::string> page,
                                           std::optional<std::string> param);

}  // namespace tide
