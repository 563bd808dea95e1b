// The odd objects a test plants at a name the program writes, for a table
// of cases: each must be removed (a link itself, never what it points at) or,
// a folder, moved aside, and nothing standing there is ever opened: a FIFO
// would hold the writer, a link to /dev/zero would fill its memory, a link or
// a second hard link would carry the write elsewhere.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tide::test {

enum class OddKind { leftover, hard_link, fifo, zero_link, outside_link, dangling_link, folder };

struct OddObject {
  const char* what;
  OddKind kind;
};

inline const std::vector<OddObject>& odd_objects() {
  static const std::vector<OddObject> all{
      {"a leftover file", OddKind::leftover},
      {"a second hard link of a file elsewhere", OddKind::hard_link},
      {"a FIFO", OddKind::fifo},
      {"a link to /dev/zero", OddKind::zero_link},
      {"a link to a file elsewhere", OddKind::outside_link},
      {"a dangling link", OddKind::dangling_link},
      {"a folder holding a file", OddKind::folder},
  };
  return all;
}

inline constexpr const char* kOutsideText = "untouched";

// A file beside `at` that links point at; it must keep kOutsideText.
inline std::filesystem::path outside_file_for(const std::filesystem::path& at) {
  return at.parent_path() / ("outside-" + at.filename().string());
}

// Plants `kind` at `at` (its folder must exist); false when it could not.
inline bool plant_odd_object(const std::filesystem::path& at, OddKind kind) {
  const auto outside = outside_file_for(at);
  std::ofstream(outside, std::ios::binary | std::ios::trunc) << kOutsideText;
  std::error_code ec;
  switch (kind) {
    case OddKind::leftover:
      std::ofstream(at, std::ios::binary | std::ios::trunc) << "half a file from an earlier run";
      break;
    case OddKind::hard_link:
      std::filesystem::create_hard_link(outside, at, ec);
      break;
    case OddKind::fifo:
      if (::mkfifo(at.c_str(), 0600) != 0) return false;
      break;
    case OddKind::zero_link:
      std::filesystem::create_symlink("/dev/zero", at, ec);
      break;
    case OddKind::outside_link:
      std::filesystem::create_symlink(outside, at, ec);
      break;
    case OddKind::dangling_link:
      std::filesystem::create_symlink(at.parent_path() / "nowhere" / "file", at, ec);
      break;
    case OddKind::folder:
      std::filesystem::create_directory(at, ec);
      if (!ec) std::ofstream(at / "kept") << kOutsideText;
      break;
  }
  struct stat st {};
  return !ec && ::lstat(at.c_str(), &st) == 0;
}

inline std::string read_whole(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What a writer that moved the odd object out of its way leaves: the file
// elsewhere as it was, and a folder whole under "<name>.aside-1".
inline bool odd_object_kept_aside(const std::filesystem::path& at, OddKind kind) {
  if (read_whole(outside_file_for(at)) != kOutsideText) return false;
  if (kind != OddKind::folder) return true;
  return read_whole(at.string() + ".aside-1/kept") == kOutsideText;
}

}  // namespace tide::test
