// The checks a settings change must pass before anything is stored: the
// record's own validation and the work schedule's ranges.
#pragma once

#include <vector>

#include "store/settings_records.h"

namespace tide {

// Unreadable times, empty or backwards ranges, and ranges that overlap
// (also across midnight), each at its index. Only in "schedule" mode.
std::vector<SettingsProblem> work_range_problems(const WorkSettings& work);
// validate_settings followed by the work-range checks.
std::vector<SettingsProblem> settings_problems(const Settings& settings);

}  // namespace tide
