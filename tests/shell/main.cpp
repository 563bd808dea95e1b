// Every test runs with a throw-away HOME and XDG folders, on the virtual display the
// test command started.
#include "support.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>

namespace tide::test {

namespace {
std::filesystem::path g_home;
}

const std::filesystem::path& test_home() { return g_home; }

}  // namespace tide::test

int main(int argc, char** argv) {
  char tmpl[] = "/tmp/tide-shell-test-XXXXXX";
  const char* dir = mkdtemp(tmpl);
  if (!dir) return 2;
  tide::test::g_home = dir;
  const std::string home = dir;
  setenv("HOME", dir, 1);
  setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
  std::filesystem::create_directories(home + "/run");
  std::filesystem::permissions(home + "/run", std::filesystem::perms::owner_all);
  setenv("XDG_RUNTIME_DIR", (home + "/run").c_str(), 1);
  setenv("TZ", "UTC", 1);
  gdk_set_allowed_backends("x11");
  gtk_init(&argc, &argv);
  testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  return rc;
}
