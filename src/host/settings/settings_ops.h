// Settings, the pet's name, onboarding, data deletion and quitting.
#pragma once

#include <string>
#include <vector>

#include "host/emit.h"
#include "host/host.h"
#include "host/settings/settings_checks.h"

namespace tide {

// Answers the problem list (empty when all was applied) or a save failure.
std::expected<std::vector<SettingsProblem>, std::string> save_settings_apply(Host& host, Settings incoming);
OpResult set_nickname_apply(Host& host, std::string_view name);
OpResult complete_onboarding(Host& host);
OpResult delete_data_apply(Host& host, std::string_view scope);
// Saves, flushes telemetry for at most 350 ms and asks the shell to exit 0.
void quit_app(Host& host);

}  // namespace tide
