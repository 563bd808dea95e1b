// Kept apart from the host's desktop interface, whose dialog request shares a name.
#include "shell/gtk_file_dialog.h"
#include "shell/invoke_key.h"

#include <gtest/gtest.h>

#include <thread>

namespace tide {
const AssetTable& fixture_assets();
}

namespace tide {
namespace {

TEST(GtkFileDialog, CountsAsClosedOnceTheLoopIsGone) {
    ShellOptions o;
    o.invokeKey = *make_invoke_key();
    o.assets = &fixture_assets();
    GtkShell shell(o);
    GtkFileDialog dialog(shell);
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
