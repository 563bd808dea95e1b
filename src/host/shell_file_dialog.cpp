#include "host/shell_file_dialog.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace tide {

namespace {

// A one-value hand-off: the first answer wins, later ones are dropped.
struct Handoff {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<FileDialogAnswer> answer;

  void give(FileDialogAnswer a) {
    std::lock_guard lock(mutex);
    if (answer) return;
    answer = std::move(a);
    ready.notify_all();
  }
  FileDialogAnswer wait() {
    std::unique_lock lock(mutex);
    ready.wait(lock, [&] { return answer.has_value(); });
    return std::move(*answer);
  }
};

// Shared by every copy of the picker's callback: when the last copy goes
// away unanswered (the shell dropped the request, its loop is gone), the
// dialog machinery counts as closed.
struct ReplyGuard {
  explicit ReplyGuard(std::shared_ptr<Handoff> h) : handoff(std::move(h)) {}
  ReplyGuard(const ReplyGuard&) = delete;
  ReplyGuard& operator=(const ReplyGuard&) = delete;
  std::shared_ptr<Handoff> handoff;
  ~ReplyGuard() { handoff->give(FileDialogAnswer{FileDialogAnswer::Kind::closed, {}}); }
};

}  // namespace

PickFileRequest pick_file_request(const FileDialogRequest& request) {
  PickFileRequest out;
  out.kind = request.kind == FileDialogRequest::Kind::save ? FileDialogKind::Save : FileDialogKind::Open;
  out.title = request.title;
  if (request.kind == FileDialogRequest::Kind::save) out.defaultName = request.suggestedName.value_or("");
  out.extensions = request.extensions;
  out.filterName = request.filterName;
  return out;
}

FileDialogAnswer ShellFileDialog::ask(const FileDialogRequest& request) {
  auto handoff = std::make_shared<Handoff>();
  {
    auto guard = std::make_shared<ReplyGuard>(handoff);
    shell_.pick_file(pick_file_request(request), [guard](std::optional<std::string> path) {
      if (!path) {
        guard->handoff->give(FileDialogAnswer::cancel());
      } else if (path->empty()) {
        guard->handoff->give(FileDialogAnswer{FileDialogAnswer::Kind::invalid, "所选位置不是本机文件"});
      } else {
        guard->handoff->give(FileDialogAnswer::chosen(std::move(*path)));
      }
    });
  }
  // The user decides how long this takes; only a shell that drops the
  // request ends the wait early.
  return handoff->wait();
}

}  // namespace tide
