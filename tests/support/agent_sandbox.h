// A temporary machine for tests of local agents: a folder of fake programs
// first on PATH, a temporary HOME, runtime folder and TMPDIR. The fakes are
// real scripts started as real child processes; the environment is put
// back when the sandbox ends.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace tide::test {

class AgentSandbox {
 public:
  AgentSandbox() {
    char tmpl[] = "/tmp/tide-agent-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    for (const char* d : {"bin", "home", "run", "tmp", "log"}) std::filesystem::create_directories(root_ / d);
    std::filesystem::permissions(root_ / "run", std::filesystem::perms::owner_all);
    for (const char* name : {"PATH", "HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "XDG_DATA_HOME", "TMPDIR",
                             "USERPROFILE", "FAKE_LOG", "TERMINAL"}) {
      const char* v = std::getenv(name);
      saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
    }
    set("PATH", (root_ / "bin").string() + ":/usr/bin:/bin");
    set("HOME", (root_ / "home").string());
    set("XDG_RUNTIME_DIR", (root_ / "run").string());
    set("TMPDIR", (root_ / "tmp").string());
    set("FAKE_LOG", (root_ / "log").string());
    ::unsetenv("XDG_CACHE_HOME");
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("USERPROFILE");
    ::unsetenv("TERMINAL");  // the user's own terminal would come before the fake ones
  }
  ~AgentSandbox() {
    for (const auto& [name, v] : saved_) {
      if (v)
        ::setenv(name.c_str(), v->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  AgentSandbox(const AgentSandbox&) = delete;
  AgentSandbox& operator=(const AgentSandbox&) = delete;

  static void set(const std::string& name, const std::string& value) { ::setenv(name.c_str(), value.c_str(), 1); }

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path bin() const { return root_ / "bin"; }
  std::filesystem::path home() const { return root_ / "home"; }
  std::filesystem::path log() const { return root_ / "log"; }
  std::filesystem::path work_dir() const { return root_ / "run/app.tidemark.TideWell/agent"; }

  // An executable file at `path` (folders made as needed).
  static void write_exec(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    ::chmod(path.c_str(), 0755);
  }
  // A /bin/sh script in the fake folder.
  std::filesystem::path script(const std::string& name, const std::string& body) const {
    auto p = bin() / name;
    write_exec(p, "#!/bin/sh\n" + body);
    return p;
  }
  // A python script in the fake folder.
  std::filesystem::path python(const std::string& name, const std::string& body) const {
    auto p = bin() / name;
    write_exec(p, "#!/usr/bin/python3\n" + body);
    return p;
  }

  static std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // NUL-separated fields of a log file.
  static std::vector<std::string> read_fields(const std::filesystem::path& p) {
    std::vector<std::string> out;
    std::string all = read(p);
    std::size_t i = 0;
    while (i < all.size()) {
      std::size_t j = all.find('\0', i);
      if (j == std::string::npos) j = all.size();
      out.push_back(all.substr(i, j - i));
      i = j + 1;
    }
    return out;
  }

  // A shell body that logs argv (NUL-separated), stdin, cwd and PATH under
  // $FAKE_LOG/<tag>.* before the rest of the body runs.
  static std::string logging(const std::string& tag) {
    return "printf '%s\\0' \"$@\" > \"$FAKE_LOG/" + tag + ".argv\"\n" + "cat > \"$FAKE_LOG/" + tag + ".stdin\"\n" +
           "pwd > \"$FAKE_LOG/" + tag + ".cwd\"\n" + "printf '%s' \"$PATH\" > \"$FAKE_LOG/" + tag + ".path\"\n";
  }

 private:
  std::filesystem::path root_;
  std::map<std::string, std::optional<std::string>> saved_;
};

// True while a process with that id runs (a zombie left to a parent that
// does not reap counts as ended).
inline bool process_running(pid_t pid) {
  if (pid <= 0) return false;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return false;
  const auto close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return false;
  const char state = line[close + 2];
  return state != 'Z' && state != 'X';
}

// Waits up to `ms` for the process to end; true when it has.
inline bool process_gone_within(pid_t pid, int ms) {
  for (int waited = 0; waited < ms; waited += 10) {
    if (!process_running(pid)) return true;
    ::usleep(10000);
  }
  return !process_running(pid);
}

}  // namespace tide::test
