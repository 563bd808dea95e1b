// Guided care: one short timed exercise at a time, kept in the document.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "host/emit.h"
#include "host/host.h"

namespace tide {

inline constexpr int64_t kGuideAwaitMs = 1'800'000;

// The time rule: a running guide whose time is up awaits confirmation; an
// awaiting one is dropped 30 minutes after its end. Answers (guide, changed).
std::pair<std::optional<GuideSession>, bool> guide_step_at(std::optional<GuideSession> guide, int64_t now);

// A new running guide for the type (id from the document's counts).
GuideSession new_guide_session(const StoreData& doc, CareType type, std::optional<std::string> suggestion, int64_t now);

OpResult start_guide_apply(Host& host, CareType type, std::optional<std::string> suggestion, bool showInCloud);
OpResult complete_guide(Host& host);
OpResult cancel_guide(Host& host);

}  // namespace tide
