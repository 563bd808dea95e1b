#include "core/receipts.h"

#include <algorithm>
#include <set>

#include "core/receipt_texts.h"
#include "core/schedule.h"
#include "core/text.h"
#include "core/variant.h"
#include "core/saturating.h"

namespace tide {
namespace rt = receipt_text;
namespace {

constexpr int64_t kWeekMs = 604'800'000;

std::string num(int64_t v) { return std::to_string(v); }

struct CareCounts {
  uint32_t careCount = 0;
  uint32_t waterCount = 0;
  uint32_t waterMl = 0;
  uint32_t eyesCount = 0;
  uint32_t movementCount = 0;
};

bool has_type(const CareEvent& e, CareType t) { return std::find(e.types.begin(), e.types.end(), t) != e.types.end(); }

bool is_confirmed_care(const CareEvent& e) { return e.confirmedByUser && !e.types.empty(); }

void count_event(CareCounts& c, const CareEvent& e) {
  ++c.careCount;
  if (has_type(e, CareType::water)) {
    ++c.waterCount;
    sat_accumulate(c.waterMl, e.amountMl.value_or(0u));
  }
  if (has_type(e, CareType::eyes)) ++c.eyesCount;
  if (has_type(e, CareType::movement)) ++c.movementCount;
}

CareCounts counts_on_day(const StoreData& doc, std::string_view key, uint8_t h) {
  CareCounts c;
  for (const auto& e : doc.events) {
    if (is_confirmed_care_on_day(e, key, h)) count_event(c, e);
  }
  return c;
}

bool context_lines_allowed(const StoreData& doc) {
  return doc.settings.privacy.detectionEnabled && doc.settings.privacy.contextSignalsEnabled;
}

const std::array<std::string_view, 3>& opening_set(const StoreData& doc) {
  switch (doc.settings.profile) {
    case Profile::student:
      return rt::kOpeningStudent;
    case Profile::nightOwl:
      return rt::kOpeningNightOwl;
    default:
      return rt::kOpeningOffice;
  }
}

void apply_insight(const StoreData& doc, const std::string& key, std::vector<std::string>& lines) {
  const auto it = doc.ai.receiptInsights.find(key);
  if (it != doc.ai.receiptInsights.end() && !it->second.empty()) lines = it->second;
}

bool is_away_state(ActivityState s) {
  return s == ActivityState::idle || s == ActivityState::away || s == ActivityState::locked ||
         s == ActivityState::sleeping;
}

int64_t longest_span(const std::vector<Span>& spans) {
  int64_t best = 0;
  for (const auto& [s, e] : spans) best = std::max(best, e - s);
  return best;
}

// Clips every segment to [d, e) (open segments end at now).
struct WindowActivity {
  int64_t activeMs = 0;
  int64_t awayMs = 0;
  int64_t unknownMs = 0;
  std::vector<Span> active;
  std::vector<Span> away;
  bool present = false;
};

WindowActivity clip_window(const std::vector<ActivitySegment>& segments, int64_t d, int64_t e, int64_t now_ms) {
  WindowActivity w;
  for (const auto& seg : segments) {
    const int64_t s = std::max(seg.start, d);
    const int64_t t = std::min(seg.end.value_or(now_ms), e);
    if (s >= t) continue;
    w.present = true;
    if (seg.state == ActivityState::active) {
      w.activeMs += t - s;
      push_merged_interval(w.active, s, t);
    } else if (is_away_state(seg.state)) {
      w.awayMs += t - s;
      push_merged_interval(w.away, s, t);
    } else if (seg.state == ActivityState::unknown) {
      w.unknownMs += t - s;
    }
  }
  return w;
}

}  // namespace

bool is_confirmed_care_on_day(const CareEvent& e, std::string_view day_key, uint8_t cutoff_hour) {
  return is_confirmed_care(e) && logical_day_key(e.startTime, cutoff_hour) == day_key;
}

void push_merged_interval(std::vector<Span>& spans, int64_t start, int64_t end) {
  if (!spans.empty() && spans.back().second + 1000 >= start) {
    spans.back().second = std::max(spans.back().second, end);
  } else {
    spans.emplace_back(start, end);
  }
}

std::pair<uint32_t, int64_t> count_rest_breaks(const std::vector<Span>& active, const std::vector<Span>& away) {
  uint32_t count = 0;
  int64_t total = 0;
  for (const auto& [b, c] : away) {
    if (c - b < 300'000) continue;
    const bool before = std::any_of(active.begin(), active.end(), [&](const Span& a) { return a.second <= b; });
    const bool after = std::any_of(active.begin(), active.end(), [&](const Span& a) { return a.first >= c; });
    if (before && after) {
      ++count;
      total += c - b;
    }
  }
  return {count, total};
}

std::vector<RhythmDay> build_rhythm_days(const std::vector<ActivitySegment>& segments, int64_t now_ms, std::size_t n,
                                         uint8_t cutoff_hour) {
  const uint8_t h = capped_cutoff(cutoff_hour);
  const int64_t s0 = logical_day_start_ms(now_ms, h);
  std::vector<RhythmDay> out;
  for (std::size_t k = n; k-- > 0;) {
    const int64_t d = s0 - static_cast<int64_t>(k) * kMsPerDay;
    // The next day's start, found 36 hours on so a clock change cannot shift it.
    const int64_t e = logical_day_start_ms(d + 129'600'000, h);
    RhythmDay day;
    day.date = logical_day_key(d + 1000, h);
    const WindowActivity w = clip_window(segments, d, e, now_ms);
    day.activeMs = w.activeMs;
    day.awayMs = w.awayMs;
    day.unknownMs = w.unknownMs;
    day.longestActiveMs = longest_span(w.active);
    const auto [count, rest] = count_rest_breaks(w.active, w.away);
    day.restCount = count;
    day.restMs = rest;
    day.highUsage = day.activeMs > 28'799'999;
    day.missing = k != 0 && !w.present;
    out.push_back(std::move(day));
  }
  return out;
}

int64_t sum_energy_on_day(const std::vector<RewardEntry>& ledger, std::string_view day_key, uint8_t cutoff_hour) {
  int64_t sum = 0;
  for (const auto& e : ledger) {
    if (e.kind == RewardKind::energy && logical_day_key(e.createdAt, cutoff_hour) == day_key) {
      sat_accumulate(sum, e.amount);
    }
  }
  return sum;
}

std::optional<std::string> evening_context_line(const std::vector<ContextSlotAggregate>& slots,
                                                std::string_view day_key) {
  bool any = false;
  uint64_t active = 0, long_meetings = 0, meeting = 0, battery = 0, builtin = 0, night = 0;
  uint32_t max_unbroken = 0;
  for (const auto& s : slots) {
    if (s.date != day_key) continue;
    any = true;
    active += s.activeSec;
    long_meetings += s.longMeetings;
    meeting += s.meetingSec;
    battery += s.batterySec;
    builtin += s.builtinOnlySec;
    if (s.slot == "night") night += s.activeSec;
    max_unbroken = std::max(max_unbroken, s.maxUnbrokenSec);
  }
  if (!any || active < 1500) return std::nullopt;
  if (long_meetings > 1 || meeting >= 4500) return std::string(rt::kEveningMeetings);
  if (night >= 2700) return std::string(rt::kEveningLateNight);
  if (active <= 2 * battery && active <= 2 * builtin) return std::string(rt::kEveningMobile);
  if (max_unbroken >= 3900) return std::string(rt::kEveningFocus);
  return std::nullopt;
}

DailyReceipt compose_offwork_receipt(const StoreData& doc, int64_t now_ms) {
  const uint8_t h = capped_cutoff(doc.settings.work.dayCutoffHour);
  DailyReceipt r;
  r.date = logical_day_key(now_ms, h);
  r.generatedAt = now_ms;
  r.kind = "offwork";
  const auto days = build_rhythm_days(doc.segments, now_ms, 1, h);
  if (!days.empty()) {
    r.activeMs = days.back().activeMs;
    r.longestActiveMs = days.back().longestActiveMs;
    r.restCount = days.back().restCount;
    r.restMs = days.back().restMs;
  }
  const CareCounts c = counts_on_day(doc, r.date, h);
  r.careCount = c.careCount;
  r.waterCount = c.waterCount;
  r.waterMl = c.waterMl;
  r.eyesCount = c.eyesCount;
  r.movementCount = c.movementCount;
  r.vitalityEarned = sum_energy_on_day(doc.ledger, r.date, h);

  const uint64_t hash =
      fnv1a64("off:" + r.date + ":" + num(r.careCount) + ":" + num(r.waterMl) + ":" + num(r.vitalityEarned));
  push_unique_line(r.lines, std::string(opening_set(doc)[pick_variant(hash, 0, 3)]));

  if (r.careCount > 3 && r.waterCount >= 1 && r.eyesCount >= 1 && r.movementCount >= 1) {
    const std::string water = r.waterMl > 0 ? fill(rt::kOffAllThreeWater, {num(r.waterMl)}) : std::string();
    push_unique_line(r.lines, fill(rt::kOffAllThree[pick_variant(hash, 1, 2)], {num(r.careCount), water}));
  } else if (r.careCount >= 1) {
    const std::string water = r.waterMl > 0 ? fill(rt::kOffSomeCareWater, {num(r.waterMl)}) : std::string();
    push_unique_line(r.lines, fill(rt::kOffSomeCare[pick_variant(hash, 1, 3)], {num(r.careCount), water}));
  } else if (r.activeMs > 0) {
    push_unique_line(r.lines, fill(rt::kOffBusy, {format_duration_zh(r.activeMs)}));
  } else {
    push_unique_line(r.lines, std::string(rt::kOffNothing));
  }

  if (context_lines_allowed(doc)) {
    if (auto line = evening_context_line(doc.context.slots, r.date)) {
      push_unique_line(r.lines, *line);
    }
  }

  if (r.vitalityEarned > 0) {
    push_unique_line(r.lines, fill(rt::kOffVitality[pick_variant(hash, 2, 3)], {num(r.vitalityEarned)}));
  } else {
    push_unique_line(r.lines, std::string(rt::kOffNoVitality[pick_variant(hash, 0, 2)]));
  }

  apply_insight(doc, "offwork:" + r.date, r.lines);
  r.goalNudges = build_goal_nudges(doc, now_ms);
  return r;
}

std::optional<DailyReceipt> compose_yesterday_receipt(const StoreData& doc, int64_t now_ms) {
  const uint8_t h = capped_cutoff(doc.settings.work.dayCutoffHour);
  const auto days = build_rhythm_days(doc.segments, now_ms, 2, h);
  const RhythmDay& day = days.front();
  if (doc.offworkPrintedOn && *doc.offworkPrintedOn == day.date) return std::nullopt;
  const CareCounts c = counts_on_day(doc, day.date, h);
  if (c.careCount == 0 && day.activeMs < 1) return std::nullopt;

  DailyReceipt r;
  r.date = day.date;
  r.generatedAt = now_ms;
  r.kind = "yesterday";
  r.careCount = c.careCount;
  r.waterCount = c.waterCount;
  r.waterMl = c.waterMl;
  r.eyesCount = c.eyesCount;
  r.movementCount = c.movementCount;
  r.activeMs = day.activeMs;
  r.longestActiveMs = day.longestActiveMs;
  r.restCount = day.restCount;
  r.restMs = day.restMs;
  r.vitalityEarned = sum_energy_on_day(doc.ledger, r.date, h);

  const uint64_t hash =
      fnv1a64("yest:" + r.date + ":" + num(r.careCount) + ":" + num(r.waterMl) + ":" + num(r.activeMs / 600'000));
  const std::string care = num(r.careCount);
  const std::string ml = num(r.waterMl);
  if (r.eyesCount >= 1 && r.waterCount >= 1 && r.careCount >= 5 && r.movementCount >= 1) {
    push_unique_line(r.lines, fill(rt::kY1[pick_variant(hash, 0, 3)], {care}));
  } else if (r.careCount == 0) {
    push_unique_line(r.lines, std::string(rt::kY0[pick_variant(hash, 0, 3)]));
  } else if (r.waterMl >= 1200) {
    const uint64_t v = pick_variant(hash, 0, 3);
    if (v == 0) {
      push_unique_line(r.lines, fill(rt::kY2[0], {ml, care}));
    } else if (v == 1) {
      push_unique_line(r.lines, fill(rt::kY2[1], {ml}));
    } else {
      push_unique_line(r.lines, fill(rt::kY2[2], {care, ml}));
    }
  } else if (r.careCount >= 5) {
    push_unique_line(r.lines, fill(rt::kY3[pick_variant(hash, 0, 3)], {care}));
  } else {
    push_unique_line(r.lines, fill(rt::kY4[pick_variant(hash, 0, 3)], {care}));
  }

  if (r.activeMs > 28'799'999) {
    push_unique_line(r.lines, std::string(rt::kY5[pick_variant(hash, 3, 3)]));
  } else if (r.longestActiveMs >= 5'400'000) {
    push_unique_line(r.lines, fill(rt::kY6[pick_variant(hash, 1, 2)], {format_duration_zh(r.longestActiveMs)}));
  }
  if (r.restCount >= 2) {
    push_unique_line(r.lines, fill(rt::kY7[pick_variant(hash, 0, 2)], {num(r.restCount)}));
  }
  if (context_lines_allowed(doc)) {
    if (auto line = evening_context_line(doc.context.slots, r.date)) {
      push_unique_line(r.lines, *line);
    }
  }
  if (r.waterMl > 0 && r.lines.size() <= 1) {
    push_unique_line(r.lines, fill(rt::kYesterdayWater, {ml}));
  }
  if (r.lines.size() <= 1) {
    push_unique_line(r.lines, std::string(rt::kY8[pick_variant(hash, 5, 3)]));
  }
  apply_insight(doc, "yesterday:" + r.date, r.lines);
  return r;
}

std::optional<WeeklyReceipt> compose_weekly_receipt(const StoreData& doc, std::string_view week_start, int64_t now_ms) {
  const uint8_t h = capped_cutoff(doc.settings.work.dayCutoffHour);
  const auto midnight = parse_day_key(week_start);
  if (!midnight) return std::nullopt;
  const int64_t w0 = *midnight + int64_t{h} * kMsPerHour;
  const int64_t w1 = w0 + kWeekMs;

  WeeklyReceipt r;
  r.weekStart = std::string(week_start);
  r.weekEnd = logical_day_key(w0 + 604'799'000, h);
  r.generatedAt = now_ms;
  std::vector<std::string> keys;
  for (int i = 0; i < 7; ++i) keys.push_back(logical_day_key(w0 + 1000 + i * kMsPerDay, h));

  uint32_t goal = 1700;
  if (auto it = doc.settings.care.find(CareType::water); it != doc.settings.care.end()) {
    goal = std::max<uint32_t>(500, it->second.dailyMl);
  }

  CareCounts c;
  std::vector<uint64_t> day_ml(7, 0);
  for (const auto& e : doc.events) {
    if (!is_confirmed_care(e) || e.startTime < w0 || e.startTime >= w1) continue;
    count_event(c, e);
    if (!has_type(e, CareType::water)) continue;
    const std::string key = logical_day_key(e.startTime, h);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] == key) day_ml[i] += e.amountMl.value_or(0);
    }
  }
  r.careCount = c.careCount;
  r.waterCount = c.waterCount;
  r.waterMl = c.waterMl;
  r.eyesCount = c.eyesCount;
  r.movementCount = c.movementCount;
  for (uint64_t ml : day_ml) {
    if (ml >= goal) ++r.waterGoalDays;
  }

  for (int i = 0; i < 7; ++i) {
    const int64_t d = w0 + i * kMsPerDay;
    const WindowActivity w = clip_window(doc.segments, d, d + kMsPerDay, now_ms);
    r.activeMs += w.activeMs;
    r.longestActiveMs = std::max(r.longestActiveMs, longest_span(w.active));
    r.restCount += count_rest_breaks(w.active, w.away).first;
  }

  for (const auto& e : doc.ledger) {
    if (e.kind == RewardKind::energy && e.createdAt >= w0 && e.createdAt < w1) {
      sat_accumulate(r.vitalityEarned, e.amount);
    }
  }
  for (const auto& t : doc.travel.trips) {
    if (r.tripsPlaces.size() >= 5) break;
    if (t.status != "settled" || t.endsAt < w0 || t.endsAt >= w1) continue;
    if (std::find(r.tripsPlaces.begin(), r.tripsPlaces.end(), t.place.name) == r.tripsPlaces.end()) {
      r.tripsPlaces.push_back(t.place.name);
    }
  }
  if (r.careCount == 0 && r.activeMs <= 0 && r.tripsPlaces.empty()) return std::nullopt;

  const uint64_t hash = fnv1a64("week:" + r.weekStart + ":" + num(r.careCount) + ":" + num(r.waterMl) + ":" +
                                num(static_cast<int64_t>(r.tripsPlaces.size())));
  if (r.careCount > 14) {
    push_unique_line(r.lines, fill(rt::kK1[pick_variant(hash, 0, 3)], {num(r.careCount)}));
  } else if (r.careCount == 0) {
    push_unique_line(r.lines, std::string(rt::kK0[pick_variant(hash, 0, 2)]));
  } else {
    push_unique_line(r.lines, fill(rt::kK2[pick_variant(hash, 0, 3)], {num(r.careCount)}));
  }

  if (r.waterGoalDays >= 1) {
    push_unique_line(r.lines, fill(rt::kK3[pick_variant(hash, 1, 2)], {num(r.waterGoalDays), num(r.waterMl)}));
  } else if (r.waterMl > 0) {
    push_unique_line(r.lines, fill(rt::kWeekWater, {num(r.waterMl)}));
  }

  if (context_lines_allowed(doc)) {
    uint32_t late = 0, mobile = 0, focus = 0;
    uint64_t meetings = 0;
    for (const auto& key : keys) {
      bool any = false, deep = false;
      uint64_t a = 0, b = 0, night = 0;
      for (const auto& s : doc.context.slots) {
        if (s.date != key) continue;
        any = true;
        a += s.activeSec;
        b += s.batterySec;
        if (s.slot == "night") night += s.activeSec;
        meetings += s.longMeetings;
        if (s.maxUnbrokenSec >= 3600) deep = true;
      }
      if (!any) continue;
      if (night > 1799) ++late;
      if (a > 1799 && a <= 2 * b) ++mobile;
      if (deep) ++focus;
    }
    if (late >= 3) {
      push_unique_line(r.lines, std::string(rt::kWeekLateNights));
    } else if (meetings >= 4) {
      push_unique_line(r.lines, std::string(rt::kWeekLongMeetings));
    } else if (mobile >= 2) {
      push_unique_line(r.lines, std::string(rt::kWeekMobile));
    } else if (focus >= 3) {
      push_unique_line(r.lines, std::string(rt::kWeekDeepFocus));
    }
  }

  if (!r.tripsPlaces.empty()) {
    const std::string places = num(static_cast<int64_t>(r.tripsPlaces.size()));
    if (pick_variant(hash, 0, 2) == 0) {
      push_unique_line(r.lines, fill(rt::kK4[0], {r.tripsPlaces.front(), places}));
    } else {
      push_unique_line(r.lines, fill(rt::kK4[1], {places, r.tripsPlaces.front()}));
    }
  } else if (r.longestActiveMs >= 5'400'000) {
    push_unique_line(r.lines, fill(rt::kWeekFocus, {format_duration_zh(r.longestActiveMs)}));
  } else {
    push_unique_line(r.lines, std::string(rt::kK5[pick_variant(hash, 0, 2)]));
  }

  apply_insight(doc, "weekly:" + r.weekStart, r.lines);
  return r;
}

bool goal_nudge_before(const Goal& a, const Goal& b) {
  const std::string_view da = a.dueDate ? std::string_view(*a.dueDate) : std::string_view();
  const std::string_view db = b.dueDate ? std::string_view(*b.dueDate) : std::string_view();
  if (da != db) return da < db;
  return a.createdAt < b.createdAt;
}

bool goal_not_skipped_today(const Goal& goal, std::string_view today, uint8_t cutoff_hour) {
  return !goal.skippedAt || logical_day_key(*goal.skippedAt, cutoff_hour) != today;
}

std::vector<GoalNudge> build_goal_nudges(const StoreData& doc, int64_t now_ms) {
  std::vector<GoalNudge> out;
  const uint8_t h = capped_cutoff(doc.settings.work.dayCutoffHour);
  const std::string today = logical_day_key(now_ms, h);
  const auto t = parse_day_key(today);
  if (!t) return out;
  std::vector<const Goal*> candidates;
  for (const auto& g : doc.goals) {
    if (!g.doneAt && !g.archivedAt && goal_not_skipped_today(g, today, h)) {
      candidates.push_back(&g);
    }
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Goal* a, const Goal* b) { return goal_nudge_before(*a, *b); });
  for (const Goal* g : candidates) {
    if (out.size() >= 2) break;
    const std::string kind = normalize_period_kind(g->scope);
    std::string due;
    if (g->dueDate && parse_day_key(*g->dueDate)) {
      due = *g->dueDate;
    } else {
      due = period_end_key(kind, g->createdAt, h);
    }
    const auto d = parse_day_key(due);
    if (!d || *t < *d || sat_sub(*t, *d) >= 691'200'000) continue;
    GoalNudge n;
    n.goalId = g->id;
    n.text = count_scalars(g->text) > 24 ? truncate_chars(g->text, 23) + "…" : g->text;
    n.scope = kind;
    n.dueDate = due;
    n.daysPast = static_cast<uint32_t>(sat_sub(*t, *d) / kMsPerDay);
    out.push_back(std::move(n));
  }
  return out;
}

}  // namespace tide
