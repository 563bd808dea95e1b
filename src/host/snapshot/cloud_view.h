// The cloud window's rules: whether it is up, the away note it may show and
// the preview it plays, read from the runtime and the document.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/snapshot/snapshot.h"

namespace tide {

// The snapshot's cloud block.
CloudView cloud_view(const HostRuntime& rt, const StoreData& doc, int64_t now, bool mainShown);

// Whether the cloud is up: a guide it runs, a prompt or an away note while
// nothing quiets it, else only while its hold lasts.
bool cloud_active(const HostRuntime& rt, const StoreData& doc, int64_t now, bool mainShown);

// The away note the cloud may show ("away_{inferredEventId}"), or nothing.
std::optional<std::string> cloud_away_note(const HostRuntime& rt, const StoreData& doc, int64_t now, bool mainShown);

CloudPreviewView cloud_preview_view(const CloudPreview& p);

}  // namespace tide
