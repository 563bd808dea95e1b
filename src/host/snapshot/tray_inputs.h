// The tray's inputs read straight from the built snapshot: the tray never
// parses the snapshot's written form.
#pragma once

#include <optional>
#include <string>

#include "host/snapshot/snapshot.h"
#include "tray/tray_plan.h"

namespace tide {

// The same values tray_inputs_from_snapshot reads from the written form.
TrayInputs tray_inputs_for(const Snapshot& snapshot, std::optional<std::string> feedback = {});

}  // namespace tide
