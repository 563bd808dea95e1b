/*
 * Decides in each tick whether the pet speaks up and which face it wears. The steps share one
 * pending prompt in the runtime, the flags in st, and the times in the document that say when the
 * pet last spoke. The gate fills the flags that later steps read, the care step turns low meters
 * into a prompt, and the notices step derives the care mode, which expiry and expression then use,
 * so the calls depend on their order. Once a step has filled rt.prompt, the later ones do not
 * replace it.
 */
#include "host/tick/tick_prompts.h"

#include <algorithm>
#include <array>

#include "core/list_ops.h"
#include "core/receipts.h"
#include "core/reminders.h"
#include "core/saturating.h"
#include "core/schedule.h"
#include "host/snapshot/cloud_view.h"

namespace tide {

namespace {

// In percent. A meter at or below this counts as low, both for the catch-up and for the
// break-moment candidates.
constexpr int64_t kLowMeter = 20;
// Bounds for the remembered notice keys and high-usage days, which live in the saved document and
// would otherwise keep growing.
constexpr std::size_t kMaxFired = 256;
constexpr std::size_t kMaxHighDays = 60;

// An unset time counts as over, and so does the end instant itself: a mute until 1000 no longer
// holds at 1000.
bool before(std::optional<int64_t> until, int64_t now) { return until && now < *until; }

// A type missing from the map counts as switched off. Callers rely on this before they use at() or
// operator[], so no entry is created by accident.
bool item_enabled(const CareItems& items, CareType t) {
  auto it = items.find(t);
  return it != items.end() && it->second.enabled;
}

// The notification has to go out before the move, which empties prompt. lastNotifyAt is one of the
// two times from which the rhythm notices measure their distance.
void deliver_prompt(HostRuntime& rt, StoreData& doc, CarePrompt prompt, const PromptTickState& st, Notifier& notifier) {
  notify_due_prompt(st.systemWanted, notifier, prompt);
  rt.prompt = std::move(prompt);
  doc.rhythm.lastNotifyAt = st.now;
}

struct StreakLevel {
  int64_t runMs;
  const char* message;
  CareType recommended;
};
// Keep the rows in rising order of runMs: the level is the number of the last row reached, and the
// message is read at level - 1. A run of 55 minutes (3,300,000 ms) passes the first two rows and
// gives level 2.
constexpr std::array<StreakLevel, 4> kStreakLevels{{
    {1'800'000, "已经连续专注 30 分钟，起来接杯水或看看远处。", CareType::water},
    {3'000'000, "连续坐了 50 分钟，让眼睛离开屏幕一小会儿。", CareType::eyes},
    {4'500'000, "75 分钟没有离开座位了，起身走两步吧。", CareType::movement},
    {6'000'000, "超过 100 分钟连续活动，建议离开屏幕休息一下。", CareType::movement},
}};

std::string_view evening_notice(Profile p) {
  switch (p) {
    case Profile::student:
      return "已经不早啦，今晚学习就到这里吧。给大脑留点消化时间，明天继续。";
    case Profile::nightOwl:
      return "夜深了，今天就先画个句号吧。合上屏幕歇一会儿，剩下的留给明天。";
    case Profile::minimal:
      return "已到晚间提醒时间，今天用机辛苦了，记得适时休息。";
    case Profile::office:
      break;
  }
  return "已经很晚了，今天就到这里吧。把屏幕调暗，留给明天。";
}

// Office and night owl share the closing line; a profile without a text of its own belongs in that
// group.
std::string_view three_day_notice(Profile p) {
  switch (p) {
    case Profile::student:
      return "这三天连续在电脑前学习了很久。今晚早点合上书歇歇也没关系，明早效率更高。";
    case Profile::minimal:
      return "连续三天电脑使用超过 8 小时，今晚建议早点休息。";
    case Profile::office:
    case Profile::nightOwl:
      break;
  }
  return "这三天的电脑使用都比较久。今晚早点收工也没关系，明早再看也来得及。";
}

constexpr std::string_view kHighUsageNotice = "今天在电脑前已经超过 8 小时。剩下的时间，可以给自己留一点空白。";

bool meter_word(std::string_view w) { return w == "water" || w == "eyes" || w == "movement"; }

// The enum value is the index, so the name table must stay in the order of the enum.
std::string word_of_type(CareType t) { return std::string(EnumInfo<CareType>::names[static_cast<std::size_t>(t)]); }

// Picks the word from the enabled meters, lowest first, and favours the current word near a limit
// so that small changes do not swing it back and forth. With nothing enabled the answer is calm.
std::string meter_expression(const CareItems& items, const std::string& current) {
  std::vector<CareType> enabled;
  for (CareType t : kCareTypes)
    if (item_enabled(items, t)) enabled.push_back(t);
  if (enabled.empty()) return "calm";
  auto meter = [&](CareType t) { return care_meter_percent(items, t); };
  auto since = [&](CareType t) {
    const auto& item = items.at(t);
    return item.lastConfirmedAt.value_or(item.startedAt);
  };
  // Equal meters are ordered by the older confirmation, or by the start time for an item never
  // confirmed. The stable sort leaves a full tie in the order of kCareTypes.
  std::stable_sort(enabled.begin(), enabled.end(), [&](CareType a, CareType b) {
    if (meter(a) != meter(b)) return meter(a) < meter(b);
    return since(a) < since(b);
  });
  CareType chosen = enabled.front();
  // The type now shown keeps its place until another is at least 2 points lower. With water shown
  // at 30, eyes at 29 changes nothing, while eyes at 28 takes over.
  if (auto cur = parse_care_type(current); cur && item_enabled(items, *cur) && meter(chosen) > meter(*cur) - 2)
    chosen = *cur;
  // Two meters at 20 or below bring up need; it then stays until fewer than two are at 22 or
  // below.
  const double limit = current == "need" ? 22 : 20;
  const auto low = std::ranges::count_if(enabled, [&](CareType t) { return meter(t) <= limit; });
  if (low >= 2) return "need";
  // The same margin for a single type: a calm face changes at 40, but one that already shows a
  // meter word returns to calm only above 42.
  const double enter = meter_word(current) || current == "need" ? 42 : 40;
  return meter(chosen) <= enter ? word_of_type(chosen) : "calm";
}

}  // namespace

// Expects now, counting, guideActive and mainShown to be set in st. The flags it fills are written
// on each path before it returns, so later steps may read them even after an early exit.
bool tick_prompt_gate(HostRuntime& rt, StoreData& doc, PromptTickState& st, Notifier& notifier) {
  const Settings& s = doc.settings;
  const int64_t now = st.now;
  // The system notification is a substitute, wanted only when the in-app cloud is switched off or
  // hidden by a full-screen window.
  const bool cloudCanShow = s.notify.inApp && (!rt.fullscreen || !s.desktop.hideOnFullscreen);
  st.systemWanted = !cloudCanShow && s.notify.system;
  const bool awayAsked = doc.away && doc.away->inferredEventId && doc.away->asked;

  // Something already on display, a rest or unfinished onboarding silences care prompts and
  // notices alike. The catch-up is not used up by this exit and gets another chance in a later
  // tick.
  if (rt.prompt || rt.cloudShown || rt.cloudGuideId || cloud_away_note(rt, doc, now, st.mainShown) ||
      now < rt.cloudHoldUntil || rt.receiptShowing || st.guideActive || awayAsked || rt.restActive ||
      !doc.onboardingDone) {
    st.held = true;
    st.proactiveBlocked = true;
    return false;
  }
  // During the grace time both kinds are blocked. When only counting is off, held stays false and
  // just the notices are marked as blocked; tick_care_prompt tests counting itself.
  st.held = now < rt.promptGraceUntil;
  st.proactiveBlocked = st.held || !st.counting;
  if (st.held || st.proactiveBlocked || rt.catchUpDone) return false;

  // Once per run: a user who starts with low meters hears about them as soon
  // as nothing holds prompts.
  rt.catchUpDone = true;
  // The flag is set before these checks, so a start during a pause, a mute or a snooze uses up the
  // catch-up without a word.
  const RuntimeState& r = doc.runtime;
  if (r.paused || r.meeting || r.autoMeeting || before(r.muteUntil, now) || before(r.snoozeUntil, now) ||
      (r.lastProactiveAt && sat_sub(now, *r.lastProactiveAt) < kPromptSpacingMs))
    return false;
  std::vector<CareType> types;
  for (CareType t : kCareTypes)
    if (item_enabled(doc.care.items, t) && care_meter_percent(doc.care.items, t) <= kLowMeter) types.push_back(t);
  if (types.empty()) return false;
  // Records that these levels have been announced. A meter already at 0 counts as announced for
  // both low and due.
  for (CareType t : types) {
    auto& item = doc.care.items[t];
    item.lowNotified = true;
    if (care_meter_percent(doc.care.items, t) <= 0) item.dueNotified = true;
  }
  CarePrompt p;
  p.id = "prompt_" + std::to_string(now);
  p.kinds = {"catch_up"};
  p.types = types;
  p.recommended = most_due_care_type(doc.care).value_or(types.front());
  p.at = now;
  p.timingCue = "steady";
  // The catch-up speaks for whatever was pending, so the list is emptied and the spacing to the
  // next prompt starts here.
  doc.runtime.pendingTypes.clear();
  doc.runtime.lastProactiveAt = now;
  deliver_prompt(rt, doc, std::move(p), st, notifier);
  return true;
}

// Each candidate gets up to 0.55 for an empty meter, plus or minus terms for the user's state. The
// best score only decides what is recommended; whether to fire depends on openness and waiting
// time. Water at 20 with rhythmDrift and cognitiveLoad both 0.5 scores 0.44 + 0.05 + 0.10 = 0.59.
BreakMomentScore score_break_moment(MomentState& m, bool mobile, bool afterSunset, const CareItems& items,
                                    const std::vector<CareType>& candidates, const ContextState& context, int64_t now) {
  BreakMomentScore out;
  out.timingCue = m.timingCue;
  out.restHint = m.restHint;
  out.openness = m.windowOpenness;
  const bool biasOn = context.policyBias && now < context.policyBias->expiresAt;
  float best = 0.0f;
  bool first = true;
  bool anyDue = false;
  for (CareType t : candidates) {
    const double meter = care_meter_percent(items, t);
    if (meter <= 0) anyDue = true;
    const float d = 0.55f * std::clamp(static_cast<float>((100.0 - meter) / 100.0), 0.0f, 1.0f);
    float score = d;
    switch (t) {
      case CareType::water:
        score += 0.1f * m.rhythmDrift + 0.2f * m.cognitiveLoad;
        if (m.timingCue == "post_meeting") score += 0.25f;
        break;
      case CareType::eyes:
        score += 0.35f * m.visualLoad;
        if (afterSunset) score += 0.12f;
        if (mobile) score += 0.1f;
        break;
      case CareType::movement:
        score += 0.35f * m.bodyLoad;
        // The 0.22 is taken off once, even when both conditions hold.
        if (mobile || (biasOn && context.policyBias->preferSeatedMicro)) score -= 0.22f;
        if (m.rhythmDrift >= 0.6f && afterSunset) score -= 0.1f;
        break;
    }
    // A score can be negative, as for a full movement meter with the deduction, so the first
    // candidate is taken whatever its score. On a tie the earlier candidate stays.
    if (first || score > best) {
      best = score;
      out.recommended = t;
      first = false;
    }
  }
  // The first call starts the wait and counts as 0 ms waited; a clock that went back also gives 0
  // rather than a negative time.
  int64_t waited = 0;
  if (m.momentWaitSince)
    waited = std::max<int64_t>(0, sat_sub(now, *m.momentWaitSince));
  else
    m.momentWaitSince = now;
  // A poor moment delays the prompt by at most 4 minutes when a meter is empty, otherwise 8.
  // Firing clears the start, so the next prompt gets a full wait of its own.
  const int64_t limit = anyDue ? 240'000 : 480'000;
  out.fire = m.windowOpenness >= 0.4f || waited >= limit;
  if (out.fire) m.momentWaitSince.reset();
  return out;
}

// Edits the copies in r and writes back only the items, pendingTypes and lastProactiveAt, and only
// where they differ. Other fields of r.runtime are dropped, so a change to one of them needs its
// own write below.
bool tick_care_prompt(HostRuntime& rt, StoreData& doc, const PromptTickState& st, const CareItems& itemsBefore,
                      bool contextOn, Notifier& notifier) {
  const int64_t now = st.now;
  const bool promptingAllowed = st.counting && !rt.restActive;
  std::optional<CarePrompt> prompt;
  DuePromptResult r;
  if (contextOn) {
    // Crossings are recorded here; the prompt itself waits for a good moment.
    r = choose_due_prompt(itemsBefore, doc.care, doc.runtime, now, promptingAllowed, st.guideActive, true);
    // A reference into r, so the edits to r.runtime further down show through it. doc.runtime
    // still holds the pending types from before this step.
    const RuntimeState& rs = r.runtime;
    const bool wanted = promptingAllowed && !rs.paused && !rs.meeting && !rs.autoMeeting &&
                        !before(rs.muteUntil, now) && !st.held && !rt.prompt && !st.guideActive &&
                        !before(rs.snoozeUntil, now) && !rs.pendingTypes.empty() &&
                        (!rs.lastProactiveAt || sat_sub(now, *rs.lastProactiveAt) >= kPromptSpacingMs);
    if (wanted) {
      std::vector<CareType> candidates;
      // Enabled low meters are candidates even when they are not pending. The pending types stand
      // in only when no enabled meter is low.
      for (CareType t : kCareTypes)
        if (item_enabled(r.items, t) && care_meter_percent(r.items, t) <= kLowMeter) candidates.push_back(t);
      if (candidates.empty())
        for (CareType t : rs.pendingTypes)
          if (item_enabled(r.items, t) && !contains(candidates, t)) candidates.push_back(t);
      // The pending types have all been switched off, so the list and the wait end here instead of
      // being tried again in each tick.
      if (candidates.empty()) {
        r.runtime.pendingTypes.clear();
        rt.moment.momentWaitSince.reset();
      } else {
        const BreakMomentScore score =
            score_break_moment(rt.moment, rt.mobile, rt.afterSunset, r.items, candidates, doc.context, now);
        // Without a fire the pending types stay as they are and the wait continues into the next
        // tick.
        if (score.fire) {
          std::vector<std::string> kinds;
          for (CareType t : candidates) {
            auto& item = r.items[t];
            item.lowNotified = true;
            const bool due = care_meter_percent(r.items, t) <= 0;
            if (due) item.dueNotified = true;
            // Each kind is listed once, in candidate order: meters at 0 and 15 give due and low,
            // two meters at 15 give low alone.
            const std::string kind = due ? "due" : "low";
            if (!contains(kinds, kind)) kinds.push_back(kind);
          }
          CarePrompt p;
          p.id = "prompt_" + std::to_string(now);
          p.kinds = std::move(kinds);
          p.types = candidates;
          p.recommended = score.recommended;
          p.at = now;
          p.timingCue = rt.moment.timingCue;
          p.restHint = rt.moment.restHint;
          prompt = std::move(p);
          r.runtime.pendingTypes.clear();
          r.runtime.lastProactiveAt = now;
        }
      }
    } else if (rs.pendingTypes.empty()) {
      // Only an empty list ends the wait. While types are pending but something blocks the prompt,
      // the start is kept, so blocked time counts toward the limit.
      rt.moment.momentWaitSince.reset();
    }
  } else {
    r = choose_due_prompt(itemsBefore, doc.care, doc.runtime, now, promptingAllowed, st.guideActive,
                          st.held || rt.prompt.has_value());
    prompt = r.prompt;
  }

  bool changed = false;
  if (doc.care.items != r.items) {
    doc.care.items = std::move(r.items);
    changed = true;
  }
  if (doc.runtime.pendingTypes != r.runtime.pendingTypes || doc.runtime.lastProactiveAt != r.runtime.lastProactiveAt) {
    doc.runtime.pendingTypes = std::move(r.runtime.pendingTypes);
    doc.runtime.lastProactiveAt = r.runtime.lastProactiveAt;
    changed = true;
  }
  if (prompt && !rt.prompt && !rt.restActive) {
    deliver_prompt(rt, doc, std::move(*prompt), st, notifier);
    changed = true;
  }
  return changed;
}

// Raises at most one notice per call, tried in the order three days, high usage, evening, streak.
// Keys in rh.fired carry the day or the run, which keeps a notice from repeating. A high day is
// recorded even when nothing may be spoken, because the three-day test needs it later.
bool tick_rhythm_notices(HostRuntime& rt, StoreData& doc, PromptTickState& st, Notifier& notifier) {
  const int64_t now = st.now;
  const Settings& s = doc.settings;
  const std::size_t enabledCount = enabled_care_types(doc.care).size();
  st.mode = care_prompt_block_reason(doc.runtime, s, now, enabledCount, st.guideActive);
  const bool eligible = st.mode == CareMode::normal && !st.proactiveBlocked && !rt.prompt;

  // One capped cutoff is used for all day keys here; with different values, keys of the same day
  // would not match.
  const uint8_t cutoff = std::min<uint8_t>(s.work.dayCutoffHour, 6);
  const std::string today = logical_day_key(now, cutoff);
  const std::vector<RhythmDay> days = build_rhythm_days(doc.segments, now, 7, cutoff);
  const RhythmState before = doc.rhythm;
  RhythmState& rh = doc.rhythm;
  const bool highToday = !days.empty() && days.back().highUsage;
  const int64_t todayActive = days.empty() ? 0 : days.back().activeMs;
  if (highToday && !contains(rh.highDays, today)) push_capped(rh.highDays, today, kMaxHighDays);

  // The unbroken run of "active" segments that ends with the newest one.
  std::optional<int64_t> runStart;
  int64_t run = 0;
  if (!doc.segments.empty() && doc.segments.back().state == ActivityState::active) {
    auto it = doc.segments.rbegin();
    while (std::next(it) != doc.segments.rend() && std::next(it)->state == ActivityState::active) ++it;
    runStart = it->start;
    // A segment still open ends at now, and an end in the future is cut to now so that it cannot
    // lengthen the run.
    int64_t end = doc.segments.back().end.value_or(now);
    if (end > now) end = now;
    run = std::max<int64_t>(0, sat_sub(end, *runStart));
  }
  std::size_t level = 0;
  for (std::size_t i = 0; i < kStreakLevels.size(); ++i)
    if (run >= kStreakLevels[i].runMs) level = i + 1;
  // With a care type enabled the streak speaks from level 3 (75 minutes), otherwise from level 1
  // (30 minutes).
  const std::size_t minLevel = enabledCount >= 1 ? 3 : 1;

  const bool eveningDue = s.work.eveningRemindEnabled && todayActive >= 3'600'000 &&
                          evening_hour_reached(now, std::min<uint8_t>(s.work.eveningRemindHour, 23), cutoff);
  const std::size_t n = rh.highDays.size();
  // The three newest entries must be today and the two days before it, so one lighter day in
  // between starts the count over.
  const bool threeDays = n >= 3 && rh.highDays[n - 1] == today &&
                         rh.highDays[n - 2] == logical_day_key(now - 86'400'000, cutoff) &&
                         rh.highDays[n - 3] == logical_day_key(now - 172'800'000, cutoff);
  std::optional<int64_t> lastSpoken;
  // The later of the two times counts, so a notice keeps its distance from care prompts as well as
  // from other notices.
  for (auto t : {doc.runtime.lastProactiveAt, rh.lastNotifyAt})
    if (t) lastSpoken = std::max(lastSpoken.value_or(*t), *t);
  const bool spaced = !lastSpoken || sat_sub(now, *lastSpoken) >= kPromptSpacingMs;

  std::optional<CarePrompt> notice;
  if (eligible && spaced) {
    std::string tag, key, message;
    CareType recommended = CareType::movement;
    const std::string threeKey = "three_day_" + today, highKey = "day_high_" + today, eveningKey = "evening_" + today;
    // The start of the run is part of the key, so a new run has all its levels unspoken again.
    const std::string streakKey =
        runStart ? "streak_" + std::to_string(*runStart) + "_" + std::to_string(level) : std::string();
    if (threeDays && !contains(rh.fired, threeKey)) {
      tag = "gentle", key = threeKey, message = three_day_notice(s.profile);
    } else if (highToday && !contains(rh.fired, highKey)) {
      tag = "high_usage", key = highKey, message = kHighUsageNotice;
    } else if (eveningDue && !contains(rh.fired, eveningKey)) {
      tag = "evening", key = eveningKey, message = evening_notice(s.profile);
    } else if (runStart && level >= minLevel && !contains(rh.fired, streakKey)) {
      tag = "rhythm", key = streakKey, message = kStreakLevels[level - 1].message;
      recommended = kStreakLevels[level - 1].recommended;
    }
    if (!key.empty()) {
      auto fire = [&](const std::string& k) {
        if (!contains(rh.fired, k)) push_capped(rh.fired, k, kMaxFired);
      };
      fire(key);
      // The three-day notice also uses up today's high-usage notice, which would otherwise follow
      // once the spacing has passed.
      if (tag == "gentle") fire(highKey);
      if (tag == "rhythm")
        for (std::size_t l = 1; l < level; ++l) fire("streak_" + std::to_string(*runStart) + "_" + std::to_string(l));
      rh.lastNotifyAt = now;
      // types stays empty, so tick_expire_prompt looks for no answering record and withdraws the
      // notice only when the mode leaves normal.
      CarePrompt p;
      p.id = "prompt_rhythm_" + std::to_string(now);
      p.kinds = {tag, key};
      p.recommended = recommended;
      p.at = now;
      p.message = message;
      p.timingCue = "rhythm";
      notice = std::move(p);
    }
  }
  const bool changed = rh != before;
  if (notice && !rt.prompt) {
    notify_due_prompt(st.systemWanted, notifier, *notice);
    rt.prompt = std::move(notice);
    // The care step measures its spacing from this time, so a notice also delays the next care
    // prompt.
    doc.runtime.lastProactiveAt = now;
    return true;
  }
  return changed;
}

void tick_expire_prompt(HostRuntime& rt, const StoreData& doc, const PromptTickState& st) {
  const int64_t now = st.now;
  // Both records go by age. The charge outlives the one second in which tick_expression uses it.
  if (rt.celebration && sat_sub(now, rt.celebration->at) >= 1'201) rt.celebration.reset();
  if (rt.charge && sat_sub(now, rt.charge->at) >= 8'001) rt.charge.reset();
  if (!rt.prompt) return;
  // Relies on the mode that tick_rhythm_notices set in this tick; a pause or a meeting withdraws
  // even an unanswered prompt.
  if (st.mode != CareMode::normal) {
    rt.prompt.reset();
    return;
  }
  const CarePrompt& p = *rt.prompt;
  if (p.types.empty()) return;
  // Records in start order are looked at only from the prompt's time on.
  const std::vector<CareEvent>& events = doc.events;
  const std::size_t from = st.history ? first_starting_from(doc.events, *st.history, p.at) : 0;
  // Each type needs a confirmed record, though one record may cover several. A prompt for water
  // and eyes stays when only water was confirmed.
  const bool answered = std::ranges::all_of(p.types, [&](CareType t) {
    return std::any_of(events.begin() + static_cast<std::ptrdiff_t>(from), events.end(), [&](const CareEvent& e) {
      return e.confirmedByUser && e.startTime >= p.at && contains(e.types, t);
    });
  });
  if (answered) rt.prompt.reset();
}

// The first rule that yields a word wins: quiet modes, rest, a fresh charge, then the meters. An
// unchanged word leaves expressionSince alone, so it marks the last real change.
bool tick_expression(const HostRuntime& rt, StoreData& doc, const PromptTickState& st) {
  const int64_t now = st.now;
  // A reference into the document: it must not be read as the old word once expression is assigned
  // below.
  const std::string& current = doc.runtime.expression;
  std::string next;
  switch (st.mode) {
    case CareMode::allOff:
    case CareMode::paused:
    case CareMode::unknown:
    case CareMode::outside:
    case CareMode::meeting:
    case CareMode::muted:
    case CareMode::snoozed:
      next = "quiet";
      break;
    default:
      break;
  }
  if (next.empty() && (st.guideActive || doc.away || st.mode == CareMode::away)) next = "rest";
  // A charge stamped ahead of the clock is ignored. Going from 60 to 100 shows full, from 60 to 80
  // relief.
  if (next.empty() && rt.charge && sat_sub(now, rt.charge->at) >= 0 && sat_sub(now, rt.charge->at) <= 1'000)
    next = rt.charge->from < 100 && rt.charge->to >= 100 ? "full" : "relief";
  if (next.empty()) {
    next = meter_expression(doc.care.items, current);
    // Meter words change at most every three seconds, so the face never flickers.
    const bool currentIsMeterWord = meter_word(current) || current == "need" || current == "calm";
    if (next != current && currentIsMeterWord && sat_sub(now, doc.runtime.expressionSince) < 3'000) next = current;
  }
  if (next == current) return false;
  doc.runtime.expression = std::move(next);
  doc.runtime.expressionSince = now;
  return true;
}

}  // namespace tide
