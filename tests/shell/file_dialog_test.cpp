// The backups' dialogs through the desktop's file picker.
#include "host/shell_file_dialog.h"
#include "shell/gtk_desktop.h"
#include "shell/invoke_key.h"

#include <gtest/gtest.h>

#include <thread>

namespace tide {
const AssetTable& fixture_assets();
}

namespace tide {
namespace {

TEST(ShellFileDialog, CountsAsClosedOnceTheLoopIsGone) {
    ShellOptions o;
    o.invokeKey = *make_invoke_key();
    o.assets = &fixture_assets();
    GtkShell shell(o);
    GtkDesktop desktop(shell, [](int) {});
    ShellFileDialog dialog(desktop);
    shell.shut_down();
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::save;
    request.filterName = "TideMark 备份";
    request.extensions = {"json"};
    std::optional<FileDialogAnswer> answer;
    std::thread([&] { answer = dialog.ask(request); }).join();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->kind, FileDialogAnswer::Kind::closed);
}

}  // namespace
}  // namespace tide
