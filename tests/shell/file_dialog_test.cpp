// The backups' dialogs through the desktop's file picker.
#include "host/shell_file_dialog.h"
#include "shell/gtk_desktop.h"
#include "shell/invoke_key.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

TEST(FileDialogFolder, LastUsedThenDocumentsThenHome) {
  char tmpl[] = "/tmp/tide-dialog-XXXXXX";
  const std::filesystem::path root = ::mkdtemp(tmpl);
  const auto last = root / "last", docs = root / "Documents", home = root / "home";
  for (const auto& d : {last, docs, home}) std::filesystem::create_directory(d);
  const std::filesystem::path file = root / "not-a-folder";
  {
    std::FILE* f = std::fopen(file.c_str(), "w");
    std::fclose(f);
  }
  struct Case {
    std::string last;
    const char* docs;
    const char* home;
    std::filesystem::path want;
  };
  const Case cases[] = {
      {last.string(), docs.c_str(), home.c_str(), last},
      {"", docs.c_str(), home.c_str(), docs},
      {(root / "gone").string(), docs.c_str(), home.c_str(), docs},
      {"", nullptr, home.c_str(), home},
      {"", file.c_str(), home.c_str(), home},  // xdg-user-dir naming a file
      {"", nullptr, nullptr, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(file_dialog_folder(c.last, c.docs, c.home), c.want.string()) << c.last;
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace tide
