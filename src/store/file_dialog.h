// The file dialogs that backups need, behind a small interface: the desktop
// shell answers with a native dialog on its main thread, tests and the
// harness with a scripted fake.
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tide {

struct FileDialogRequest {
  enum class Kind { save, open };
  Kind kind = Kind::open;
  std::string title;                    // the dialog's own title
  std::string filterName;               // "TideMark 备份"
  std::vector<std::string> extensions;  // {"json"}
  std::optional<std::string> suggestedName;
};

struct FileDialogAnswer {
  enum class Kind {
    path,       // the user chose `text`
    cancelled,  // the user closed the dialog without choosing
    closed,     // the dialog machinery went away without an answer
    invalid,    // the chosen location is not a file path; `text` says why
  };
  Kind kind = Kind::closed;
  std::string text;

  static FileDialogAnswer chosen(std::string path) { return {Kind::path, std::move(path)}; }
  static FileDialogAnswer cancel() { return {Kind::cancelled, {}}; }
};

// Asks for one file and blocks until the answer is there. Called from a
// task thread, never from the thread that runs the dialogs.
class FileDialog {
 public:
  virtual ~FileDialog() = default;
  virtual FileDialogAnswer ask(const FileDialogRequest& request) = 0;
};

// The request of both backup dialogs: one filter, "TideMark 备份" with "json".
FileDialogRequest add_backup_file_filter(FileDialogRequest request);

// Answers from a queue of scripted answers; with none left, the machinery
// counts as closed. Remembers every request.
class FakeFileDialog : public FileDialog {
 public:
  void push(FileDialogAnswer answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_.push_back(std::move(answer));
  }
  FileDialogAnswer ask(const FileDialogRequest& request) override {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(request);
    if (answers_.empty()) return FileDialogAnswer{FileDialogAnswer::Kind::closed, {}};
    FileDialogAnswer a = std::move(answers_.front());
    answers_.pop_front();
    return a;
  }
  std::vector<FileDialogRequest> requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  mutable std::mutex mutex_;
  std::deque<FileDialogAnswer> answers_;
  std::vector<FileDialogRequest> requests_;
};

}  // namespace tide
