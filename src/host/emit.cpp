#include "host/emit.h"

#include <algorithm>
#include <cstdio>
#include <thread>
#include <utility>

#include "host/displays.h"
#include "host/main_thread.h"
#include "host/snapshot/cloud_view.h"
#include "host/snapshot/tray_inputs.h"

namespace tide {

namespace {

std::string placement_key(const DisplayInfo& d, uint32_t fontScale) {
  const auto& w = d.workArea;
  return d.id + ":" + std::to_string(w.x) + "," + std::to_string(w.y) + "," + std::to_string(w.width) + "," +
         std::to_string(w.height) + ":" + std::to_string(fontScale);
}

// What the cloud step did to the windows.
struct CloudStep {
  std::optional<Rect> place;  // to be posted once the cloud has its snapshot
  bool hidCloud = false;
  bool hidPreview = false;
};

// Steps 4 to 10 of the cloud step; the runtime lock is held by the caller.
// Hiding is posted at once; a placement is returned, to be posted once the
// cloud has been sent the snapshot it is to show.
CloudStep refresh_cloud(Host& host, HostRuntime& rt, const Snapshot& snap, const std::optional<DisplayInfo>& primary,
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
      CloudStep hid;
      hid.hidCloud = true;
      return hid;
    }
    return {};
  }
  CloudStep step;
  if (rt.cloudPreview) {
    rt.cloudPreview.reset();
    hide_cloud_preview(shell);
    step.hidPreview = true;
  }
  if (!primary) return step;
  std::string key = placement_key(*primary, fontScale);
  if (rt.cloudKey == content && rt.cloudPlacementKey == key && rt.cloudShown) return step;
  auto [w, h] = cloud_size_for_font_scale(fontScale);
  Rect rect = place_cloud_rect(primary->workArea, static_cast<CloudCorner>(rt.cloudCorner), w, h);
  bool changed = rt.cloudKey != content;
  rt.cloudShown = true;
  rt.cloudKey = content;
  rt.cloudPlacementKey = key;
  if (changed) rt.cloudHoldUntil = 0;
  step.place = rect;
  return step;
}

// Sends the snapshot to each target window and answers its whole text when
// `replyWanted` or when a page is sent the whole of it (empty otherwise). A
// page that holds the snapshot last sent to it is sent "tide://snapshot-patch"
// with only the top-level blocks whose text changed since (a year of records
// is megabytes of text that the page would parse and compare every second,
// and the whole text is then not even put together); a page that may hold
// nothing (its first snapshot since it was shown, a new page load, a failed
// send) is sent the whole "tide://snapshot". A page that shows none of the
// record lists is sent them empty. Either way a page then holds this
// snapshot, and the harness prints one event line per window. The runtime
// lock is held by the caller.
std::string send_to_pages(Host& host, const Snapshot& snap, const std::vector<std::string>& targets, bool replyWanted) {
  ShellPort& shell = host.shell();
  SnapshotText& writer = host.snapshotText;
  auto& held = host.pagesHeld;
  writer.take(snap);
  // A command whose page holds a snapshot this writer knows is answered with
  // what changed since: the whole text is then not put together for it.
  bool replyLists = true;
  if (replyWanted) {
    auto wish = host.replyBases.find(std::this_thread::get_id());
    if (wish != host.replyBases.end()) {
      replyLists = wish->second.lists;
      if (auto revisions = wish->second.held ? writer.revisions_of(*wish->second.held) : std::nullopt) {
        wish->second.patch = writer.patch(*wish->second.held, *revisions, replyLists);
        replyWanted = false;
      }
    }
  }
  std::vector<uint64_t> pages;
  for (const auto& label : targets) {
    pages.push_back(shell.page_serial(label));
    auto it = held.find(label);
    if (pages.back() == 0 || it == held.end() || it->second.page != pages.back()) held.erase(label);
  }
  // The whole text, with the record lists and without, each written once when wanted.
  std::optional<std::string> texts[2];
  auto whole = [&](bool lists) -> const std::string& {
    auto& text = texts[lists ? 1 : 0];
    if (!text) {
      text = writer.text(lists);
      host.heapRelease.note(text->size());
    }
    return *text;
  };
  const std::vector<uint64_t> revisions = writer.revisions();
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const std::string& label = targets[i];
    const bool lists = host.page_carries_records(label);
    auto it = held.find(label);
    const ShellResult sent =
        it != held.end()
            ? shell.emit("tide://snapshot-patch", writer.patch(it->second.version, it->second.revisions, lists),
                         std::string_view(label))
            : shell.emit("tide://snapshot", whole(lists), std::string_view(label));
    if (!sent) {
      held.erase(label);
      continue;
    }
    held[label] = PageHeld{pages[i], snap.version, revisions};
  }
  // The text is moved out, not copied: a long history's is tens of megabytes.
  if (replyWanted) {
    (void)whole(replyLists);
    return std::move(*texts[replyLists ? 1 : 0]);
  }
  for (auto& text : texts)
    if (text) return std::move(*text);
  return {};
}

bool autostart_enabled(ShellPort& shell) {
  auto r = shell.launch_at_login_enabled();
  return r && *r;
}

}  // namespace

SnapshotOut emit_snapshot(Host& host, std::string_view showing, bool replyWanted) {
  ShellPort& shell = host.shell();
  // 1. Desktop queries before any lock. Only the windows shown (and the one
  // about to be) are sent the snapshot: a hidden page has nothing to paint.
  std::vector<std::string> targets = shell.shown_windows();
  auto add_target = [&targets](std::string_view label) {
    if (!label.empty() && std::find(targets.begin(), targets.end(), label) == targets.end())
      targets.emplace_back(label);
  };
  add_target(showing);
  bool mainShown = std::find(targets.begin(), targets.end(), "main") != targets.end();
  // The displays (a wait on the main thread) are only needed to place a cloud
  // that has something to show; a cloud that gains it in between is placed by
  // the next emission.
  bool cloudContent = false;
  bool receiptPlaced = false;
  {
    auto rtLock = host.lock_runtime();
    auto docLock = host.lock_store();
    const HostRuntime& rt = host.rt();
    cloudContent = rt.prompt || rt.cloudGuideId || cloud_away_note(rt, *docLock, host.now(), mainShown);
    receiptPlaced = rt.receiptShowing && rt.receiptFrame.has_value();
  }
  std::optional<DisplayInfo> primary;
  if (cloudContent || receiptPlaced) {
    auto displays = list_displays(shell);
    if (!displays.empty()) primary = primary_display(displays);
  }
  // With nothing shown and no reply wanted, only what the tray and the cloud
  // read is built; the cloud window itself is built when it is first shown.
  bool full = replyWanted || !targets.empty();
  bool autostart = full && autostart_enabled(shell);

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
    bool latch =
        rt.prompt ? (!rt.cloudKey || *rt.cloudKey != rt.prompt->id) : (note && (!rt.cloudKey || *rt.cloudKey != *note));
    if (latch) rt.cloudCorner = doc.settings.notify.cloudPosition;
    fontScale = doc.settings.access.fontScale;
    out.snapshot = build_snapshot(rt, doc,
                                  SnapshotEnv{now, mainShown, autostart, full, &host.ledgerTally, &host.snapshotText,
                                              &host.careHistory, &host.cityNameMemo});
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
  const CloudStep cloud = refresh_cloud(host, rt, snap, primary, note, fontScale);
  // A receipt on screen follows the displays as the cloud does: put again at the frame
  // the work area now gives (its buttons stay on a screen that shrank).
  std::optional<Rect> receiptMove;
  if (primary && rt.receiptShowing && rt.receiptFrame) {
    const Rect frame = receipt_frame(primary->workArea, fontScale);
    if (frame != *rt.receiptFrame) {
      rt.receiptFrame = frame;
      receiptMove = frame;
    }
  }
  if (cloud.place) add_target("cloud");
  std::erase_if(targets, [&cloud](const std::string& label) {
    return (cloud.hidCloud && label == "cloud") || (cloud.hidPreview && label == "cloud-preview");
  });
  if (!full && !targets.empty()) {
    // The cloud is about to show: it gets the whole snapshot. The cloud step
    // changed nothing that the build reads but the hold, which only keeps
    // the cloud active.
    full = true;
    autostart = autostart_enabled(shell);
    auto docLock = host.lock_store();
    snap = build_snapshot(rt, *docLock,
                          SnapshotEnv{snap.now, mainShown, autostart, true, &host.ledgerTally, &host.snapshotText,
                                      &host.careHistory, &host.cityNameMemo});
  }
  // 7, 8. The preview may have been cleared by the cloud step.
  snap.cloud.preview.reset();
  if (rt.cloudPreview) {
    static constexpr std::string_view kActions[] = {"water", "gaze", "movement"};
    snap.cloud.preview =
        CloudPreviewView{rt.cloudPreview->id, std::string(kActions[static_cast<int>(rt.cloudPreview->action)]),
                         rt.cloudPreview->position};
  }
  // The tray reads its few fields from the snapshot itself.
  shell.refresh_tray(rt.trayCache, tray_inputs_for(snap, std::move(feedback)), expired);
  // 9. Then the cloud is placed and raised (built on its first showing): the
  // frame change is posted, never awaited (the runtime lock is held here).
  // A page not sent this snapshot (hidden) is sent the whole one when shown again.
  std::erase_if(host.pagesHeld, [&targets](const auto& entry) {
    return std::find(targets.begin(), targets.end(), entry.first) == targets.end();
  });
  if (full) out.json = send_to_pages(host, snap, targets, replyWanted);
  if (cloud.place) {
    (void)shell.post_main([&shell, rect = *cloud.place] {
      if (!ensure_cloud_window(shell, "cloud", false)) {
        std::fprintf(stderr, "[tide] 云团窗构建失败，降级为系统通知\n");
        return;
      }
      (void)shell.set_window_frame("cloud", rect);
      (void)shell.order_front("cloud");
    });
  }
  if (receiptMove) {
    (void)shell.post_main([&shell, fontScale, frame = *receiptMove] {
      if (auto placed = shell.place_receipt_window(fontScale, frame); !placed)
        std::fprintf(stderr, "[tide] receipt window not placed: %s\n", placed.error().c_str());
    });
  }
  return out;
}

ShellResult show_receipt_strip(Host& host) {
  auto placed = place_receipt_strip(host.shell(), read_font_scale(host));
  if (!placed) return std::unexpected(placed.error());
  auto lock = host.lock_runtime();
  if (host.rt().receiptShowing) host.rt().receiptFrame = *placed;
  return {};
}

SnapshotOut host_snapshot(Host& host) {
  ShellPort& shell = host.shell();
  bool mainShown = is_main_window_shown(shell);
  bool autostart = autostart_enabled(shell);
  SnapshotOut out;
  auto rtLock = host.lock_runtime();
  auto docLock = host.lock_store();
  out.snapshot = build_snapshot(host.rt(), *docLock,
                                SnapshotEnv{host.now(), mainShown, autostart, true, &host.ledgerTally,
                                            &host.snapshotText, &host.careHistory, &host.cityNameMemo});
  // A command from a page that shows no record list is answered without them.
  auto wish = host.replyBases.find(std::this_thread::get_id());
  const bool asked = wish != host.replyBases.end();
  host.snapshotText.take(out.snapshot);
  out.json = host.snapshotText.text(!asked || wish->second.lists);
  // The page that asked holds this snapshot once it has the answer (the
  // events sent after it travel behind it): a page that starts would
  // otherwise be sent the whole again by the next emission.
  if (asked && !wish->second.page.empty()) {
    if (const uint64_t serial = shell.page_serial(wish->second.page); serial != 0)
      host.pagesHeld[wish->second.page] = PageHeld{serial, out.snapshot.version, host.snapshotText.revisions()};
  }
  host.heapRelease.note(out.json.size());
  return out;
}

ReplyBaseScope::ReplyBaseScope(Host& host, std::optional<uint64_t> held, bool lists, std::string page)
    : host_(host) {
  auto lock = host_.lock_runtime();
  host_.replyBases[std::this_thread::get_id()] = ReplyBase{held, lists, std::move(page), std::nullopt};
}

ReplyBaseScope::~ReplyBaseScope() {
  auto lock = host_.lock_runtime();
  host_.replyBases.erase(std::this_thread::get_id());
}

std::optional<std::string> ReplyBaseScope::take_patch() {
  auto lock = host_.lock_runtime();
  auto it = host_.replyBases.find(std::this_thread::get_id());
  if (it == host_.replyBases.end()) return std::nullopt;
  return std::exchange(it->second.patch, std::nullopt);
}

std::optional<std::string> snapshot_reply_since(Host& host, uint64_t held, bool lists) {
  auto rtLock = host.lock_runtime();
  auto revisions = host.snapshotText.revisions_of(held);
  if (!revisions) return std::nullopt;
  return host.snapshotText.patch(held, *revisions, lists);
}

ShellResult show_main_window(Host& host) {
  ShellPort& shell = host.shell();
  const bool exists = run_on_main(
      shell, [&shell] { return shell.has_window("main"); }, std::chrono::milliseconds(400), false);
  // A page that exists holds what it last painted: bring it up to date first.
  // A new page asks for the snapshot itself once it has loaded.
  if (exists && !is_main_window_shown(shell)) (void)emit_snapshot(host, "main");
  return shell.ensure_main_window();
}

ShellResult navigate_main(Host& host, const std::string& page, const std::optional<std::string>& param) {
  nlohmann::json payload = {{"page", page}, {"param", param ? nlohmann::json(*param) : nlohmann::json(nullptr)}};
  return host.shell().emit("tide://navigate", payload.dump(), std::string_view("main"));
}

std::expected<void, std::string> open_main(Host& host, std::optional<std::string> page,
                                           std::optional<std::string> param) {
  ShellPort& shell = host.shell();
  bool existed = run_on_main(
      shell, [&shell] { return shell.has_window("main"); }, std::chrono::milliseconds(400), false);
  if (auto shown = show_main_window(host); !shown) return std::unexpected(shown.error());
  if (!page) return {};
  if (param && param->empty()) param.reset();
  if (existed) {
    (void)navigate_main(host, *page, param);
  } else {
    auto lock = host.lock_runtime();
    host.rt().pendingRoute = PendingRoute{*page, param};
  }
  return {};
}

OpResult emit_after(Host& host, const std::expected<void, std::string>& changed) {
  if (!changed) return std::unexpected(changed.error());
  return emit_snapshot(host);
}

}  // namespace tide
