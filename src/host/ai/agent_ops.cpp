#include "host/ai/agent_ops.h"

#include <chrono>
#include <exception>
#include <mutex>

#include "ai/mod_agents.h"
#include "platform/child_process.h"

namespace tide {

namespace {

AgentRunContext run_context(Host& host) { return AgentRunContext{nullptr, &host.children()}; }

std::string stored_ollama_url(Host& host) {
  auto doc = host.lock_store();
  return doc->settings.ai.ollamaUrl;
}

}  // namespace

nlohmann::ordered_json ai_detect_local_env_run(Host& host, const std::optional<std::string>& ollamaUrl) {
  const std::string url = ollamaUrl ? *ollamaUrl : stored_ollama_url(host);
  return local_ai_env_json(detect_local_ai_env(url, AgentEnvironment::from_process(), run_context(host)));
}

std::expected<nlohmann::ordered_json, std::string> ai_install_agent_run(Host& host, const std::string& agentId,
                                                                        std::optional<bool> useCnMirror) {
  const std::string ollamaUrl = stored_ollama_url(host);
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  {
    std::lock_guard lock(host.agentInstallMutex);
    if (host.agentInstallCancel) return std::unexpected("已经有一个 Agent 正在安装，等它结束或先取消再试。");
    host.agentInstallCancel = cancel;
  }
  std::mutex emitMutex;  // events leave one at a time, in order
  auto emit = [&](const InstallProgress& p) {
    std::lock_guard lock(emitMutex);
    (void)host.shell().emit("tide://ai-install-progress", install_progress_json(p).dump(), std::nullopt);
  };
  const auto started = std::chrono::steady_clock::now();
  InstallOutcome outcome;
  try {
    outcome = install_agent(agentId, useCnMirror.value_or(true), *cancel, emit, AgentEnvironment::from_process(),
                            run_context(host));
  } catch (const std::exception& e) {
    outcome = InstallOutcome{};
    outcome.agentId = agentId;
    outcome.error = "安装任务没有正常结束：" + std::string(e.what());
  }
  const LocalAiEnv env = detect_local_ai_env(ollamaUrl, AgentEnvironment::from_process(), run_context(host));
  if (outcome.ok) {
    InstallProgress done;
    done.agentId = outcome.agentId;
    const AgentPreset* preset = find_agent_preset(outcome.agentId);
    done.agentName = preset ? std::string(preset->name) : outcome.agentId;
    done.stage = "done";
    done.percent = 100;
    done.statusText = "安装完成，已可一键直连";
    done.elapsedSec = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count());
    emit(done);
  }
  {
    std::lock_guard lock(host.agentInstallMutex);
    if (host.agentInstallCancel == cancel) host.agentInstallCancel.reset();
  }
  return install_result_json(outcome, env);
}

bool ai_install_agent_cancel_apply(Host& host) {
  std::lock_guard lock(host.agentInstallMutex);
  if (!host.agentInstallCancel) return false;
  host.agentInstallCancel->store(true);
  return true;
}

std::expected<std::string, std::string> ai_open_agent_login_apply(Host& host, const std::string& agentId) {
  auto plan = agent_login_plan(agentId, AgentEnvironment::from_process());
  if (!plan) return std::unexpected("这个 Agent 不在内置登录白名单里，请手动在终端启动。");
  if (plan->argv.empty()) return std::unexpected("无法打开系统终端：没有找到终端程序");
  if (auto started = host.shell().spawn_process(plan->argv); !started)
    return std::unexpected("无法打开系统终端：" + started.error());
  return plan->shown;
}

}  // namespace tide
