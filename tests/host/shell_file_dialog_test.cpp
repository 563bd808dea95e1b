#include "host/shell_file_dialog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "testing/fake_shell.h"

namespace tide {
namespace {

using Kind = FileDialogAnswer::Kind;

// A desktop whose picker answers late from its own thread, or never (it
// drops the request as a shell whose loop has gone would).
class LatePickerShell : public FakeShell {
 public:
  enum class Mode { late, dropped };
  explicit LatePickerShell(Mode mode) : mode_(mode) {}
  ~LatePickerShell() override {
    if (worker_.joinable()) worker_.join();
  }
  void pick_file(PickFileRequest request, std::function<void(std::optional<std::string>)> done) override {
    last = request;
    if (mode_ == Mode::dropped) return;
    worker_ = std::thread([done = std::move(done)] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      done(std::string("/tmp/late.json"));
    });
  }
  PickFileRequest last;

 private:
  Mode mode_;
  std::thread worker_;
};

FileDialogRequest save_request() {
  FileDialogRequest r;
  r.kind = FileDialogRequest::Kind::save;
  r.suggestedName = "tidemark-backup.json";
  return add_backup_file_filter(r);
}

TEST(ShellFileDialog, AnswersOfTheFakePicker) {
  struct Case {
    std::optional<std::string> queued;
    Kind kind;
    std::string text;
  };
  const Case cases[] = {
      {std::string("/tmp/b.json"), Kind::path, "/tmp/b.json"},
      {std::nullopt, Kind::cancelled, ""},
      {std::string(""), Kind::invalid, "所选位置不是本机文件"},
  };
  for (const auto& c : cases) {
    FakeShell shell;
    shell.queue_dialog_answer(c.queued);
    ShellFileDialog dialog(shell);
    const FileDialogAnswer a = dialog.ask(save_request());
    EXPECT_EQ(a.kind, c.kind) << c.queued.value_or("(none)");
    EXPECT_EQ(a.text, c.text);
  }
}

TEST(ShellFileDialog, WaitsForALateAnswerAndTakesADroppedRequestAsClosed) {
  LatePickerShell late(LatePickerShell::Mode::late);
  const FileDialogAnswer a = ShellFileDialog(late).ask(save_request());
  EXPECT_EQ(a.kind, Kind::path);
  EXPECT_EQ(a.text, "/tmp/late.json");
  EXPECT_EQ(late.last.kind, FileDialogKind::Save);
  EXPECT_EQ(late.last.title, "") << "the request's own title (none here)";
  EXPECT_EQ(late.last.defaultName, "tidemark-backup.json");
  EXPECT_EQ(late.last.filterName, "TideMark 备份");
  EXPECT_EQ(late.last.extensions, std::vector<std::string>{"json"});

  LatePickerShell dropped(LatePickerShell::Mode::dropped);
  FileDialogRequest open;
  open.kind = FileDialogRequest::Kind::open;
  open.suggestedName = "ignored.json";
  const FileDialogAnswer b = ShellFileDialog(dropped).ask(add_backup_file_filter(open));
  EXPECT_EQ(b.kind, Kind::closed);
  EXPECT_EQ(dropped.last.kind, FileDialogKind::Open);
  EXPECT_EQ(dropped.last.defaultName, "") << "an open dialog suggests no name";
}

}  // namespace
}  // namespace tide
