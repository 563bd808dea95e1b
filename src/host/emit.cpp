#include "host/emit.h"

#include <cstdio>

#include "host/displays.h"
#include "host/main_thread.h"

namespace tide {

namespace {

std::string placement_key(const DisplayInfo& d, uint32_t fontScale) {
  const auto& w = d.workArea;
  return d.id + ":" + std::to_string(w.x) + "," + std::to_string(w.y) + "," + std::to_string(w.width) + "," +
         std::to_string(w.height) + ":" + std::to_string(fontScale);
}

// Steps 4 to 10 of the cloud step; the runtime lock is held by the caller.
void refresh_cloud(Host& host, HostRuntime& rt, const Snapshot& snap, const std::optional<DisplayInfo>& primary,
                   const std::optional<std::string>& note, uint32_t fontScale) {
  ShellPort& shell = host.shell();
  std::optional<std::string> content;
  if (snap.prompt)
    content = snap.prompt->id;
  else if (rt.cloudGuideId)
    content = rt.cloudGuideId;
  else if (note)
    content = note;

  if (!snap.cloud.active || !content) {
    if (rt.cloudShown && rt.cloudHoldUntil <= snap.now) {
      (void)shell.post_main([&shell] {
        if (shell.has_window("cloud")) (void)shell.hide_window("cloud");
      });
      rt.cloudShown = false;
      rt.cloudKey.reset();
      rt.cloudPlacementKey.clear();
      rt.cloudHoldUntil = 0;
    }
    return;
  }
  if (rt.cloudPreview) {
    rt.cloudPreview.reset();
    hide_cloud_preview(shell);
  }
  if (!primary) return;
  std::string key = placement_key(*primary, fontScale);
  if (rt.cloudKey == content && rt.cloudPlacementKey == key && rt.cloudShown) return;
  auto [w, h] = cloud_size_for_font_scale(fontScale);
  Rect rect = place_cloud_rect(primary->workArea, static_cast<CloudCorner>(rt.cloudCorner), w, h);
  // The frame change is posted, never awaited: the runtime lock is held here.
  (void)shell.post_main([&shell, rect] {
    if (!shell.has_window("cloud")) return;
    (void)shell.set_window_frame("cloud", rect);
    (void)shell.order_front("cloud");
  });
  bool changed = rt.cloudKey != content;
  rt.cloudShown = true;
  rt.cloudKey = content;
  rt.cloudPlacementKey = key;
  if (changed) rt.cloudHoldUntil = 0;
}

bool autostart_enabled(ShellPort& shell) {
  auto r = shell.launch_at_login_enabled();
  return r && *r;
}

}  // namespace

SnapshotOut emit_snapshot(Host& host) {
  ShellPort& shell = host.shell();
  // 1. Desktop queries before any lock.
  bool mainShown = is_main_window_shown(shell);
  auto displays = list_displays(shell);
  std::optional<DisplayInfo> primary;
  if (!displays.empty()) primary = primary_display(displays);
  (void)ensure_cloud_window(shell, "cloud", false);
  bool autostart = autostart_enabled(shell);

  // 2.
  auto rtLock = host.lock_runtime();
  HostRuntime& rt = host.rt();
  rt.snapshotCount += 1;
  // 3, 4.
  SnapshotOut out;
  std::optional<std::string> note;
  uint32_t fontScale = 100;
  {
    auto docLock = host.lock_store();
    StoreData& doc = *docLock;
    int64_t now = host.now();
    note = cloud_away_note(rt, doc, now, mainShown);
    bool latch = rt.prompt ? (!rt.cloudKey || *rt.cloudKey != rt.prompt->id)
                           : (note && (!rt.cloudKey || *rt.cloudKey != *note));
    if (latch) rt.cloudCorner = doc.settings.notify.cloudPosition;
    fontScale = doc.settings.access.fontScale;
    out.snapshot = build_snapshot(rt, doc, SnapshotEnv{now, mainShown, autostart});
  }
  Snapshot& snap = out.snapshot;
  // 5. Tray feedback.
  std::optional<std::string> feedback;
  bool expired = false;
  if (rt.trayFeedback) {
    if (snap.now < rt.trayFeedbackUntil) {
      feedback = rt.trayFeedback;
    } else {
      rt.trayFeedback.reset();
      expired = true;
    }
  }
  // 6. Cloud.
  refresh_cloud(host, rt, snap, primary, note, fontScale);
  // 7, 8. The preview may have been cleared by the cloud step; the tray
  // reads the written form, so it is written first.
  snap.cloud.preview.reset();
  if (rt.cloudPreview) {
    static constexpr std::string_view kActions[] = {"water", "gaze", "movement"};
    snap.cloud.preview = CloudPreviewView{rt.cloudPreview->id,
                                          std::string(kActions[static_cast<int>(rt.cloudPreview->action)]),
                                          rt.cloudPreview->position};
  }
  out.json = write_snapshot(snap);
  shell.refresh_tray(rt.trayCache, snap, out.json, feedback, expired);
  // 9.
  (void)shell.emit("tide://snapshot", out.json, std::nullopt);
  return out;
}

SnapshotOut host_snapshot(Host& host) {
  ShellPort& shell = host.shell();
  bool mainShown = is_main_window_shown(shell);
  bool autostart = autostart_enabled(shell);
  SnapshotOut out;
  auto rtLock = host.lock_runtime();
  auto docLock = host.lock_store();
  out.snapshot = build_snapshot(host.rt(), *docLock, SnapshotEnv{host.now(), mainShown, autostart});
  out.json = write_snapshot(out.snapshot);
  return out;
}

}  // namespace tide
