// A tide-harness session that a test talks to line by line while it runs:
// it can change the data folder between instructions, read an answer as it
// comes, or kill the session right after one.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/harness_process.h"

namespace tide::test {

class LiveHarness {
 public:
  // `env` is laid over this process's environment for the session.
  LiveHarness(const std::string& harness, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env = {}) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    std::vector<std::string> envStore = environment_with(env);
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      std::vector<std::string> store{harness};
      store.insert(store.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (auto& a : store) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execve(harness.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  ~LiveHarness() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      int st = 0;
      ::waitpid(pid_, &st, 0);
    }
    if (in_ >= 0) ::close(in_);
    if (out_ >= 0) ::close(out_);
  }
  LiveHarness(const LiveHarness&) = delete;
  LiveHarness& operator=(const LiveHarness&) = delete;

  bool started() const { return pid_ > 0 && in_ >= 0; }

  void send(const nlohmann::json& instruction) {
    const std::string line = instruction.dump() + "\n";
    std::size_t done = 0;
    while (done < line.size()) {
      const ssize_t n = ::write(in_, line.data() + done, line.size() - done);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }

  // The next line of output, waiting for it up to the limit; none on time-out or at the end.
  std::optional<nlohmann::json> next(std::chrono::milliseconds limit = std::chrono::seconds(120)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return nlohmann::json::parse(line, nullptr, false);
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
      if (left <= 0) return std::nullopt;
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char chunk[65536];
      const ssize_t n = ::read(out_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // Sends a command and returns the line that answers it, passing over the
  // event lines before it (kept in events()).
  nlohmann::json command(const std::string& name, const nlohmann::json& args = nlohmann::json::object()) {
    send({{"cmd", name}, {"args", args}});
    for (;;) {
      auto line = next();
      if (!line) return nullptr;
      if (line->contains("event")) {
        events_.push_back(*line);
        continue;
      }
      return *line;
    }
  }
  std::vector<nlohmann::json>& events() { return events_; }

  void kill() {
    if (pid_ <= 0 || ended_) return;
    ::kill(pid_, SIGKILL);
    int st = 0;
    ::waitpid(pid_, &st, 0);
    ended_ = true;
  }
  // Ends the input and waits for the session to end; its exit code.
  int finish() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
    int st = 0;
    ::waitpid(pid_, &st, 0);
    ended_ = true;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  bool ended_ = false;
  std::string buffer_;
  std::vector<nlohmann::json> events_;
};

}  // namespace tide::test
