/*
 * Does the slower chores of a tick: the pet's diary, wish and idle activity, journeys to unlock,
 * stale goals, a trip that has ended, and the receipts shown without being asked for. The chores
 * work on the document in place and report their outcome to the caller. The receipt step takes the
 * id of a trip settled in the same tick, so settling has to come before it. Trip, daily and weekly
 * receipts share one showing flag and one queue flag in the runtime, so one that shows or waits
 * keeps the daily and weekly ones back.
 */
#include "host/tick/tick_upkeep.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "core/growth.h"
#include "core/idle_activity.h"
#include "core/receipts.h"
#include "core/saturating.h"
#include "core/schedule.h"
#include "core/travel/settle.h"
#include "host/snapshot/cloud_view.h"
#include "host/tick/presence.h"

namespace tide {

namespace {

constexpr int64_t kLifeSlotMs = 2'700'000;  // a diary line every 45 minutes
constexpr int kLifeSlotsPerTick = 3;
constexpr std::size_t kDiaryCap = 40;
constexpr int64_t kGoalStaleMs = 1'296'000'000;  // 15 days
// Care prompts and notices are held for 5 minutes after a receipt appears.
constexpr int64_t kShowGraceMs = 300'000;
// After a daily or weekly receipt, neither kind is raised again for 30 minutes.
constexpr int64_t kAutoReceiptPauseMs = 1'800'000;

constexpr std::array<std::string_view, 10> kLifeLines{
    "把窗台的小植物转了个方向，让它晒到太阳。", "翻了一本旧画册，停在最喜欢的那一页。",
    "泡了一杯温茶，看着热气慢慢散开。",         "把桌面收拾整齐，留出一块空地方。",
    "在窗边看了一会儿云，云走得很慢。",         "给旅行箱贴了一张新的贴纸。",
    "练了一会儿伸展动作，肩膀松了一点。",       "写了几行今天的观察，字有点歪。",
    "听了一段轻音乐，跟着轻轻点头。",           "把收集到的小物件按颜色排好。",
};

constexpr std::array<std::string_view, 6> kWishes{
    "想找一个有阳光的窗边，发一会儿呆。",     "好久没有去海边了，想看看海。",
    "听说山那边有一片森林，我们什么时候去？", "最近我们都很忙，要不要找一天好好休息？",
    "想收集一张写着陌生地名的明信片。",       "快到节日了，想回家看看。",
};

// Index into a table by a time that may lie before 1970.
template <std::size_t N>
std::size_t table_index(int64_t t, int64_t unit) {
  const int64_t n = static_cast<int64_t>(N);
  // The remainder keeps the sign of the dividend, so N is added before the second modulo: with 10
  // rows a quotient of -3 gives -3, then 7.
  return static_cast<std::size_t>(((t / unit) % n + n) % n);
}

// Moves lastLifeTick on slot by slot, one line for each, at most three per call. At 100 minutes
// after the last slot it writes the lines for 45 and 90, and the next is due at 135.
void write_life_lines(PetState& pet, int64_t now) {
  if (sat_sub(now, pet.lastLifeTick) < kLifeSlotMs) return;
  for (int i = 0; i < kLifeSlotsPerTick; ++i) {
    const int64_t slot = sat_add(pet.lastLifeTick, kLifeSlotMs);
    const std::string id = "life_" + std::to_string(slot);
    // The id is built from the slot's time, so a slot that comes up again is not written twice
    // while its line is still in the diary.
    const bool written =
        std::any_of(pet.daily.begin(), pet.daily.end(), [&](const DailyEvent& e) { return e.id == id; });
    if (!written)
      pet.daily.push_back(
          DailyEvent{id, slot, std::string(kLifeLines[table_index<kLifeLines.size()>(slot, kLifeSlotMs)]), "life"});
    pet.lastLifeTick = slot;
    if (sat_sub(now, slot) < kLifeSlotMs) break;
  }
  // Long gaps (a closed lid, a weekend) are not filled in: the clock jumps.
  if (sat_sub(now, pet.lastLifeTick) >= kLifeSlotMs) pet.lastLifeTick = now;
  // New lines are added at the back, so the surplus is cut from the front.
  if (pet.daily.size() > kDiaryCap)
    pet.daily.erase(pet.daily.begin(), pet.daily.end() - static_cast<std::ptrdiff_t>(kDiaryCap));
}

// Why an automatic receipt should wait: the user's quiet modes and what
// already occupies the desktop.
struct Hindrances {
  bool meetingOn = false;
  bool muted = false;
  bool snoozed = false;
  bool paused = false;
  bool gone = false;
  bool busy = false;
  bool present = false;
  bool fullscreen = false;
};

// Only reads. Whether a receipt is already showing or queued is not part of the result, so the
// caller tests that itself.
Hindrances read_hindrances(const HostRuntime& rt, const StoreData& doc, const ReceiptTickInputs& in) {
  const int64_t now = in.now;
  const auto& r = doc.runtime;
  Hindrances h;
  // r.meeting counts whatever the settings say, autoMeeting only while meetingMute is on.
  h.meetingOn = r.meeting || (doc.settings.notify.meetingMute && r.autoMeeting);
  h.muted = r.muteUntil && now < *r.muteUntil;
  h.snoozed = r.snoozeUntil && now < *r.snoozeUntil;
  h.paused = r.paused;
  h.gone = is_gone(in.state);
  h.busy = rt.prompt || rt.cloudShown || rt.cloudGuideId || now < rt.cloudHoldUntil ||
           cloud_away_note(rt, doc, now, in.mainShown) || in.guideActive || (doc.away && doc.away->asked) ||
           rt.restActive;
  // With detection off there is no active state to wait for, so the user counts as present.
  h.present = in.state == ActivityState::active || !doc.settings.privacy.detectionEnabled;
  h.fullscreen = rt.fullscreen;
  return h;
}

// The hour after which Friday counts as the weekend's eve.
uint8_t offwork_hour(const WorkSettings& work) {
  // An hour of 24 or more is not a time of day, so the hour is derived from the schedule instead.
  // Ranges ending at 12:00 and 18:30 give 18, as the minutes are dropped; without a usable end the
  // answer is 18 too.
  if (work.offworkHour < 24) return work.offworkHour;
  if (work.mode != WorkMode::schedule || work.ranges.empty()) return 18;
  std::optional<uint32_t> latest;
  for (const auto& range : work.ranges) {
    // Such a range ends on the next day, and its end of, say, 06:00 would pass for an early hour
    // of this one.
    if (range.crossMidnight) continue;
    if (auto end = parse_hhmm_minutes(range.end)) latest = std::max(latest.value_or(0), *end);
  }
  if (!latest) return 18;
  return static_cast<uint8_t>(std::min<uint32_t>(*latest / 60, 23));
}

// Monday 0 … Sunday 6 of the logical day of now.
std::optional<int> logical_weekday(int64_t now, uint8_t cutoff) {
  // Taking off the cutoff first keeps the small hours with the day before: at a cutoff of 4,
  // Saturday 02:00 becomes Friday 22:00 and the result is 4.
  auto local = local_from_ms(sat_sub(now, static_cast<int64_t>(cutoff) * kMsPerHour));
  if (!local) return std::nullopt;
  return (local->weekday + 6) % 7;
}

// The showing flag makes tick_prompt_gate hold prompts while the receipt is up; the grace time
// goes on holding them if it is closed early.
void show_now(HostRuntime& rt, int64_t now, ReceiptTickOutcome& out) {
  rt.receiptShowing = true;
  rt.receiptQueued = false;
  raise_time(rt.promptGraceUntil, now, kShowGraceMs);
  out.showNow = true;
}

}  // namespace

bool tick_pet_day(StoreData& doc, int64_t now) {
  auto& pet = doc.pet;
  const std::size_t linesBefore = pet.daily.size();
  const int64_t tickBefore = pet.lastLifeTick;
  const PetLife lifeBefore = pet.life;

  write_life_lines(pet, now);

  const std::string today = date_key(now);
  // The wish changes with the calendar date, not the logical day, and the answer to the old wish
  // must go with it.
  if (pet.wishDate != today) {
    pet.wish = std::string(kWishes[table_index<kWishes.size()>(now, kMsPerDay)]);
    pet.wishAnswered.reset();
    pet.wishAnsweredAt.reset();
  }
  pet.wishDate = today;

  // The pick replaces the whole life record, so the id of the last returned trip is handed in.
  pet.life = idle_activity_pick(now, pet.life.lastReturnedTripId);

  return pet.daily.size() != linesBefore || pet.lastLifeTick != tickBefore ||
         pet.life.activity != lifeBefore.activity || pet.life.startedAt != lifeBefore.startedAt ||
         pet.life.endsAt != lifeBefore.endsAt || pet.life.cycleIndex != lifeBefore.cycleIndex;
}

// Compares the journeys with a copy taken beforehand, so the caller learns of a change without a
// result from unlock_journeys.
bool tick_unlock_journeys(StoreData& doc, int64_t now, LedgerTally* tally) {
  const auto before = doc.journeys;
  unlock_journeys(doc, now, tally);
  return doc.journeys != before;
}

// Archives open goals whose end lies 15 days or more back, measured from day to day: one that
// ended on the 1st goes on the 16th. If today's key cannot be read, nothing is touched.
bool tick_archive_goals(StoreData& doc, int64_t now) {
  const uint8_t c = capped_cutoff(doc.settings.work.dayCutoffHour);
  const auto today = parse_day_key(logical_day_key(now, c));
  if (!today) return false;
  bool changed = false;
  for (auto& goal : doc.goals) {
    if (goal.doneAt || goal.archivedAt) continue;
    std::string end;
    // A due date that does not parse is treated as none; the goal then ends with the period it was
    // created in.
    if (goal.dueDate && parse_day_key(*goal.dueDate))
      end = *goal.dueDate;
    else
      end = period_end_key(normalize_period_kind(goal.scope), goal.createdAt, c);
    const auto endMidnight = parse_day_key(end);
    if (!endMidnight || sat_sub(*today, *endMidnight) < kGoalStaleMs) continue;
    goal.archivedAt = now;
    goal.updatedAt = now;
    changed = true;
  }
  return changed;
}

std::optional<std::string> tick_settle_due_trip(StoreData& doc, int64_t now) {
  if (!doc.travel.active || now < doc.travel.active->endsAt) return std::nullopt;
  // Copied before settling, because the string belongs to the active trip, which settle_trip may
  // change.
  std::string id = doc.travel.active->id;
  auto settled = settle_trip(doc, id, now);
  if (!settled || !*settled) return std::nullopt;
  return id;
}

// Returns the key of the current logical week from Friday on. Earlier days, or a time with no
// local form, return nothing.
std::optional<std::string> week_closed_by_first_start(const StoreData& doc, int64_t now) {
  const uint8_t c = capped_cutoff(doc.settings.work.dayCutoffHour);
  const auto weekday = logical_weekday(now, c);
  if (!weekday || *weekday < 4) return std::nullopt;  // Monday 0 .. Thursday 3: days are left
  return week_start_key(now, c);
}

// Tries the trip, then the daily, then the weekly receipt, and last the queue. A stage that fills
// its receipt clears the other two, so the runtime holds just one.
ReceiptTickOutcome tick_automatic_receipts(HostRuntime& rt, StoreData& doc, const ReceiptTickInputs& in) {
  const int64_t now = in.now;
  const uint8_t c = capped_cutoff(doc.settings.work.dayCutoffHour);
  ReceiptTickOutcome out;

  // A trip that came home in this tick: its receipt, at once or queued.
  if (in.settledTripId && doc.travel.settings.desktopReceipt) {
    const Hindrances h = read_hindrances(rt, doc, in);
    rt.receiptTripId = *in.settledTripId;
    rt.receipt.reset();
    rt.weeklyReceipt.reset();
    // A hindered trip receipt is queued rather than dropped, and the last step of this function
    // picks it up.
    const bool deferred = h.meetingOn || h.fullscreen || h.busy || h.snoozed || h.paused || h.gone || h.muted;
    rt.receiptQueued = deferred;
    if (!deferred) show_now(rt, now, out);
  }

  // Yesterday's receipt, once the user is back.
  {
    const Hindrances h = read_hindrances(rt, doc, in);
    // The check stays armed while something is in the way and is repeated in later ticks. It is
    // disarmed once today's receipt was shown or composing was tried, even when there was nothing
    // to show.
    if (h.present && rt.dailyCheckArmed && doc.onboardingDone) {
      const std::string today = logical_day_key(now, c);
      if (doc.dailySummaryShownOn == today) {
        rt.dailyCheckArmed = false;
      } else if (!(rt.receiptShowing || rt.receiptQueued || now < rt.proactiveNotBefore || h.fullscreen || h.busy ||
                   h.meetingOn || h.snoozed || h.paused || h.gone || h.muted)) {
        if (auto r = compose_yesterday_receipt(doc, now)) {
          rt.receipt = std::move(*r);
          rt.weeklyReceipt.reset();
          rt.receiptTripId.reset();
          // Kept in the document rather than the runtime, so that a restart on the same logical
          // day does not bring the receipt up again.
          doc.dailySummaryShownOn = today;
          raise_time(rt.proactiveNotBefore, now, kAutoReceiptPauseMs);
          show_now(rt, now, out);
          out.changed = true;
        }
        rt.dailyCheckArmed = false;
      }
    }
  }

  // The week's receipt on Friday evening or at the weekend.
  {
    const Hindrances h = read_hindrances(rt, doc, in);
    if (h.present && doc.onboardingDone && !rt.receiptShowing && !rt.receiptQueued && now >= rt.proactiveNotBefore) {
      const std::string week = week_start_key(now, c);
      if (doc.weeklySummaryShownWeek != week) {
        const auto weekday = logical_weekday(now, c);
        // Saturday and Sunday count in full, Friday only from the off-work hour on, all by logical
        // day.
        const bool weekend =
            weekday &&
            (*weekday >= 5 || (*weekday == 4 && evening_hour_reached(now, offwork_hour(doc.settings.work), c)));
        const bool allowed =
            weekend && !h.fullscreen && !h.busy && !h.meetingOn && !h.snoozed && !h.paused && !h.gone && !h.muted;
        if (allowed) {
          // When nothing can be composed the week stays unmarked, so a later tick tries again.
          if (auto w = compose_weekly_receipt(doc, week, now)) {
            rt.weeklyReceipt = std::move(*w);
            rt.receipt.reset();
            rt.receiptTripId.reset();
            doc.weeklySummaryShownWeek = week;
            raise_time(rt.proactiveNotBefore, now, kAutoReceiptPauseMs);
            show_now(rt, now, out);
            out.changed = true;
          }
        }
      }
    }
  }

  // A receipt that waited for a quieter moment.
  if (rt.receiptQueued) {
    const Hindrances h = read_hindrances(rt, doc, in);
    if (!h.meetingOn && !h.fullscreen && !h.busy && !h.snoozed && !h.gone) show_now(rt, now, out);
  }
  return out;
}

}  // namespace tide
