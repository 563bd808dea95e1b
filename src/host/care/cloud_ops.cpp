#include "host/care/cloud_ops.h"

#include <algorithm>
#include <chrono>

#include "host/care/away_ops.h"
#include "host/displays.h"
#include "host/main_thread.h"

namespace tide {

SnapshotOut cloud_close(Host& host) {
  const int64_t now = host.now();
  {
    auto rt = host.lock_runtime();
    if (!host.rt().prompt) {
      auto doc = host.lock_store();
      if (doc->away && doc->away->inferredEventId) {
        host.rt().dismissedAwayEventId = doc->away->inferredEventId;
        raise_time(host.rt().promptGraceUntil, now, 600'000);
      }
    }
  }
  return dismiss_prompt_apply(host);
}

SnapshotOut cloud_settle(Host& host, uint32_t ms) {
  const int64_t now = host.now();
  {
    auto rt = host.lock_runtime();
    host.rt().cloudHoldUntil = now + std::min<int64_t>(ms, 5'500);
  }
  return emit_snapshot(host);
}

OpResult cloud_preview(Host& host, PreviewAction action, CloudPosition position) {
  const int64_t now = host.now();
  {
    auto rt = host.lock_runtime();
    if (host.rt().prompt) return std::unexpected(std::string("真实提醒正在展示，处理或收起后再预览"));
  }
  const auto displays = list_displays(host.shell());
  if (displays.empty()) return std::unexpected(std::string("没有可用的显示器"));
  const uint32_t fontScale = read_font_scale(host);
  const DisplayInfo primary = primary_display(displays);
  const auto [w, h] = cloud_size_for_font_scale(fontScale);
  const Rect rect = place_cloud_rect(primary.workArea, static_cast<CloudCorner>(position), w, h);
  {
    auto rt = host.lock_runtime();
    host.rt().cloudPreview = CloudPreview{"preview_" + std::to_string(now), action, position};
  }
  if (ensure_cloud_window(host.shell(), "cloud-preview", true)) {
    ShellPort& shell = host.shell();
    SnapshotOut out = emit_snapshot(host, "cloud-preview");
    {
      // The emission's cloud step may have taken the preview down again.
      auto rt = host.lock_runtime();
      if (!host.rt().cloudPreview) return out;
    }
    // The shell places windows in logical points and scales them itself.
    const Rect physical = rect;
    (void)run_on_main<bool>(
        shell,
        [&shell, physical] {
          if (!shell.has_window("cloud-preview")) return false;
          (void)shell.set_window_frame("cloud-preview", physical);
          (void)shell.show_window("cloud-preview", true);
          return true;
        },
        std::chrono::milliseconds(400), false);
    return out;
  }
  return emit_snapshot(host);
}

SnapshotOut cloud_preview_close(Host& host) {
  hide_cloud_preview(host.shell());
  {
    auto rt = host.lock_runtime();
    host.rt().cloudPreview.reset();
  }
  return emit_snapshot(host);
}

}  // namespace tide
