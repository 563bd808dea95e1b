// Finding agent programs, the environment of agent children, the texts
// they get and give, and the one command-line run.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "ai/agents.h"
#include "core/text.h"
#include "platform/child_process.h"

namespace tide {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> env_var(const char* name) {
  if (const char* v = std::getenv(name)) return std::string(v);
  return std::nullopt;
}

bool absolute_text(std::string_view p) { return !p.empty() && p.front() == '/'; }

// A path as its components, so "/usr/bin/" and "/usr//bin" are "/usr/bin".
std::string component_key(const fs::path& p) {
  std::string key;
  std::string_view s = p.native();
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t j = s.find('/', i);
    if (j == std::string_view::npos) j = s.size();
    const std::string_view piece = s.substr(i, j - i);
    if (!piece.empty() && piece != ".") {
      key += '/';
      key += piece;
    }
    i = j + 1;
  }
  return key.empty() ? "/" : key;
}

void push_unique(std::vector<fs::path>& list, std::vector<std::string>& keys, fs::path p) {
  std::string key = component_key(p);
  if (std::find(keys.begin(), keys.end(), key) != keys.end()) return;
  keys.push_back(std::move(key));
  list.push_back(std::move(p));
}

bool is_dir(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The version key of an nvm folder name: "v20.11.1" -> {20, 11, 1}.
std::vector<uint64_t> nvm_version_key(const std::string& name) {
  if (!valid_utf8(name)) return {0};
  std::string_view s = name;
  while (!s.empty() && s.front() == 'v') s.remove_prefix(1);
  std::vector<uint64_t> key;
  std::size_t i = 0;
  while (true) {
    std::size_t j = s.find('.', i);
    if (j == std::string_view::npos) j = s.size();
    std::string_view piece = s.substr(i, j - i);
    if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
    uint64_t v = 0;
    bool ok = !piece.empty();
    for (char c : piece) {
      if (c < '0' || c > '9' || v > (UINT64_MAX - static_cast<uint64_t>(c - '0')) / 10) {
        ok = false;
        break;
      }
      v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    key.push_back(ok ? v : 0);
    if (j >= s.size()) break;
    i = j + 1;
  }
  return key;
}

std::vector<fs::path> list_dir(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  while (!ec && it != end) {
    out.push_back(it->path());
    it.increment(ec);
  }
  std::sort(out.begin(), out.end());
  return out;
}

void add_fnm(std::vector<fs::path>& list, std::vector<std::string>& keys, const fs::path& root) {
  std::vector<fs::path> found;
  for (const auto& entry : list_dir(root)) {
    fs::path bin = entry / "installation" / "bin";
    if (is_dir(bin)) found.push_back(std::move(bin));
  }
  std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) { return b < a; });
  for (auto& p : found) push_unique(list, keys, std::move(p));
}

// Decodes one UTF-8 scalar at s[i]; an invalid byte reads as itself.
char32_t decode_at(std::string_view s, std::size_t& i) {
  const auto c = static_cast<unsigned char>(s[i]);
  const std::size_t len = utf8_sequence(s, i);
  if (len <= 1) {
    ++i;
    return c;
  }
  char32_t cp = len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return cp;
}

std::string clean_stream(const CappedText& t) {
  std::string_view bytes = t.bytes;
  if (t.over) {
    // Cut at the last whole character so a cap inside one does not void the text.
    std::size_t end = bytes.size();
    for (std::size_t back = 0; back < 4 && end > 0; ++back) {
      if (valid_utf8(bytes.substr(0, end))) break;
      --end;
    }
    bytes = bytes.substr(0, end);
  }
  if (!valid_utf8(bytes)) return {};
  return std::string(trim_unicode(strip_ansi(bytes)));
}

}  // namespace

AgentEnvironment AgentEnvironment::from_process() {
  AgentEnvironment e;
  e.path = env_var("PATH");
  e.home = env_var("HOME");
  if (!e.home) e.home = env_var("USERPROFILE");
  e.runtimeDir = env_var("XDG_RUNTIME_DIR");
  e.cacheHome = env_var("XDG_CACHE_HOME");
  e.dataHome = env_var("XDG_DATA_HOME");
  e.terminal = env_var("TERMINAL");
  return e;
}

std::vector<fs::path> agent_search_paths(const AgentEnvironment& env) {
  std::vector<fs::path> list;
  std::vector<std::string> keys;
  if (env.path) {
    std::string_view p = *env.path;
    std::size_t i = 0;
    while (i <= p.size()) {
      std::size_t j = p.find(':', i);
      if (j == std::string_view::npos) j = p.size();
      const std::string_view entry = p.substr(i, j - i);
      if (absolute_text(entry)) push_unique(list, keys, fs::path(entry));
      i = j + 1;
    }
  }
  for (const auto& fixed : env.fixedDirs)
    if (absolute_text(fixed)) push_unique(list, keys, fixed);
  const bool home = env.home && absolute_text(*env.home);
  if (home) {
    const fs::path h = *env.home;
    for (const char* sub : {".local/bin", ".kimi-code/bin", ".opencode/bin", ".npm-global/bin", ".volta/bin",
                            ".bun/bin", ".cargo/bin", ".fnm/bin"})
      push_unique(list, keys, h / sub);
    std::vector<std::pair<std::vector<uint64_t>, fs::path>> nvm;
    for (const auto& entry : list_dir(h / ".nvm/versions/node"))
      if (is_dir(entry)) nvm.emplace_back(nvm_version_key(entry.filename().string()), entry / "bin");
    std::stable_sort(nvm.begin(), nvm.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (auto& [key, bin] : nvm) push_unique(list, keys, std::move(bin));
    add_fnm(list, keys, h / ".local/share/fnm/node-versions");
    add_fnm(list, keys, h / "Library/Application Support/fnm/node-versions");
  }
  // This system's own places: snap's command folder and fnm under a moved data folder.
  for (const auto& extra : env.systemExtraDirs)
    if (absolute_text(extra)) push_unique(list, keys, extra);
  if (env.dataHome && absolute_text(*env.dataHome)) add_fnm(list, keys, fs::path(*env.dataHome) / "fnm/node-versions");
  return list;
}

std::optional<fs::path> find_executable(std::string_view name, const AgentEnvironment& env) {
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  for (const auto& dir : agent_search_paths(env)) {
    fs::path candidate = dir / name;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0) return candidate;
  }
  return std::nullopt;
}

std::expected<fs::path, std::string> agent_work_dir(const AgentEnvironment& env) {
  fs::path base;
  if (env.runtimeDir && absolute_text(*env.runtimeDir))
    base = *env.runtimeDir;
  else if (env.cacheHome && absolute_text(*env.cacheHome))
    base = *env.cacheHome;
  else if (env.home && absolute_text(*env.home))
    base = fs::path(*env.home) / ".cache";
  else
    return std::unexpected("no runtime or cache folder");
  fs::path dir = base / "app.tidemark.TideWell" / "agent";
  if (auto ok = ensure_own_folder(dir); !ok) return std::unexpected(ok.error());
  return dir;
}

std::string agent_child_path(const AgentEnvironment& env) {
  std::vector<fs::path> list = agent_search_paths(env);
  std::vector<std::string> keys;
  for (const auto& p : list) keys.push_back(component_key(p));
  if (env.home && absolute_text(*env.home)) {
    push_unique(list, keys, fs::path(*env.home) / ".npm-global/bin");
    push_unique(list, keys, fs::path(*env.home) / ".local/bin");
  }
  std::string joined;
  for (const auto& p : list) {
    if (p.native().find(':') != std::string::npos) {
      // Cannot be joined: the program's own PATH, its absolute entries only.
      std::string own;
      if (env.path) {
        std::string_view v = *env.path;
        std::size_t i = 0;
        while (i <= v.size()) {
          std::size_t j = v.find(':', i);
          if (j == std::string_view::npos) j = v.size();
          const std::string_view entry = v.substr(i, j - i);
          if (absolute_text(entry)) {
            if (!own.empty()) own += ':';
            own += entry;
          }
          i = j + 1;
        }
      }
      return own;
    }
    if (!joined.empty()) joined += ':';
    joined += p.native();
  }
  return joined;
}

std::string agent_prompt(std::string_view systemPrompt, std::string_view userPrompt) {
  std::string p(systemPrompt);
  p += "\n\n";
  p += userPrompt;
  p += "\n\n";
  p += kAgentOutputInstruction;
  return p;
}

std::string strip_ansi(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < text.size() && !((text[j] >= 'A' && text[j] <= 'Z') || (text[j] >= 'a' && text[j] <= 'z'))) ++j;
      i = j;  // the letter (or the end) is dropped with the sequence
      continue;
    }
    out += text[i];
  }
  return out;
}

bool detect_login_required(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (std::string_view phrase : {"authentication required", "please use /login", "not logged in", "login required",
                                  "sign in to your account", "please login", "please sign in", "not authenticated"})
    if (lower.find(phrase) != std::string::npos) return true;
  for (std::string_view phrase : {"请先登录", "尚未登录"})
    if (text.find(phrase) != std::string_view::npos) return true;
  return false;
}

std::vector<std::string> split_command_args(std::string_view text) {
  std::vector<std::string> out;
  std::string current;
  bool started = false;
  char quote = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t begin = i;
    const char32_t c = decode_at(text, i);
    const std::string_view raw = text.substr(begin, i - begin);
    if (quote != 0) {
      if (c == static_cast<unsigned char>(quote))
        quote = 0;
      else
        current += raw;
    } else if (is_unicode_white_space(c)) {
      if (started || !current.empty()) {
        out.push_back(std::move(current));
        current.clear();
        started = false;
      }
    } else if (c == '\'' || c == '"') {
      quote = static_cast<char>(c);
      started = true;
    } else {
      current += raw;
      started = true;
    }
  }
  if (started || !current.empty()) out.push_back(std::move(current));
  return out;
}

// ---- the command-line run ----

namespace {

constexpr auto kPoll = std::chrono::milliseconds(60);

}  // namespace

std::string agent_start_failure(std::string_view shown, std::string_view detail) {
  std::fprintf(stderr, "[tide] agent %.*s not started: %.*s\n", static_cast<int>(shown.size()), shown.data(),
               static_cast<int>(detail.size()), detail.data());
  const std::string name(shown);
  const std::string_view t = trim_unicode(shown);
  if (!t.empty() && t.front() != '/' && t.find('/') != std::string_view::npos)
    return "本机 Agent「" + name + "」的命令需要写成以 / 开头的完整路径";
  struct stat st {};
  bool found = false;
  if (t.empty() || t.front() != '/') {
    found = find_in_path_value(t, agent_child_path(AgentEnvironment::from_process())).has_value();
    if (!found) return "没有找到本机 Agent「" + name + "」，请确认它已经安装，或在设置里填写命令的完整路径";
  } else if (::stat(std::string(t).c_str(), &st) != 0) {
    return "没有找到本机 Agent「" + name + "」，请确认它已经安装，或在设置里填写命令的完整路径";
  } else if (!S_ISREG(st.st_mode) || ::access(std::string(t).c_str(), X_OK) != 0) {
    return "本机 Agent「" + name + "」不是可以运行的程序，请检查设置里的命令";
  }
  return "本机 Agent「" + name + "」没能启动，请检查设置里的命令";
}

// Shared by both runs: the program found in the child's PATH (a relative
// path is refused), the work folder and the environment.
std::expected<ChildSpec, std::string> prepare_agent_child(std::string_view program,
                                                          const std::vector<std::string>& args,
                                                          const AgentRunContext& ctx) {
  const AgentEnvironment env = AgentEnvironment::from_process();
  const std::string childPath = agent_child_path(env);
  ChildSpec spec;
  if (program.find('/') == std::string_view::npos) {
    auto found = find_in_path_value(program, childPath);
    if (!found) return std::unexpected(std::error_code(ENOENT, std::generic_category()).message());
    spec.program = found->string();
  } else if (program.front() == '/') {
    spec.program = std::string(program);
  } else {
    return std::unexpected("a relative path is not started");
  }
  auto dir = agent_work_dir(env);
  if (!dir) return std::unexpected(dir.error());
  spec.args = args;
  spec.workDir = dir->string();
  spec.env = environment_with_path(childPath);
  spec.groups = ctx.groups;
  return spec;
}

AiReply run_headless_agent(std::string_view program, const std::vector<std::string>& args,
                           const std::optional<std::string>& input, std::chrono::seconds limit,
                           const AgentRunContext& ctx) {
  const std::string shown(program);
  auto spec = prepare_agent_child(program, args, ctx);
  if (!spec) return std::unexpected(agent_start_failure(shown, spec.error()));
  spec->stdinPipe = input.has_value();
  auto started = ChildProcess::start(*spec);
  if (!started) return std::unexpected(agent_start_failure(shown, started.error()));
  ChildProcess child = std::move(*started);
  const auto deadline = std::chrono::steady_clock::now() + std::max(limit, std::chrono::seconds(1));

  CappedText out, err;
  ChildIo io;
  if (input) {
    io.pending = *input;
    io.closeInputWhenDone = true;
  }
  io.onOut = [&](std::string_view piece) { out.append(piece); };
  io.onErr = [&](std::string_view piece) { err.append(piece); };
  bool ended = false;
  while (true) {
    if (ctx.stop && ctx.stop->load()) {
      child.finish();
      return std::unexpected("本机 Agent 没有正常结束");
    }
    if (!ended) {
      auto e = child.ended();
      if (!e) {
        child.finish();
        return std::unexpected("等待本机 Agent 失败：" + e.error());
      }
      if (*e) {
        // The agent has ended: its helpers go too, so none holds the pipes open.
        ended = true;
        child.kill_group();
        child.close_stdin();
        io.drain_ended(child);
      }
    }
    if (ended && child.stdout_fd() < 0 && child.stderr_fd() < 0) break;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      if (ended) break;
      child.finish();
      return std::unexpected("本机 Agent 超时未返回");
    }
    io.pump(child, std::min(kPoll, std::chrono::ceil<std::chrono::milliseconds>(deadline - now)), !ended);
  }
  const ExitStatus status = child.finish();
  const std::string o = clean_stream(out);
  const std::string e = clean_stream(err);
  if (detect_login_required(o) || detect_login_required(e))
    return std::unexpected("该本地 Agent 尚未完成登录，请先在终端完成账号登录再测试连接。");
  if (status.success()) {
    if (!o.empty()) return o;
    return std::unexpected("本机 Agent 没有输出内容");
  }
  if (!o.empty()) return o;
  const std::string head = truncate_chars(e, 120);
  if (!head.empty()) return std::unexpected("本机 Agent 出错：" + head);
  return std::unexpected("本机 Agent 没有正常结束");
}

}  // namespace tide
