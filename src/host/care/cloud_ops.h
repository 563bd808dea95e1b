// The pages' steering of the cloud bubble: close, hold while a confirmation
// plays, and the settings page's preview in a chosen corner.
#pragma once

#include "host/emit.h"
#include "host/host.h"

namespace tide {

SnapshotOut cloud_close(Host& host);
SnapshotOut cloud_settle(Host& host, uint32_t ms);
OpResult cloud_preview(Host& host, PreviewAction action, CloudPosition position);
SnapshotOut cloud_preview_close(Host& host);

}  // namespace tide
