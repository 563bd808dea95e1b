// Away sessions, rest mode and dismissing a prompt: the ways the user quiets
// the companion for a while.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/emit.h"
#include "host/host.h"

namespace tide {

OpResult start_away(Host& host, std::optional<std::string> kind);
OpResult finish_away(Host& host);
OpResult resolve_away_apply(Host& host, const std::string& eventId, bool confirmed, std::vector<CareType> types,
                            std::optional<uint32_t> amountMl);
OpResult dismiss_away(Host& host);
SnapshotOut apply_rest_active(Host& host, bool active);
OpResult rest_complete_real(Host& host, std::vector<CareType> types);
SnapshotOut dismiss_prompt_apply(Host& host);

}  // namespace tide
