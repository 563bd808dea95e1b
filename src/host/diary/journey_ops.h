// Journeys of the growth page, the souvenir by the otter's mat and the
// answer to the daily wish.
#pragma once

#include <optional>
#include <string>

#include "host/emit.h"
#include "host/host.h"

namespace tide {

OpResult journey_start_apply(Host& host, const std::string& id);
OpResult journey_advance_apply(Host& host, const std::string& id, std::optional<uint64_t> choice);
OpResult journey_resolve_apply(Host& host);
OpResult set_display_item_apply(Host& host, const std::optional<std::string>& id);
OpResult wish_respond_apply(Host& host, bool respond);

}  // namespace tide
