#pragma once
// The backups' file dialogs as the desktop's own (GtkFileChooserNative), run on the
// main thread while the asking task waits.

#include "shell/gtk_shell.h"
#include "store/file_dialog.h"

namespace tide {

class GtkFileDialog final : public FileDialog {
public:
    explicit GtkFileDialog(GtkShell& shell) : shell_(shell) {}
    FileDialogAnswer ask(const FileDialogRequest& request) override;

private:
    GtkShell& shell_;
};

}  // namespace tide
