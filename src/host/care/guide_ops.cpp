#include "host/care/guide_ops.h"

#include <algorithm>

#include "core/saturating.h"
#include "host/care/care_ops.h"
#include "host/displays.h"

namespace tide {

namespace {

bool in_progress(const std::optional<GuideSession>& g) {
  return g && (g->step == GuideStep::running || g->step == GuideStep::awaiting);
}

}  // namespace

std::pair<std::optional<GuideSession>, bool> guide_step_at(std::optional<GuideSession> guide, int64_t now) {
  if (!guide) return {std::nullopt, false};
  bool changed = false;
  if (guide->step == GuideStep::running && now >= guide->endsAt) {
    guide->step = GuideStep::awaiting;
    changed = true;
  }
  if (guide->step == GuideStep::awaiting && now >= sat_add(guide->endsAt, kGuideAwaitMs)) return {std::nullopt, true};
  return {std::move(guide), changed};
}

GuideSession new_guide_session(const StoreData& doc, CareType type, std::optional<std::string> suggestion,
                               int64_t now) {
  const int64_t createdMod = ((doc.createdAt % 1000) + 1000) % 1000;
  const int64_t n = static_cast<int64_t>(doc.events.size()) + createdMod;
  const int64_t duration = static_cast<int64_t>(std::max<uint32_t>(doc.settings.guideSeconds, 5)) * 1000;
  GuideSession g;
  g.id = "guide_" + std::to_string(now) + "_" + std::to_string(n);
  g.type = type;
  g.step = GuideStep::running;
  g.startedAt = now;
  g.durationMs = duration;
  g.endsAt = now + duration;
  g.suggestion = std::move(suggestion);
  return g;
}

OpResult start_guide_apply(Host& host, CareType type, std::optional<std::string> suggestion, bool showInCloud) {
  const int64_t now = host.now();
  const bool mainShown = is_main_window_shown(host.shell());
  {
    auto doc = host.lock_store();
    if (in_progress(guide_step_at(doc->guide, now).first))
      return std::unexpected(std::string("已有进行中的引导，先结束或等它完成"));
  }
  GuideSession guide;
  auto saved = mutate(host.store(), [&](StoreData& d) {
    guide = new_guide_session(d, type, suggestion, now);
    d.guide = guide;
  });
  if (!saved) return std::unexpected(saved.error());
  {
    auto rt = host.lock_runtime();
    auto doc = host.lock_store();
    auto& r = host.rt();
    const bool toCloud = showInCloud || r.cloudShown || r.prompt.has_value() || !mainShown;
    if (r.prompt) {
      const CarePrompt prompt = std::move(*r.prompt);
      r.prompt.reset();
      doc->runtime.lastProactiveAt = now;
      doc->rhythm.lastNotifyAt = now;
      auto& pending = doc->runtime.pendingTypes;
      for (auto t : prompt.types)
        if (t != type && std::find(pending.begin(), pending.end(), t) == pending.end()) pending.push_back(t);
    }
    if (toCloud) {
      r.cloudGuideId = guide.id;
      if (!r.cloudShown)
        r.cloudCorner = doc->settings.notify.cloudPosition;
      else
        r.cloudKey = guide.id;
    }
  }
  return emit_snapshot(host);
}

OpResult complete_guide(Host& host) {
  GuideSession g;
  {
    auto doc = host.lock_store();
    if (!in_progress(doc->guide)) return std::unexpected(std::string("当前没有进行中的引导"));
    g = *doc->guide;
  }
  {
    auto rt = host.lock_runtime();
    host.rt().cloudGuideId.reset();
  }
  CareConfirmRequest req;
  req.startTime = g.startedAt;
  req.endTime = sat_add(g.startedAt, g.durationMs);
  req.durationMs = g.durationMs;
  req.operationId = "guide-complete-" + g.id;
  req.confirmation = "guide";
  req.sessionId = g.id;
  auto result = confirm_care_apply(host, {g.type}, std::move(req));
  if (result) {
    nlohmann::json props = nlohmann::json::object();
    props["care_type"] = enum_name(g.type);
    props["duration_sec"] = std::max<int64_t>(0, g.durationMs / 1000);
    track(host, "guide_complete", "care", props, host.now());
  }
  return result;
}

OpResult cancel_guide(Host& host) {
  const int64_t now = host.now();
  auto saved = mutate(host.store(), [&](StoreData& d) {
    d.guide.reset();
    d.runtime.lastProactiveAt = now;
    d.rhythm.lastNotifyAt = now;
  });
  if (!saved) return std::unexpected(saved.error());
  {
    auto rt = host.lock_runtime();
    host.rt().cloudGuideId.reset();
    raise_time(host.rt().promptGraceUntil, now, 300'000);
  }
  return emit_snapshot(host);
}

}  // namespace tide
