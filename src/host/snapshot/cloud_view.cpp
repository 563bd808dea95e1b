#include "host/snapshot/cloud_view.h"

namespace tide {

CloudView cloud_view(const HostRuntime& rt, const StoreData& doc, int64_t now, bool mainShown) {
  CloudView v;
  v.position = rt.cloudCorner;
  if (rt.cloudPreview) v.preview = cloud_preview_view(*rt.cloudPreview);
  v.active = cloud_active(rt, doc, now, mainShown);
  return v;
}

CloudPreviewView cloud_preview_view(const CloudPreview& p) {
  static constexpr std::string_view kActions[] = {"water", "gaze", "movement"};
  return CloudPreviewView{p.id, std::string(kActions[static_cast<int>(p.action)]), p.position};
}

bool cloud_active(const HostRuntime& rt, const StoreData& doc, int64_t now, bool mainShown) {
  auto hold = [&] { return rt.cloudShown && rt.cloudHoldUntil > now; };
  if (rt.restActive) return hold();
  if (rt.cloudGuideId && doc.guide && doc.guide->id == *rt.cloudGuideId &&
      (doc.guide->step == GuideStep::running || doc.guide->step == GuideStep::awaiting))
    return true;
  if (rt.receiptShowing) return hold();
  if (!rt.prompt && !cloud_away_note(rt, doc, now, mainShown)) return hold();
  const auto& st = doc.settings;
  const auto& r = doc.runtime;
  if (st.desktop.hideOnFullscreen && rt.fullscreen) return hold();
  if (!st.notify.inApp) return hold();
  if (r.paused || r.meeting || r.autoMeeting) return hold();
  if (r.muteUntil && *r.muteUntil > now) return hold();
  if (r.snoozeUntil && *r.snoozeUntil > now) return hold();
  return true;
}

std::optional<std::string> cloud_away_note(const HostRuntime& rt, const StoreData& doc, int64_t now, bool mainShown) {
  if (mainShown || rt.restActive || rt.receiptShowing) return std::nullopt;
  if (rt.prompt || rt.cloudGuideId) return std::nullopt;
  if (rt.cloudHoldUntil > now) return std::nullopt;
  if (!doc.away || !doc.away->asked || !doc.away->inferredEventId) return std::nullopt;
  if (rt.dismissedAwayEventId && *rt.dismissedAwayEventId == *doc.away->inferredEventId) return std::nullopt;
  return "away_" + *doc.away->inferredEventId;
}

}  // namespace tide
