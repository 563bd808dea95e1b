#include "platform/user_dirs.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "fixture_dir.h"

namespace tide {
namespace {

using testing::FixtureDir;
namespace fs = std::filesystem;

TEST(XdgUserDir, ReadsTheDesktopsOwnNames) {
  struct Case {
    std::string file;                     // user-dirs.dirs; "-" for none
    std::optional<std::string> pictures;  // below home, or absolute when it starts with "/"
  };
  const Case cases[] = {
      {"-", std::nullopt},
      {"# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/桌面\"\nXDG_PICTURES_DIR=\"$HOME/图片\"\n", "图片"},
      {"  XDG_PICTURES_DIR=\"$HOME/My \\\"Pics\\\"/\"\n", "My \"Pics\""},
      {"XDG_PICTURES_DIR=\"/srv/photos\"\n", "/srv/photos"},
      {"XDG_PICTURES_DIR=\"$HOME/a\"\nXDG_PICTURES_DIR=\"$HOME/b\"\n", "b"},
      {"XDG_PICTURES_DIR=\"$HOME\"\n", std::nullopt},  // the desktop does not want one
      {"XDG_PICTURES_DIR=\"$HOME/\"\n", std::nullopt},
      {"XDG_PICTURES_DIR=\"$HOME/./\"\n", std::nullopt},
      {"XDG_PICTURES_DIR=\"relative/pics\"\n", std::nullopt},
      {"XDG_PICTURES_DIR=$HOME/unquoted\n", std::nullopt},
      {"XDG_PICTURES_DIR=\"$HOME/unclosed\n", std::nullopt},
      {"#XDG_PICTURES_DIR=\"$HOME/commented\"\nXDG_DOWNLOAD_DIR=\"$HOME/下载\"\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    FixtureDir home;
    if (c.file != "-") home.write("/.config/user-dirs.dirs", c.file);
    const auto got = xdg_user_dir(home.root(), "PICTURES");
    if (!c.pictures) {
      EXPECT_EQ(got, std::nullopt);
      continue;
    }
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, c.pictures->starts_with("/") ? fs::path(*c.pictures) : home.root() / *c.pictures);
  }
}

}  // namespace
}  // namespace tide
