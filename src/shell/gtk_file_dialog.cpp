/*
 * Asks the user for a file to open or save and turns the outcome into a FileDialogAnswer. The
 * request is copied into a plain struct, then the chooser is built, run and released on the main
 * thread, whichever thread asked. The caller is blocked until the answer is there, while the
 * dialog's nested main loop keeps handling events.
 */
#include "shell/gtk_file_dialog.h"

#include <gtk/gtk.h>

namespace tide {

namespace {

// The request's fields, copied one by one: the host's desktop interface declares a
// struct of the same name, so no copy of the whole struct is made here.
struct DialogAsk {
    bool save = false;
    std::string filterName;
    std::vector<std::string> extensions;
    std::optional<std::string> suggestedName;
};

FileDialogAnswer run_dialog(GtkShell& shell, const DialogAsk& request) {
    GtkWindow* parent = nullptr;
    // A hidden main window is not used as parent; the dialog then stands alone.
    if (GtkWidget* m = shell.native_window("main"); m && gtk_widget_get_visible(m)) parent = GTK_WINDOW(m);
    const bool save = request.save;
    GtkFileChooserNative* dlg = gtk_file_chooser_native_new(
        nullptr, parent, save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    if (save) {
        gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dlg), TRUE);
        if (request.suggestedName) gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dlg), request.suggestedName->c_str());
    }
    // Without extensions no filter is set and every file is offered; "json" becomes the pattern
    // "*.json".
    if (!request.extensions.empty()) {
        GtkFileFilter* filter = gtk_file_filter_new();
        for (const auto& ext : request.extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
        gtk_file_filter_set_name(filter, request.filterName.c_str());
        // The chooser takes over the filter's floating reference, so it is not released here.
        gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dlg), filter);
    }
    // Stands for any response but accept, such as closing the dialog.
    FileDialogAnswer answer = FileDialogAnswer::cancel();
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dlg)) == GTK_RESPONSE_ACCEPT) {
        GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dlg));
        // Null for a location with no local path, which is reported as invalid rather than as a
        // cancel.
        char* path = file ? g_file_get_path(file) : nullptr;
        if (path) {
            answer = FileDialogAnswer::chosen(path);
        } else {
            answer = FileDialogAnswer{FileDialogAnswer::Kind::invalid, "所选位置不是本机文件"};
        }
        g_free(path);
        if (file) g_object_unref(file);
    }
    g_object_unref(dlg);
    return answer;
}

}  // namespace

FileDialogAnswer GtkFileDialog::ask(const FileDialogRequest& request) {
    DialogAsk ask;
    ask.save = request.kind == FileDialogRequest::Kind::save;
    ask.filterName = request.filterName;
    ask.extensions = request.extensions;
    ask.suggestedName = request.suggestedName;
    if (shell_.main_queue().on_main_thread()) return run_dialog(shell_, ask);
    // The user decides how long this takes; only a main loop that is gone ends the wait.
    auto answer = shell_.main_queue().call<FileDialogAnswer>([this, ask] { return run_dialog(shell_, ask); },
                                                              std::chrono::hours(24 * 365));
    // No result from the queue means the dialog gave no answer: closed, kept apart from the user's
    // cancel.
    return answer ? *answer : FileDialogAnswer{FileDialogAnswer::Kind::closed, {}};
}

}  // namespace tide
