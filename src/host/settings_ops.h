// Settings, the pet's name, onboarding, data deletion and quitting.
#pragma once

#include <string>
#include <vector>

#include "host/emit.h"
#include "host/host.h"

namespace tide {

// The schedule's own checks: unreadable times, empty or backwards ranges,
// and ranges that overlap (also across midnight), each at its index.
std::vector<SettingsProblem> work_range_problems(const WorkSettings& work);
// validate_settings followed by the work-range checks.
std::vector<SettingsProblem> settings_problems(const Settings& settings);

// Answers the problem list (empty when all was applied) or a save failure.
std::expected<std::vector<SettingsProblem>, std::string> save_settings_apply(Host& host, Settings incoming);
OpResult set_nickname_apply(Host& host, std::string_view name);
OpResult complete_onboarding(Host& host);
OpResult delete_data_apply(Host& host, std::string_view scope);
// Saves, flushes telemetry for at most 350 ms and asks the shell to exit 0.
void quit_app(Host& host);

}  // namespace tide
