#pragma once
// A throw-away folder standing in for the machine's root in probe tests.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace tide::testing {

class FixtureDir {
 public:
  FixtureDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tide-probe-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    root_ = pattern;
  }
  ~FixtureDir() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  FixtureDir(const FixtureDir&) = delete;
  FixtureDir& operator=(const FixtureDir&) = delete;

  const std::filesystem::path& root() const { return root_; }

  // Writes a file at an absolute system path below the root.
  void write(std::string_view system_path, std::string_view text) const {
    auto file = at(system_path);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }
  // A symbolic link (its target need not exist, as with /proc/<pid>/fd).
  void link(std::string_view system_path, std::string_view target) const {
    auto file = at(system_path);
    std::filesystem::create_directories(file.parent_path());
    std::filesystem::create_symlink(std::string(target), file);
  }
  void mkdir(std::string_view system_path) const { std::filesystem::create_directories(at(system_path)); }

 private:
  std::filesystem::path at(std::string_view system_path) const {
    while (!system_path.empty() && system_path.front() == '/') system_path.remove_prefix(1);
    return root_ / std::string(system_path);
  }

  std::filesystem::path root_;
};

}  // namespace tide::testing
