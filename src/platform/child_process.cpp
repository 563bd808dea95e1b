#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <map>
#include <utility>

extern char** environ;

namespace tide {

namespace {

std::string errno_text(int err) {
  char buf[256];
  return std::string(::strerror_r(err, buf, sizeof buf));
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Writing to a child whose input has closed must give EPIPE, not end the
// program; set once for the process before the first child starts.
void ignore_sigpipe_once() {
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

struct Pipe {
  int r = -1;
  int w = -1;
  ~Pipe() {
    close_fd(r);
    close_fd(w);
  }
  bool open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    r = fds[0];
    w = fds[1];
    return true;
  }
};

void set_nonblocking(int fd) {
  if (fd < 0) return;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}


// Closes every descriptor above standard error except the two given.
void keep_only_descriptors(int a, int b) {
  if (a > b) std::swap(a, b);
  auto close_between = [](int from, int to) {
    if (from <= to) (void)::syscall(SYS_close_range, static_cast<unsigned>(from), static_cast<unsigned>(to), 0u);
  };
  close_between(3, a - 1);
  close_between(a + 1, b - 1);
  close_between(b + 1, INT32_MAX);
}

// SIGKILL to every child of this (single-threaded) process; false when it
// has none left to name. Reads /proc/thread-self/children with a fixed
// buffer (no allocation after fork).
bool kill_children() {
  const int fd = ::open("/proc/thread-self/children", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[512];
  long pid = 0;
  bool any = false;
  bool digits = false;
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] >= '0' && buf[i] <= '9') {
        pid = pid * 10 + (buf[i] - '0');
        digits = true;
      } else if (digits) {
        ::kill(static_cast<pid_t>(pid), SIGKILL);
        any = true;
        pid = 0;
        digits = false;
      }
    }
  }
  if (digits) {
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    any = true;
  }
  ::close(fd);
  return any;
}

// The guard's life: waits for the agent's end, a request to stop (SIGTERM)
// or the program's end (the parent-death signal, also SIGTERM); then kills
// the agent's group and, round by round, every descendant that comes to it
// as an orphan, until it has no child left; then ends as the agent ended.
[[noreturn]] void guard_agent(pid_t agent) {
  sigset_t wake;
  sigemptyset(&wake);
  sigaddset(&wake, SIGCHLD);
  sigaddset(&wake, SIGTERM);
  int agentStatus = 0;
  bool agentEnded = false;
  auto reap = [&](int flags) {
    int st = 0;
    const pid_t r = ::waitpid(-1, &st, flags);
    if (r == agent) {
      agentStatus = st;
      agentEnded = true;
    }
    return r;
  };
  bool stopping = false;
  while (!agentEnded && !stopping) {
    siginfo_t info{};
    const int sig = ::sigwaitinfo(&wake, &info);
    if (sig == SIGTERM) stopping = true;
    while (reap(WNOHANG) > 0) {
    }
  }
  ::kill(-agent, SIGKILL);
  if (!agentEnded) ::kill(agent, SIGKILL);
  for (;;) {
    const bool named = kill_children();
    const pid_t r = reap(named ? 0 : WNOHANG);
    if (r < 0 && errno == ECHILD) break;  // none left
    if (!named && r <= 0) break;          // no /proc to name them by: the group is all it can end
  }
  if (!agentEnded || WIFSIGNALED(agentStatus)) {
    const int sig = agentEnded ? WTERMSIG(agentStatus) : SIGKILL;
    const struct rlimit noCore {0, 0};
    (void)::setrlimit(RLIMIT_CORE, &noCore);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    ::kill(::getpid(), sig);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::_exit(128 + sig);  // a signal whose default does not end a process
  }
  ::_exit(WIFEXITED(agentStatus) ? WEXITSTATUS(agentStatus) : 127);
}

}  // namespace

// ---- ChildGroups ----

bool ChildGroups::add(pid_t group) {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  groups_.insert(group);
  return true;
}

void ChildGroups::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  kill_all();
}

void ChildGroups::remove(pid_t group) {
  std::lock_guard lock(mutex_);
  groups_.erase(group);
}

void ChildGroups::kill_all() {
  std::lock_guard lock(mutex_);
  // The guards are not reaped while registered, so the ids still name them;
  // each ends its agent's whole tree.
  for (pid_t g : groups_) ::kill(g, SIGTERM);
}

std::size_t ChildGroups::size() const {
  std::lock_guard lock(mutex_);
  return groups_.size();
}

// ---- ChildProcess ----

std::expected<ChildProcess, std::string> ChildProcess::start(const ChildSpec& spec) {
  ignore_sigpipe_once();
  if (spec.program.empty() || spec.program.front() != '/') return std::unexpected(errno_text(ENOENT));
  Pipe in, out, err;
  if (spec.stdinPipe && !in.open()) return std::unexpected(errno_text(errno));
  if (spec.outputPipes && (!out.open() || !err.open())) return std::unexpected(errno_text(errno));

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(spec.program.c_str()));
  for (const auto& a : spec.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : spec.env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const char* workDir = spec.workDir.empty() ? nullptr : spec.workDir.c_str();

  // The child reports a failure before exec (its errno) on this pipe; exec
  // closes it, so an empty read means the program runs.
  Pipe report;
  if (!report.open()) return std::unexpected(errno_text(errno));
  // The child waits on this one until it is registered, so a quit can
  // never miss a child that has already started its program.
  Pipe go;
  if (!go.open()) return std::unexpected(errno_text(errno));

  // A fork rather than posix_spawn: the direct child is a small guard that
  // stays in this program's image (no exec) and starts the agent. The guard
  // is a child subreaper, so every descendant the agent leaves behind, even
  // one that called setsid, becomes the guard's child; it learns of the
  // program's end by a parent-death signal (also after SIGKILL or a crash)
  // and, then or when asked (SIGTERM) or when the agent ends, kills and
  // reaps every descendant before it exits with the agent's own status.
  // The guard and the agent between fork and exec make only
  // async-signal-safe calls; every signal stays blocked in the guard (it
  // waits for them with sigwaitinfo) so no handler of the program runs there.
  sigset_t all, old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    auto fail = [&](int e) {
      (void)!::write(report.w, &e, sizeof e);
      ::_exit(127);
    };
    // Onto a standard descriptor, without close-on-exec.
    auto place = [&](int fd, int target) {
      if (fd == target) {
        if (::fcntl(fd, F_SETFD, 0) != 0) fail(errno);
      } else if (::dup2(fd, target) < 0) {
        fail(errno);
      }
    };
    auto place_null = [&](int target, int flags) {
      const int fd = ::open("/dev/null", flags | O_CLOEXEC);
      if (fd < 0) fail(errno);
      place(fd, target);
    };
    if (::setpgid(0, 0) != 0) fail(errno);
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) fail(errno);
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) fail(errno);
    // The program may have ended before the line above: then no signal comes.
    if (::getppid() != parent) ::_exit(127);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig)
      if (sig != SIGKILL && sig != SIGSTOP) (void)::sigaction(sig, &dfl, nullptr);
    if (spec.stdinPipe)
      place(in.r, 0);
    else
      place_null(0, O_RDONLY);
    if (spec.outputPipes) {
      place(out.w, 1);
      place(err.w, 2);
    } else {
      place_null(1, O_WRONLY);
      place_null(2, O_WRONLY);
    }
    if (workDir && ::chdir(workDir) != 0) fail(errno);
    // Nothing else of the program's stays open here (another agent's pipe
    // held by this guard would never end for its reader).
    keep_only_descriptors(report.w, go.r);
    char goByte = 0;
    ssize_t g;
    do g = ::read(go.r, &goByte, 1);
    while (g < 0 && errno == EINTR);
    if (g != 1) ::_exit(127);  // not registered: the program is quitting
    ::close(go.r);
    const pid_t guard = ::getpid();
    const pid_t agent = ::fork();
    if (agent < 0) fail(errno);
    if (agent == 0) {
      // Its own group, as a shell job: the guard ends it with one signal.
      if (::setpgid(0, 0) != 0) fail(errno);
      if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(errno);  // should the guard itself be killed
      if (::getppid() != guard) ::_exit(127);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      ::execve(spec.program.c_str(), argv.data(), envp.data());
      fail(errno);
    }
    (void)::setpgid(agent, agent);  // the same from this side, so the group exists before any signal
    ::close(report.w);
    // The guard holds no end of the agent's pipes: they end with the agent's tree.
    for (int fd = 0; fd <= 2; ++fd) ::close(fd);
    guard_agent(agent);
  }
  const int forkErr = errno;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (pid < 0) return std::unexpected(errno_text(forkErr));
  close_fd(report.w);
  close_fd(go.r);
  auto reap = [pid] {
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
  };
  if (spec.groups && !spec.groups->add(pid)) {
    close_fd(go.w);  // the child ends without starting anything
    ::kill(pid, SIGKILL);
    reap();
    return std::unexpected(std::string("the program is quitting"));
  }
  const char goByte = 1;
  (void)!::write(go.w, &goByte, 1);
  close_fd(go.w);
  int childErr = 0;
  ssize_t got;
  do got = ::read(report.r, &childErr, sizeof childErr);
  while (got < 0 && errno == EINTR);
  if (got > 0) {
    if (spec.groups) spec.groups->remove(pid);
    reap();
    return std::unexpected(errno_text(childErr));
  }

  ChildProcess child;
  child.pid_ = pid;
  child.groups_ = spec.groups;
  close_fd(in.r);
  close_fd(out.w);
  close_fd(err.w);
  std::swap(child.in_, in.w);
  std::swap(child.out_, out.r);
  std::swap(child.err_, err.r);
  set_nonblocking(child.in_);
  set_nonblocking(child.out_);
  set_nonblocking(child.err_);
#ifdef SYS_pidfd_open
  child.pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (child.pidfd_ >= 0) ::fcntl(child.pidfd_, F_SETFD, FD_CLOEXEC);
#endif
  return child;
}

ChildProcess::ChildProcess(ChildProcess&& o) noexcept { *this = std::move(o); }

ChildProcess& ChildProcess::operator=(ChildProcess&& o) noexcept {
  if (this != &o) {
    release();
    pid_ = std::exchange(o.pid_, -1);
    in_ = std::exchange(o.in_, -1);
    out_ = std::exchange(o.out_, -1);
    err_ = std::exchange(o.err_, -1);
    pidfd_ = std::exchange(o.pidfd_, -1);
    groups_ = std::exchange(o.groups_, nullptr);
    status_ = std::exchange(o.status_, std::nullopt);
  }
  return *this;
}

ChildProcess::~ChildProcess() { release(); }

void ChildProcess::release() {
  if (pid_ > 0) finish();
  close_fd(in_);
  close_fd(out_);
  close_fd(err_);
  close_fd(pidfd_);
}

void ChildProcess::close_stdin() { close_fd(in_); }
void ChildProcess::close_stdout() { close_fd(out_); }
void ChildProcess::close_stderr() { close_fd(err_); }

std::expected<bool, std::string> ChildProcess::ended() {
  if (pid_ <= 0) return true;
  siginfo_t info{};
  info.si_pid = 0;
  if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    if (errno == EINTR) return false;
    return std::unexpected(errno_text(errno));
  }
  return info.si_pid == pid_;
}

void ChildProcess::kill_group() {
  if (pid_ > 0) ::kill(pid_, SIGTERM);  // the guard kills the agent's tree, then ends
}

ExitStatus ChildProcess::finish() {
  if (pid_ > 0) {
    kill_group();
    if (groups_) groups_->remove(pid_);
    int st = 0;
    pid_t r;
    do r = ::waitpid(pid_, &st, 0);
    while (r < 0 && errno == EINTR);
    ExitStatus s;
    if (r == pid_) {
      if (WIFEXITED(st)) {
        s.exited = true;
        s.code = WEXITSTATUS(st);
      } else if (WIFSIGNALED(st)) {
        s.code = WTERMSIG(st);
      }
    } else {
      s.code = SIGKILL;
    }
    status_ = s;
    pid_ = -1;
  }
  close_fd(in_);
  close_fd(out_);
  close_fd(err_);
  close_fd(pidfd_);
  return status_.value_or(ExitStatus{});
}

// ---- helpers ----

std::optional<std::filesystem::path> find_in_path_value(std::string_view name, std::string_view pathValue) {
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  std::size_t start = 0;
  while (start <= pathValue.size()) {
    std::size_t end = pathValue.find(':', start);
    if (end == std::string_view::npos) end = pathValue.size();
    const std::string_view dir = pathValue.substr(start, end - start);
    if (!dir.empty() && dir.front() == '/') {
      std::filesystem::path candidate = std::filesystem::path(dir) / name;
      struct stat st {};
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0) return candidate;
    }
    start = end + 1;
  }
  return std::nullopt;
}

namespace {

// Where the user's values of the program's own variables are kept: "NAME" for
// one the user did not have, "NAME=<the value in hex>" for one replaced, with
// ';' between. It goes wherever the environment goes, WebKit's processes too.
constexpr std::string_view kUserValues = "TIDE_WELL_USER_VALUES";

using UserValues = std::map<std::string, std::optional<std::string>, std::less<>>;

UserValues read_user_values() {
  UserValues out;
  const char* raw = ::getenv(std::string(kUserValues).c_str());
  std::string_view rest = raw ? raw : "";
  auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  while (!rest.empty()) {
    const std::string_view entry = rest.substr(0, rest.find(';'));
    rest.remove_prefix(std::min(rest.size(), entry.size() + 1));
    const std::size_t eq = entry.find('=');
    std::optional<std::string> value;
    if (eq != std::string_view::npos) {
      value.emplace();
      for (std::size_t i = eq + 1; i + 1 < entry.size(); i += 2)
        value->push_back(static_cast<char>(nibble(entry[i]) << 4 | nibble(entry[i + 1])));
    }
    out.emplace(entry.substr(0, eq), std::move(value));
  }
  return out;
}

void write_user_values(const UserValues& values) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (const auto& [name, value] : values) {
    if (!text.empty()) text += ';';
    text += name;
    if (!value) continue;
    text += '=';
    for (const unsigned char c : *value) {
      text += kHex[c >> 4];
      text += kHex[c & 15];
    }
  }
  ::setenv(std::string(kUserValues).c_str(), text.c_str(), 1);
}

}  // namespace

void set_own_variable(const char* name, const char* value, bool replace) {
  const char* had = ::getenv(name);
  if (had && (!replace || std::strcmp(had, value) == 0)) return;
  // The first value seen is the user's; a later change keeps it.
  UserValues values = read_user_values();
  if (values.emplace(name, had ? std::optional<std::string>(had) : std::nullopt).second) write_user_values(values);
  ::setenv(name, value, 1);
}

std::vector<std::string> user_environment() {
  UserValues values = read_user_values();
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('='));
    if (name == kUserValues) continue;
    if (auto it = values.find(name); it != values.end()) {
      if (it->second) env.push_back(std::string(name) + "=" + *it->second);
      values.erase(it);
      continue;
    }
    env.emplace_back(entry);
  }
  // A user's value the program has since taken out of its environment.
  for (const auto& [name, value] : values)
    if (value) env.push_back(name + "=" + *value);
  return env;
}

std::vector<std::string> environment_with_path(std::string_view pathValue) {
  std::vector<std::string> env = user_environment();
  std::erase_if(env, [](const std::string& e) { return e.starts_with("PATH="); });
  env.push_back("PATH=" + std::string(pathValue));
  return env;
}

std::expected<void, std::string> ensure_own_folder(const std::filesystem::path& dir) {
  if (!dir.is_absolute()) return std::unexpected("not an absolute path");
  std::filesystem::path partial;
  for (const auto& piece : dir) {
    partial /= piece;
    if (partial == partial.root_path()) continue;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(errno_text(errno));
  }
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return std::unexpected(errno_text(errno));
  if (S_ISLNK(st.st_mode)) return std::unexpected(dir.string() + " is a symbolic link");
  if (!S_ISDIR(st.st_mode)) return std::unexpected(dir.string() + ": " + errno_text(ENOTDIR));
  if (st.st_uid != ::geteuid()) return std::unexpected(dir.string() + " belongs to another user");
  if ((st.st_mode & 07777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) return std::unexpected(errno_text(errno));
  return {};
}

// ---- ChildIo ----

void ChildIo::pump(ChildProcess& child, std::chrono::milliseconds wait, bool watchExit) {
  lastRead = 0;
  if (child.stdin_fd() >= 0 && pending.empty() && closeInputWhenDone) child.close_stdin();
  std::array<pollfd, 4> fds{};
  std::size_t n = 0;
  int inIdx = -1, outIdx = -1, errIdx = -1;
  if (child.stdin_fd() >= 0 && !pending.empty()) {
    inIdx = static_cast<int>(n);
    fds[n++] = {child.stdin_fd(), POLLOUT, 0};
  }
  if (child.stdout_fd() >= 0) {
    outIdx = static_cast<int>(n);
    fds[n++] = {child.stdout_fd(), POLLIN, 0};
  }
  if (child.stderr_fd() >= 0) {
    errIdx = static_cast<int>(n);
    fds[n++] = {child.stderr_fd(), POLLIN, 0};
  }
  if (watchExit && child.exit_fd() >= 0) fds[n++] = {child.exit_fd(), POLLIN, 0};
  const int timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, wait.count()));
  if (::poll(fds.data(), n, timeout) <= 0) return;

  if (inIdx >= 0 && fds[static_cast<std::size_t>(inIdx)].revents != 0) {
    const ssize_t w = ::write(child.stdin_fd(), pending.data(), pending.size());
    if (w > 0) {
      pending.erase(0, static_cast<std::size_t>(w));
    } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
      inputError = errno_text(errno);
      pending.clear();
      child.close_stdin();
    }
    if (child.stdin_fd() >= 0 && pending.empty() && closeInputWhenDone) child.close_stdin();
  }
  auto drain = [&](int idx, bool isOut) {
    if (idx < 0 || fds[static_cast<std::size_t>(idx)].revents == 0) return;
    char buf[65536];
    for (int round = 0; round < 16; ++round) {
      const int fd = isOut ? child.stdout_fd() : child.stderr_fd();
      if (fd < 0) return;
      const ssize_t r = ::read(fd, buf, sizeof buf);
      if (r > 0) {
        auto& sink = isOut ? onOut : onErr;
        lastRead += static_cast<std::size_t>(r);
        if (sink) sink(std::string_view(buf, static_cast<std::size_t>(r)));
        continue;
      }
      if (r < 0 && (errno == EAGAIN || errno == EINTR)) return;
      if (isOut)
        child.close_stdout();
      else
        child.close_stderr();
      return;
    }
  };
  drain(outIdx, true);
  drain(errIdx, false);
}

void ChildIo::drain_ended(ChildProcess& child) {
  while (child.stdout_fd() >= 0 || child.stderr_fd() >= 0) {
    pump(child, std::chrono::milliseconds(0), false);
    if (lastRead == 0) break;
  }
  child.close_stdout();
  child.close_stderr();
}

void CappedText::append(std::string_view piece) {
  if (bytes.size() >= cap) {
    over = over || !piece.empty();
    return;
  }
  const std::size_t room = cap - bytes.size();
  if (piece.size() > room) {
    over = true;
    piece = piece.substr(0, room);
  }
  bytes.append(piece);
}

}  // namespace tide
