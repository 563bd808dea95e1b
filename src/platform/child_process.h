// The only way the program starts other programs: fork and exec of an
// absolute path with an argument vector (never a shell), a working folder,
// a whole environment, standard input from a pipe or /dev/null, output
// pipes. Each child runs under a small guard process of its own (the
// handle's pid) that dies with the program, even after SIGKILL or a crash,
// and kills every descendant of the child first, helpers in sessions of
// their own included; it also does so when the child ends or when asked.
// The handle is RAII: dropping it ends the whole tree and reaps the guard.
// Live guards can be registered with a ChildGroups so that quitting ends
// every one of them at once.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tide {

// The guards of the children that run now.
class ChildGroups {
 public:
  // False once closed: the caller must not let the child run.
  bool add(pid_t group);
  void remove(pid_t group);
  // Asks every registered guard to end its child's tree; they stay
  // registered until their owners reap them.
  void kill_all();
  // kill_all, and every later child is killed as it starts (quitting).
  void close();
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::set<pid_t> groups_;
  bool closed_ = false;
};

struct ChildSpec {
  std::string program;            // an absolute path
  std::vector<std::string> args;  // argv[1..]
  std::string workDir;            // empty: the caller's
  std::vector<std::string> env;   // the whole environment, "NAME=value"
  bool stdinPipe = false;         // else /dev/null
  bool outputPipes = true;        // stdout and stderr pipes, else /dev/null
  ChildGroups* groups = nullptr;  // registered while the child lives
};

struct ExitStatus {
  bool exited = false;  // ended by exit() (else by a signal)
  int code = 0;         // exit code, or the signal number
  bool success() const { return exited && code == 0; }
};

class ChildProcess {
 public:
  // Starts the child; the error is the system's description (strerror).
  static std::expected<ChildProcess, std::string> start(const ChildSpec& spec);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();  // kills the group and reaps the child when still owned

  pid_t pid() const { return pid_; }  // the guard's
  // Parent ends of the pipes, non-blocking and close-on-exec; -1 when none.
  int stdin_fd() const { return in_; }
  int stdout_fd() const { return out_; }
  int stderr_fd() const { return err_; }
  void close_stdin();
  void close_stdout();
  void close_stderr();

  // A descriptor that becomes readable when the child ends (a pidfd), or
  // -1 where the kernel offers none.
  int exit_fd() const { return pidfd_; }

  // Without waiting: whether the child has ended (it is not reaped, so its
  // group id stays reserved); an error is the system's description.
  std::expected<bool, std::string> ended();
  // Asks the guard to SIGKILL the child and every descendant (its helpers).
  void kill_group();
  // Kills the group, reaps the child and closes the pipes; the status of
  // the child (a kill shows as signal 9 unless it had ended before).
  ExitStatus finish();

 private:
  ChildProcess() = default;
  void release();

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
  int pidfd_ = -1;
  ChildGroups* groups_ = nullptr;
  std::optional<ExitStatus> status_;
};

// The first executable regular file called `name` in the absolute folders
// of a PATH value (empty and relative entries are skipped).
std::optional<std::filesystem::path> find_in_path_value(std::string_view name, std::string_view pathValue);

// The program sets a few variables for itself and for the page processes
// WebKit starts from it (again after a crash): they live in its environment.
// What the user had for each is kept beside them, so that every other program
// it starts gets the user's environment as it was.
// Sets `name` to `value`; a user's own value stays unless `replace`.
void set_own_variable(const char* name, const char* value, bool replace = false);

// The process's environment as the user gave it: each variable the program
// set is gone again, or back at the user's value.
std::vector<std::string> user_environment();

// The user's environment with PATH replaced (or added).
std::vector<std::string> environment_with_path(std::string_view pathValue);

// Creates `dir` (and missing parents) with mode 0700 and checks it with
// lstat: a folder, owned by this user, not a link; a mode other than 0700
// is put back to 0700. The error is a short description.
std::expected<void, std::string> ensure_own_folder(const std::filesystem::path& dir);

// What a child printed on one stream, kept up to a cap (the rest is read
// and dropped, so the child never blocks on a full pipe).
struct CappedText {
  std::string bytes;
  std::size_t cap = std::size_t{1} << 20;
  bool over = false;
  void append(std::string_view piece);
};

// One round of I/O on a child's pipes: waits at most `wait` for output,
// the end of the child or room in its input, then writes what `pending`
// holds (dropping it on a write error, reported in `inputError`) and hands
// what arrived on each output to its sink (a null sink drops it). A pipe
// that ends is closed.
struct ChildIo {
  std::string pending;  // bytes still to write to the child's input
  bool closeInputWhenDone = false;
  std::string inputError;  // set when writing failed (the input is then closed)
  std::function<void(std::string_view)> onOut;
  std::function<void(std::string_view)> onErr;
  std::size_t lastRead = 0;  // bytes the last pump read from both outputs
  // watchExit: also wake when the child ends (off once it is known to have ended).
  void pump(ChildProcess& child, std::chrono::milliseconds wait, bool watchExit = true);
  // For a child that has ended: everything it wrote is in the pipes now, so
  // read what is there and close both outputs. A helper that left its group
  // may keep the pipes open for ever; its output is not waited for.
  void drain_ended(ChildProcess& child);
};

}  // namespace tide
