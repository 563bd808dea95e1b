// The local agent commands on the host: the detection, the one installation
// the install slot allows at a time (with its cancel), and the login
// terminal.
#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "host/host.h"

namespace tide {

// The stored Ollama address when none is given.
nlohmann::ordered_json ai_detect_local_env_run(Host& host, const std::optional<std::string>& ollamaUrl);
// The install result, or the busy sentence.
std::expected<nlohmann::ordered_json, std::string> ai_install_agent_run(Host& host, const std::string& agentId,
                                                                        std::optional<bool> useCnMirror);
// Sets the running installation's cancel flag; false when none runs.
bool ai_install_agent_cancel_apply(Host& host);
// The command the user sees in the terminal, or the refusal.
std::expected<std::string, std::string> ai_open_agent_login_apply(Host& host, const std::string& agentId);

}  // namespace tide
