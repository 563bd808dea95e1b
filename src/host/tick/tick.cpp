#include "host/tick/tick.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "core/care.h"
#include "core/reminders.h"
#include "core/saturating.h"
#include "core/schedule.h"
#include "host/ai/ai_ops.h"
#include "host/tick/context_step.h"
#include "host/displays.h"
#include "host/emit.h"
#include "host/care/guide_ops.h"
#include "host/host.h"
#include "host/tick/presence.h"
#include "host/tick/tick_prompts.h"
#include "host/tick/tick_upkeep.h"
#include "updater/updater.h"

namespace tide {

namespace {

constexpr int64_t kMaxTickStepMs = 60'000;
constexpr int64_t kAwayForgetMs = 180'000;     // back this soon: the absence leaves no record
constexpr int64_t kAskAwayMinMs = 600'000;     // absences worth asking about ...
constexpr int64_t kAskAwayMaxMs = 10'800'000;  // ... and too long ago to ask

// What the desktop said before the tick took its locks: every probe may wait
// on the X server, D-Bus or the sound server, so none runs under a host lock.
struct TickReadings {
  std::optional<PresenceReading> presence;  // detection on
  std::optional<ContextReadings> context;   // sample ticks with both privacy switches on
  bool scanTick = false;                    // the window scans of every fourth tick
  std::vector<DisplayInfo> displays;
  bool fullscreenWindow = false;
  std::optional<bool> meetingWindow;
};

// What the tick does once its locks are released.
struct TickAfter {
  std::vector<std::pair<std::string, std::string>> notifications;
  bool showReceipt = false;
  bool refreshScreens = false;
  bool changed = false;  // to be saved on the usual cadence
  bool meters = false;   // only what the meters' file holds changed: its own small save
  ActivityState state = ActivityState::unknown;
};

std::string tick_id(std::string_view prefix, int64_t now, uint64_t n) {
  return std::string(prefix) + "_" + std::to_string(now) + "_" + std::to_string(n);
}

TickReadings read_probes(Host& host, uint64_t tickCount) {
  TickReadings r;
  bool detection = false, contextOn = false, meetingMute = false;
  {
    auto doc = host.lock_store();
    detection = doc->settings.privacy.detectionEnabled;
    contextOn = detection && doc->settings.privacy.contextSignalsEnabled;
    meetingMute = doc->settings.notify.meetingMute;
  }
  r.scanTick = (tickCount + 1) % 4 == 0;
  // The scans read the frames only; the work areas cost round trips to the
  // display server on every listing.
  if (r.scanTick) r.displays = list_display_frames(host.shell());
  Probes* probes = host.probes();
  if (!probes) {
    if (detection) r.presence = PresenceReading{};
    return r;
  }
  if (detection) {
    PresenceReading p;
    if (auto idle = probes->read_idle_ms()) p.idleMs = *idle;
    p.locked = probes->is_screen_locked();
    r.presence = p;
  }
  if (r.scanTick) {
    if (contextOn) r.context = read_context_probes(*probes);
    const Rect frame = primary_display(r.displays).frame;
    r.fullscreenWindow = probes->fullscreen_window_present({frame.x, frame.y, frame.width, frame.height});
    if (meetingMute) r.meetingWindow = probes->meeting_window_scan();
  }
  return r;
}

// Meeting expiry: a timed meeting ends, with a short grace before prompts.
bool expire_meeting(HostRuntime& rt, StoreData& doc, int64_t now) {
  RuntimeState& r = doc.runtime;
  if (!r.meetingUntil) return false;
  if (r.meeting && now < *r.meetingUntil) return false;
  r.meeting = false;
  r.meetingUntil.reset();
  raise_time(rt.promptGraceUntil, now, kGraceRaiseMs);
  return true;
}

// A running guide whose time is up awaits confirmation; an old one goes.
bool step_guide(HostRuntime& rt, StoreData& doc, int64_t now, bool mainShown) {
  if (!doc.guide) return false;
  auto [g, changed] = guide_step_at(doc.guide, now);
  if (!changed) return false;
  if (g && g->step == GuideStep::awaiting && !mainShown && !rt.cloudGuideId) {
    rt.cloudGuideId = g->id;
    rt.cloudCorner = doc.settings.notify.cloudPosition;
  }
  doc.guide = std::move(g);
  // The cloud must not keep waiting for a guide that is gone.
  if (rt.cloudGuideId && (!doc.guide || doc.guide->id != *rt.cloudGuideId)) rt.cloudGuideId.reset();
  return true;
}

struct PresenceOutcome {
  bool changed = false;
  bool gapHandled = false;
};

// Presence from the readings, with a sleep gap handed to the day rules.
PresenceOutcome step_presence(HostRuntime& rt, StoreData& doc, int64_t now,
                              const std::optional<PresenceReading>& reading) {
  PresenceTracker& p = rt.presence;
  const ActivityState stored = doc.runtime.activity;
  if (!doc.settings.privacy.detectionEnabled) {
    presence_detection_off(p, now);
    doc.runtime.activity = ActivityState::unknown;
    return {stored != ActivityState::unknown, false};
  }
  // Detection switched on after the probes were read: unknown for this second.
  const ActivityState state = presence_probe(p, now, reading.value_or(PresenceReading{}));
  PresenceOutcome out;
  if (p.gap) {
    const PresenceGap gap = *p.gap;
    p.gap.reset();
    const RolloverResult r = handle_gap_and_rollover(doc, now, gap.from, ActivityState::sleeping);
    rt.prompt.reset();
    raise_time(rt.promptGraceUntil, now, 120'000);
    raise_time(rt.proactiveNotBefore, now, 10'000);
    out.gapHandled = true;
    if (r.dayChanged) rt.dailyCheckArmed = true;
  }
  if (state == ActivityState::active && stored != ActivityState::active) rt.dailyCheckArmed = true;
  doc.runtime.activity = state;
  out.changed = out.gapHandled || state != stored;
  return out;
}

// A new segment when the state changed (or the user is back after a gap);
// the timeline keeps its newest 600.
bool step_segment(HostRuntime& rt, StoreData& doc, int64_t now, ActivityState before, bool gapHandled) {
  const ActivityState state = doc.runtime.activity;
  if (state == before && !(gapHandled && state == ActivityState::active)) return false;
  auto& segs = doc.segments;
  if (!segs.empty() && !segs.back().end) segs.back().end = now;
  const bool full = segs.size() >= kMaxSegments;
  segs.push_back({tick_id("seg", now, ++rt.idCounter), now, std::nullopt, state});
  if (full) segs.erase(segs.begin(), segs.begin() + static_cast<std::ptrdiff_t>(segs.size() - kMaxSegments));
  return true;
}
// What an away step changed: the session alone (the meters' file holds it),
// or an ended absence that became a care record.
enum class AwayChange : std::uint8_t { none, session, record };

AwayChange step_away(HostRuntime& rt, StoreData& doc, int64_t now) {
  const ActivityState state = doc.runtime.activity;
  if (is_gone(state) && !doc.away) {
    // Every absence starts its own session: reviving an older unanswered
    // record would reuse its id and start and write overlapping records.
    AwaySession s;
    s.id = tick_id("away", now, ++rt.idCounter);
    s.start = now;
    doc.away = std::move(s);
    return AwayChange::session;
  }
  if (state != ActivityState::active || !doc.away || doc.away->end || doc.away->manual) return AwayChange::none;
  AwaySession& s = *doc.away;
  if (sat_sub(now, s.start) < kAwayForgetMs) {
    doc.away.reset();
    return AwayChange::session;
  }
  CareEvent e;
  e.id = tick_id("evt", now, ++rt.idCounter);
  e.source = s.kind ? EventSource::user : EventSource::systemInferred;
  e.startTime = s.start;
  e.endTime = now;
  e.durationMs = sat_sub(now, s.start);
  e.activityKind = s.kind.value_or("away");
  e.sessionId = s.id;
  e.createdAt = now;
  const uint8_t cutoff = std::min<uint8_t>(doc.settings.work.dayCutoffHour, 6);
  const int64_t gap = sat_sub(now, s.start);
  const bool asked =
      gap >= kAskAwayMinMs && gap <= kAskAwayMaxMs && logical_day_key(s.start, cutoff) == logical_day_key(now, cutoff);
  if (asked) {
    doc.runtime.pendingTypes.clear();
    raise_time(rt.promptGraceUntil, now, 600'000);
    raise_time(rt.proactiveNotBefore, now, 300'000);
  }
  s.end = now;
  s.inferredEventId = e.id;
  s.asked = asked;
  s.manual = false;
  doc.events.push_back(std::move(e));
  return AwayChange::record;
}

bool drain_meters(StoreData& doc, int64_t now, int64_t w, bool counting) {
  if (!counting || w <= 0) return false;
  for (CareType t : kCareTypes) {
    auto it = doc.care.items.find(t);
    if (it != doc.care.items.end() && it->second.enabled) sat_accumulate(it->second.elapsedMs, w);
  }
  doc.runtime.lastCountedAt = now;
  return true;
}

// Full-screen test, meeting detection and the display signature.
void window_scans(HostRuntime& rt, StoreData& doc, int64_t now, const TickReadings& in, TickAfter& after) {
  rt.fullscreen = in.fullscreenWindow;
  RuntimeState& r = doc.runtime;
  const std::optional<bool> detected = doc.settings.notify.meetingMute ? in.meetingWindow : std::nullopt;
  if (detected) {
    if (*detected != r.autoMeeting) {
      r.autoMeeting = *detected;
      if (*detected)
        rt.prompt.reset();
      else
        raise_time(rt.promptGraceUntil, now, kGraceRaiseMs);
    }
  } else if (r.autoMeeting) {
    r.autoMeeting = false;
    raise_time(rt.promptGraceUntil, now, kGraceRaiseMs);
  }
  std::string signature;
  for (const auto& d : in.displays) {
    if (!signature.empty()) signature += "|";
    signature += d.id + ":" + std::to_string(d.frame.x) + "," + std::to_string(d.frame.y) + "," +
                 std::to_string(d.frame.width) + "," + std::to_string(d.frame.height);
  }
  if (signature != rt.displaySignature) {
    rt.displaySignature = std::move(signature);
    after.refreshScreens = true;
  }
}

// The meters alone are written to their own small file; when that cannot
// stand on the data file as it is (other changes wait for their save, or no
// file is known) or fails, the whole document is saved with them instead.
void save_meters_or_document(Store& store) {
  auto saved = store.save_meters();
  if (!saved) std::fprintf(stderr, "[tide] meters save failed: %s\n", saved.error().c_str());
  if (!saved || !*saved) store.mark_dirty();
}

void telemetry_heartbeat(Host& host, int64_t now, ActivityState state) {
  Telemetry& t = host.telemetry();
  if (!t.enabled()) return;
  const std::string today = local_date_key(now);
  if (!today.empty() && state != ActivityState::away && state != ActivityState::sleeping &&
      t.claim_heartbeat(today, now)) {
    (void)t.track_event("app_heartbeat", "lifecycle", nlohmann::json{{"day", today}}, now);
    t.flush();
  }
  if (t.queued() > 0 && t.claim_wakeup(now)) t.flush();
}

}  // namespace

namespace {

// The periodic update check: due by the updater's schedule, run in the
// background, the page told when the answer changed.
void update_duty(Host& host) {
  UpdaterState* updater = host.updater();
  if (!updater || !update_cycle_due(*updater)) return;
  host.spawn([&host, state = host.updater_ptr()] {
    update_cycle(
        *state,
        [&host](const UpdateCheckResult& r) {
          (void)host.shell().emit("tide://update-state", write_update_check_result(r).dump(), std::nullopt);
        },
        &host.outside_stop());
  });
}

}  // namespace

void host_tick(Host& host) {
  // A deliberate change waiting for its save may yet be put back whole: the
  // tick's changes come after it, not under it.
  host.store().wait_held_changes();
  const int64_t now = host.now();
  ShellPort& shell = host.shell();
  const bool mainShown = is_main_window_shown(shell);
  uint64_t count = 0;
  {
    auto lock = host.lock_runtime();
    count = host.rt().tickCount;
  }
  const TickReadings in = read_probes(host, count);

  TickAfter after;
  std::optional<BackgroundAiJob> aiJob;
  {
    auto lock = host.lock_runtime();
    auto doc = host.lock_store();
    HostRuntime& rt = host.rt();
    StoreData& d = *doc;

    const int64_t prev = rt.lastTickAt;
    rt.lastTickAt = now;
    rt.tickCount += 1;
    const int64_t w = prev == 0 ? 0 : std::clamp<int64_t>(sat_sub(now, prev), 0, kMaxTickStepMs);
    // `changed` goes with the next whole save; `kept` changed only what the
    // meters' file holds (the runtime record, the timeline, the away
    // session, the pet's day): the user coming and going and the pet's idle
    // life do not rewrite the history.
    bool kept = expire_meeting(rt, d, now);
    bool changed = step_guide(rt, d, now, mainShown);
    const bool guideActive = d.guide && (d.guide->step == GuideStep::running || d.guide->step == GuideStep::awaiting);

    const ActivityState before = d.runtime.activity;
    const PresenceOutcome presence = step_presence(rt, d, now, in.presence);
    if (presence.gapHandled)
      changed = true;  // the day's rules ran over the whole document
    else
      kept |= presence.changed;
    kept |= step_segment(rt, d, now, before, presence.gapHandled);
    switch (step_away(rt, d, now)) {
      case AwayChange::none: break;
      case AwayChange::session: kept = true; break;
      case AwayChange::record: changed = true; break;
    }
    const ActivityState state = d.runtime.activity;
    after.state = state;

    const bool counting = (!d.away || d.away->end) && care_counting(d.runtime, d.settings, now);
    const CareItems itemsBefore = d.care.items;
    // The drain and the slot counters change the document every second while
    // the user works; alone they are saved on a slower cadence.
    bool counters = drain_meters(d, now, w, counting);

    CollectingNotifier notifier;
    PromptTickState st;
    st.now = now;
    st.counting = counting;
    st.guideActive = guideActive;
    st.mainShown = mainShown;
    host.careHistory.update(d.events);  // under the runtime lock, as the snapshot keeps it
    st.history = &host.careHistory;
    changed |= tick_prompt_gate(rt, d, st, notifier);

    const bool contextOn = d.settings.privacy.detectionEnabled && d.settings.privacy.contextSignalsEnabled;
    if (contextOn) {
      const bool sampleTick = rt.tickCount % 4 == 0;
      counters |= context_step(rt, d, {now, w, state, sampleTick && in.context ? &*in.context : nullptr});
    } else {
      rt.moment.momentWaitSince.reset();
    }
    changed |= tick_care_prompt(rt, d, st, itemsBefore, contextOn, notifier);
    changed |= tick_rhythm_notices(rt, d, st, notifier);
    tick_expire_prompt(rt, d, st);
    kept |= tick_expression(rt, d, st);

    kept |= tick_pet_day(d, now);
    changed |= tick_unlock_journeys(d, now, &host.ledgerTally);
    changed |= tick_archive_goals(d, now);
    const std::optional<std::string> settled = tick_settle_due_trip(d, now);
    changed |= settled.has_value();
    ReceiptTickInputs ri;
    ri.now = now;
    ri.state = state;
    ri.guideActive = guideActive;
    ri.mainShown = mainShown;
    ri.settledTripId = settled;
    const ReceiptTickOutcome receipts = tick_automatic_receipts(rt, d, ri);
    changed |= receipts.changed;
    after.showReceipt = receipts.showNow;

    if (rt.tickCount % 4 == 0 && in.scanTick) window_scans(rt, d, now, in, after);
    aiJob = prepare_memory_refresh(rt, d, now, state, host.memoryRefreshBusy.load());

    if (counters) rt.countersPending = true;
    if (rt.countersSavedAt == 0) rt.countersSavedAt = now;
    // Counters are written every five minutes, and at once (with the next
    // save) when the user stops being active: locked, asleep, away.
    const bool counterDue =
        rt.countersPending && (now - rt.countersSavedAt >= kCounterSaveMs || now < rt.countersSavedAt ||
                               (before == ActivityState::active && state != ActivityState::active));
    if (counterDue || changed || kept) {  // either way the next save takes the counters along
      rt.countersPending = false;
      rt.countersSavedAt = now;
    }
    after.changed = changed;
    after.meters = (counterDue || kept) && !changed;
    after.notifications = std::move(notifier.shown);
    count = rt.tickCount;
  }

  if (after.changed) host.store().mark_dirty();
  if (after.meters) save_meters_or_document(host.store());
  for (const auto& [title, body] : after.notifications) (void)shell.show_notification(title, body);
  telemetry_heartbeat(host, now, after.state);
  update_duty(host);
  if (aiJob) start_memory_refresh(host, std::move(*aiJob), now);
  if (after.refreshScreens) shell.refresh_screens();
  // The batch goes to the writer (which tries a failed save again itself).
  if (after.showReceipt || count % 5 == 0) host.store().request_save();
  // A receipt put on screen is sent to its window before the window shows.
  (void)emit_snapshot(host, after.showReceipt ? "receipt" : "", false);
  if (after.showReceipt) (void)show_receipt_strip(host);
}

void mark_pending_counters(Host& host) {
  bool pending = false;
  {
    auto lock = host.lock_runtime();
    pending = std::exchange(host.rt().countersPending, false);
    if (pending) host.rt().countersSavedAt = host.now();
  }
  if (pending) save_meters_or_document(host.store());
}

void monitor_step(Host& host) {
  host_tick(host);
  (void)host.heapRelease.release_if_due(host.store().bytes_saved());
}

MonitorThread::MonitorThread(std::shared_ptr<Host> host) : host_(std::move(host)) {
  thread_ = std::thread([this] { run(); });
}

MonitorThread::~MonitorThread() { stop(); }

void MonitorThread::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void MonitorThread::run() {
  // Sleep one second on the monotonic clock, then tick, until stopped.
  std::unique_lock lock(mutex_);
  for (;;) {
    if (wake_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_; })) return;
    lock.unlock();
    monitor_step(*host_);
    lock.lock();
  }
}

}  // namespace tide
