// The backups' file dialogs answered by the desktop shell's file picker. The
// picker answers on its own thread; ask() waits for it, so it is called from
// a task thread, never from the shell's main thread.
#pragma once

#include "host/shell_port.h"
#include "store/file_dialog.h"

namespace tide {

class ShellFileDialog final : public FileDialog {
 public:
  explicit ShellFileDialog(ShellPort& shell) : shell_(shell) {}
  FileDialogAnswer ask(const FileDialogRequest& request) override;

 private:
  ShellPort& shell_;
};

// The shell's request for a backup dialog: no title, the filter and, for a
// save, the suggested name.
PickFileRequest pick_file_request(const FileDialogRequest& request);

}  // namespace tide
