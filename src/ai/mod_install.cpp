// One-click installation of an agent through "npm install -g", with npm's
// lines turned into stages and progress events.
#include <algorithm>

#include "ai/mod_agents.h"
#include "core/text.h"

namespace tide {

using nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kLogLines = 400;
// The cap on one line is 1 MiB. A longer line is left out whole, not cut short.
constexpr std::size_t kInstallLineCap = std::size_t{1} << 20;
// Used both as the wait of one pump call and as the silence that ends a run of lines in
// install_agent.
constexpr auto kPass = std::chrono::milliseconds(120);

uint32_t saturating_inc(uint32_t v) { return v == UINT32_MAX ? v : v + 1; }

// One output stream of npm cut into lines; a line that is not UTF-8 stops it.
struct LineReader {
  // Holds the text after the last newline until a later piece completes the line.
  std::string partial;
  bool over = false;
  // Once set, this stays set: the rest of that stream is ignored, while the other stream's reader
  // carries on.
  bool stopped = false;
  // Pieces arrive cut at arbitrary points. "ab\ncd" followed by "ef\n" gives the lines "ab" and
  // "cdef".
  void feed(std::string_view piece, std::deque<std::string>& lines) {
    while (!piece.empty() && !stopped) {
      const auto nl = piece.find('\n');
      const std::string_view part = piece.substr(0, nl == std::string_view::npos ? piece.size() : nl);
      if (!over) {
        // The size is checked before appending, so `partial` never grows past the cap. The rest of
        // an overlong line is skipped up to its newline.
        if (partial.size() + part.size() > kInstallLineCap)
          over = true;
        else
          partial.append(part);
      }
      if (nl == std::string_view::npos) return;
      emit(lines);
      piece.remove_prefix(nl + 1);
    }
  }
  void end(std::deque<std::string>& lines) {
    if (!partial.empty() && !stopped) emit(lines);
  }
  void emit(std::deque<std::string>& lines) {
    if (!partial.empty() && partial.back() == '\r') partial.pop_back();
    if (!valid_utf8(partial))
      stopped = true;
    else if (!over)
      lines.push_back(std::move(partial));
    // The string may just have been moved from, so clearing it gives the next line a known empty
    // start.
    partial.clear();
    over = false;
  }
};

}  // namespace

ordered_json install_progress_json(const InstallProgress& p) {
  ordered_json j;
  j["agentId"] = p.agentId;
  j["agentName"] = p.agentName;
  j["stage"] = p.stage;
  j["percent"] = p.percent;
  j["statusText"] = p.statusText;
  j["elapsedSec"] = p.elapsedSec;
  j["logLine"] = p.logLine ? ordered_json(*p.logLine) : ordered_json();
  return j;
}

InstallProgress install_progress_of(const InstallState& s, InstallState::Instant now,
                                    std::optional<std::string> logLine) {
  InstallProgress p;
  p.agentId = s.agentId;
  p.agentName = s.agentName;
  p.stage = s.stage;
  p.percent = s.percent;
  p.statusText = s.statusText;
  // The clamp keeps a `now` earlier than the start from wrapping into a huge unsigned number.
  p.elapsedSec = static_cast<uint64_t>(
      std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(now - s.started).count()));
  p.logLine = std::move(logLine);
  return p;
}

InstallProgress set_install_stage(InstallState& s, std::string_view stage, uint8_t percent, std::string_view statusText,
                                  InstallState::Instant now) {
  s.stage = stage;
  s.percent = percent;
  s.statusText = statusText;
  s.lastUpdate = now;
  return install_progress_of(s, now);
}

// Keywords in npm's output move the stage and percentage; other lines keep both but are still
// logged and reported. A blank line changes nothing, not even `lastUpdate`, so it does not delay
// the heartbeat.
std::optional<InstallProgress> classify_npm_log_line(InstallState& s, std::string_view raw, InstallState::Instant now) {
  const std::string line(trim_unicode(strip_ansi(raw)));
  if (line.empty()) return std::nullopt;
  const std::string low = ascii_lower(line);
  auto has = [&](std::string_view w) { return low.find(w) != std::string::npos; };
  if (has("http fetch") || has("get ") || has("idealtree")) {
    s.fetchCount = saturating_inc(s.fetchCount);
    s.stage = "downloading";
    // The total is unknown, so the percentage only estimates: the first fetch gives 24, and the
    // eighth reaches the ceiling of 66. The sum is done in 64 bits so that a huge count cannot
    // wrap.
    s.percent = static_cast<uint8_t>(std::min<uint64_t>(18 + 6 * uint64_t{s.fetchCount}, 66));
    s.statusText = "正在下载依赖包（已获取 " + std::to_string(s.fetchCount) + " 项）…";
  } else if (has("reify") || has("added") || has("changed") || has("up to date")) {
    s.installCount = saturating_inc(s.installCount);
    s.stage = "installing";
    // Starts above the download ceiling: the first such line gives 76, and the fourth reaches 88.
    // That leaves room for the 94 of the verifying stage.
    s.percent = static_cast<uint8_t>(std::min<uint64_t>(72 + 4 * uint64_t{s.installCount}, 88));
    s.statusText = "正在写入全局命令与依赖…";
  }
  // The log keeps the original case, not the lowered copy; install_agent later searches it for
  // "EACCES" in capitals.
  s.log.push_back(line);
  while (s.log.size() > kLogLines) s.log.pop_front();
  s.lastUpdate = now;
  return install_progress_of(s, now, line);
}

std::string install_output_tail(const std::deque<std::string>& log) {
  std::string joined;
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (i) joined += '\n';
    joined += log[i];
  }
  const std::string cleaned = strip_ansi(joined);
  std::vector<std::string_view> pieces;
  std::string_view rest = cleaned;
  while (true) {
    const auto nl = rest.find('\n');
    const std::string_view piece = trim_unicode(rest.substr(0, nl));
    if (!piece.empty()) pieces.push_back(piece);
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  std::string out;
  if (pieces.empty()) {
    out = std::string(trim_unicode(cleaned));
  } else {
    // With ten non-blank lines this starts at index 4 and keeps the last six; with six or fewer it
    // keeps them all.
    for (std::size_t i = pieces.size() > 6 ? pieces.size() - 6 : 0; i < pieces.size(); ++i) {
      if (!out.empty()) out += '\n';
      out += pieces[i];
    }
  }
  if (count_scalars(out) > 600) out = truncate_chars(out, 600) + "…";
  return out;
}

// Runs on the caller's thread until npm ends, fails, is cancelled or exceeds the limit. Failures
// before the "prepare" event are reported only through the returned outcome, without any event.
InstallOutcome install_agent(std::string_view agentId, bool useMirror, const std::atomic<bool>& cancel,
                             const std::function<void(const InstallProgress&)>& emit, const AgentEnvironment& env,
                             const AgentRunContext& ctx, InstallOptions options) {
  InstallOutcome r;
  r.agentId = ascii_lower(trim_unicode(agentId));
  const AgentPreset* preset = find_agent_preset(r.agentId);
  if (!preset) {
    r.error = "这个 Agent 不在内置安装白名单里，请手动安装或改用官方命令。";
    return r;
  }
  if (preset->npmPackage.empty()) {
    r.error = std::string(preset->name) + " 没有可用的官方 npm 包，请按官方文档手动安装。";
    return r;
  }
  // The package and command are filled in before npm is looked for, so even an outcome without npm
  // shows what would be run.
  r.packageName = preset->npmPackage;
  r.command = "npm install -g " + r.packageName;
  auto npm = find_executable("npm", env);
  if (!npm) {
    r.error = "本机尚未检测到 Node.js / npm。安装 Node.js 20+ 后再回来，就能一键补装。";
    return r;
  }
  // Writes into `r` itself and returns a copy. The permission branch below relies on this: it
  // calls this for the output, then replaces the command and error.
  auto failed = [&](std::string output) {
    r.ok = false;
    r.output = std::move(output);
    r.error = cancel.load() ? "已取消安装，未产生改动。" : "安装没有完成，可以复制命令到终端里再试一次。";
    return r;
  };

  InstallState st;
  st.agentId = preset->id;
  st.agentName = preset->name;
  st.started = Clock::now();
  st.lastUpdate = st.started;
  emit(set_install_stage(st, "prepare", 8, "正在准备 npm 安装环境…", st.started));

  // The info level matters: at npm's default level the fetch lines that classify_npm_log_line
  // counts are not printed.
  std::vector<std::string> args{"install", "-g", r.packageName, "--loglevel=info", "--no-audit", "--no-fund"};
  if (useMirror) args.push_back("--registry=" + std::string(kNpmMirror));
  auto spec = prepare_agent_child(npm->string(), args, ctx);
  if (!spec) return failed("无法启动 npm：" + spec.error());
  auto started = ChildProcess::start(*spec);
  if (!started) return failed("无法启动 npm：" + started.error());
  ChildProcess child = std::move(*started);

  // Each stream has its own reader, so half a line from one is never joined to text from the
  // other. Finished lines share one queue.
  std::deque<std::string> lines;
  LineReader outReader, errReader;
  ChildIo io;
  io.onOut = [&](std::string_view p) { outReader.feed(p, lines); };
  io.onErr = [&](std::string_view p) { errReader.feed(p, lines); };
  // Empties the queue and emits an event per non-blank line. It returns true even if all lines
  // were blank, because output of any kind means npm is active.
  auto take_lines = [&]() {
    bool any = false;
    while (!lines.empty()) {
      any = true;
      auto ev = classify_npm_log_line(st, lines.front(), Clock::now());
      lines.pop_front();
      if (ev) emit(*ev);
    }
    return any;
  };
  // The child is finished before the closing event goes out. Callers pass the current percentage,
  // so the progress bar stays where it stopped.
  auto stop_with = [&](std::string_view stage, uint8_t percent, std::string_view text) {
    child.finish();
    emit(set_install_stage(st, stage, percent, text, Clock::now()));
  };

  while (true) {
    // a. cancel (or the program quitting)
    if (cancel.load() || (ctx.stop && ctx.stop->load())) {
      stop_with("cancelled", st.percent, "已取消安装");
      return failed("已取消安装，未产生改动。");
    }
    // b. lines until 120 ms pass without one
    bool anyLine = false;
    while (true) {
      const bool open = child.stdout_fd() >= 0 || child.stderr_fd() >= 0;
      if (!open) break;
      io.pump(child, kPass, false);
      if (!take_lines()) break;
      anyLine = true;
    }
    // c. has npm ended?
    auto ended = child.ended();
    if (!ended) {
      const std::string why = ended.error();
      stop_with("error", st.percent, "安装进程没有正常结束");
      return failed("等待 npm 安装失败：" + why);
    }
    if (*ended) {
      // d. its helpers go too; the rest of its output is read to the end
      child.kill_group();
      // The wait is bounded: a pipe that some process still holds open delays the result by about
      // two seconds, not forever.
      const auto until = Clock::now() + std::chrono::seconds(2);
      while ((child.stdout_fd() >= 0 || child.stderr_fd() >= 0) && Clock::now() < until) io.pump(child, kPass, false);
      // A last line without a newline is still in the readers. It must reach the log before the
      // search for EACCES and the output tail read it.
      outReader.end(lines);
      errReader.end(lines);
      take_lines();
      const ExitStatus status = child.finish();
      if (!status.success()) {
        // A distribution's npm installs globally into a folder only root may write.
        const bool denied = std::any_of(st.log.begin(), st.log.end(),
                                        [](const std::string& l) { return l.find("EACCES") != std::string::npos; });
        // The order counts here: failed() sets a general error that is then replaced, and the
        // command gets its "sudo" before the error text quotes it.
        if (denied) {
          emit(set_install_stage(st, "error", st.percent, "没有写入权限，可复制命令到终端用 sudo 安装", Clock::now()));
          failed(install_output_tail(st.log));
          r.command = "sudo " + r.command;
          r.error =
              "没有权限写入 npm 的全局安装目录（EACCES）。请在终端里运行 " + r.command + "，按提示输入密码后完成安装。";
          return r;
        }
        emit(set_install_stage(st, "error", st.percent, "安装没有完成，可复制命令到终端重试", Clock::now()));
        return failed(install_output_tail(st.log));
      }
      // This is the last event of a successful run; no event with 100 percent is sent from here.
      emit(set_install_stage(st, "verifying", 94, "正在校验新安装的命令…", Clock::now()));
      r.ok = true;
      r.output = install_output_tail(st.log);
      r.error.reset();
      return r;
    }
    // e. the time limit
    const auto now = Clock::now();
    // Checked after the exit test, so an installation that has ended by this pass counts as ended
    // even if the limit has passed too.
    if (now - st.started >= options.limit) {
      stop_with("error", st.percent, "安装超时，已安全停止");
      return failed("安装超过 3 分钟仍未结束，已安全停止。");
    }
    // f. a heartbeat per silent second
    if (!anyLine && now - st.lastUpdate >= std::chrono::seconds(1)) {
      // Resetting the time spaces the heartbeats a second apart. Stage and percentage stay the
      // same, and only the elapsed seconds move on.
      st.lastUpdate = now;
      emit(install_progress_of(st, now));
    }
    // When npm has closed both streams but still runs, the inner loop leaves before pumping, so
    // this is the only pump call of such a pass.
    if (child.stdout_fd() < 0 && child.stderr_fd() < 0 && !anyLine) io.pump(child, kPass, true);
  }
}

ordered_json install_result_json(const InstallOutcome& o, const LocalAiEnv& env) {
  ordered_json j;
  j["ok"] = o.ok;
  j["agentId"] = o.agentId;
  j["packageName"] = o.packageName;
  j["command"] = o.command;
  j["output"] = o.output;
  j["error"] = o.error ? ordered_json(*o.error) : ordered_json();
  j["env"] = local_ai_env_json(env);
  return j;
}

}  // namespace tide
