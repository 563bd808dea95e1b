#include "host/diary/goal_ops.h"

#include <algorithm>

#include "core/day_key.h"
#include "core/growth.h"
#include "core/saturating.h"
#include "core/schedule.h"
#include "core/text.h"

namespace tide {

namespace {

constexpr int64_t kDayMs = 86'400'000;
constexpr int64_t kWeekMs = 604'800'000;

uint8_t cutoff(const StoreData& d) { return std::min<uint8_t>(d.settings.work.dayCutoffHour, 6); }

Goal* find_goal(StoreData& d, std::string_view id) {
  for (auto& g : d.goals)
    if (g.id == id) return &g;
  return nullptr;
}

bool in_window(int64_t t, int64_t a, int64_t b) { return t >= a && t < b; }

}  // namespace

OpResult goal_add_apply(Host& host, std::optional<std::string> id, std::string_view text,
                        std::optional<std::string> scope) {
  const int64_t now = host.now();
  return emit_after(host, mutate_in_place(host.store(), [&](StoreData& d) -> std::expected<void, std::string> {
                      const std::string goalId =
                          id.value_or("goal_" + std::to_string(now) + "_" + std::to_string(d.goals.size()));
                      auto clean = validate_goal_text(text);
                      if (!clean) return std::unexpected(clean.error());
                      if (find_goal(d, goalId)) return std::unexpected(std::string("这条目标已经存在"));
                      Goal g;
                      g.id = goalId;
                      g.text = *clean;
                      g.createdAt = now;
                      g.updatedAt = now;
                      g.scope = normalize_period_kind(scope.value_or(""));
                      g.dueDate = period_end_key(g.scope, now, cutoff(d));
                      d.goals.push_back(std::move(g));
                      return {};
                    }));
}

OpResult goal_update_apply(Host& host, const std::string& id, std::string_view text, std::optional<std::string> scope) {
  const int64_t now = host.now();
  return emit_after(host, mutate_in_place(host.store(), [&](StoreData& d) -> std::expected<void, std::string> {
                      auto clean = validate_goal_text(text);
                      if (!clean) return std::unexpected(clean.error());
                      Goal* g = find_goal(d, id);
                      if (!g) return std::unexpected(std::string("找不到这条目标"));
                      if (g->archivedAt) return std::unexpected(std::string("目标已删除"));
                      g->text = *clean;
                      g->scope = normalize_period_kind(scope.value_or(""));
                      g->dueDate = period_end_key(g->scope, g->createdAt, cutoff(d));
                      g->updatedAt = now;
                      return {};
                    }));
}

OpResult goal_done_apply(Host& host, const std::string& id, bool done) {
  const int64_t now = host.now();
  return emit_after(
      host, mutate_in_place(host.store(), [&](StoreData& d) -> std::expected<void, std::string> {
        const uint8_t c = cutoff(d);
        const std::string today = logical_day_key(now, c);
        Goal* g = find_goal(d, id);
        if (!g) return std::unexpected(std::string("找不到这条目标"));
        const bool wasDone = g->doneAt.has_value();
        g->doneAt = done ? std::optional<int64_t>(now) : std::nullopt;
        g->skippedAt.reset();
        g->updatedAt = now;
        const std::string entryId = "goal:" + id + ":energy";
        if (!done) std::erase_if(d.ledger, [&](const RewardEntry& r) { return r.id == entryId; });
        // A skip keeps the reward, so the done after it is not a first one:
        // the goal's one entry decides, not the done flag.
        const bool rewarded =
            std::any_of(d.ledger.begin(), d.ledger.end(), [&](const RewardEntry& r) { return r.id == entryId; });
        if (done && !wasDone && !rewarded && !g->archivedAt && sat_sub(now, g->createdAt) >= kGoalRewardAgeMs) {
          std::vector<std::string> rewardedToday;
          for (const auto& r : d.ledger)
            if (r.id.starts_with("goal:") && r.id.ends_with(":energy") && logical_day_key(r.createdAt, c) == today &&
                std::find(rewardedToday.begin(), rewardedToday.end(), r.sourceEventId) == rewardedToday.end())
              rewardedToday.push_back(r.sourceEventId);
          if (rewardedToday.size() < 2)
            d.ledger.push_back(RewardEntry{entryId, RewardKind::energy, 6, "goal:" + id, now});
        }
        return {};
      }));
}

OpResult goal_skip_apply(Host& host, const std::string& id) {
  const int64_t now = host.now();
  return emit_after(host, mutate_in_place(host.store(), [&](StoreData& d) -> std::expected<void, std::string> {
                      Goal* g = find_goal(d, id);
                      if (!g) return std::unexpected(std::string("找不到这条目标"));
                      g->skippedAt = now;
                      g->doneAt.reset();
                      g->updatedAt = now;
                      return {};
                    }));
}

OpResult goal_archive_apply(Host& host, const std::string& id) {
  const int64_t now = host.now();
  return emit_after(host, mutate_in_place(host.store(), [&](StoreData& d) -> std::expected<void, std::string> {
                      Goal* g = find_goal(d, id);
                      if (!g) return std::unexpected(std::string("找不到这条目标"));
                      g->archivedAt = now;
                      g->updatedAt = now;
                      return {};
                    }));
}

OpResult reflection_save_apply(Host& host, const std::string& date, std::string_view text,
                               std::optional<std::string> mood) {
  const int64_t now = host.now();
  // A diary note is written with thought: it answers after its save.
  return emit_after(
      host, mutate_saved(host.store(), [&](StoreData& d) -> std::expected<void, std::string> {
        if (!parse_day_key(date)) return std::unexpected(std::string("日期格式应为 YYYY-MM-DD"));
        const std::string t(trim_unicode(text));
        if (count_scalars(t) > 280) return std::unexpected(std::string("日结最多 280 个字符"));
        if (mood && *mood != "low" && *mood != "ok" && *mood != "good" && *mood != "great")
          return std::unexpected(std::string("未知的心情选项"));
        if (t.empty()) return std::unexpected(std::string("写一句话再保存，或直接跳过"));
        for (auto& r : d.reflections)
          if (r.date == date) {
            r.text = t;
            r.mood = mood;
            r.updatedAt = now;
            return {};
          }
        d.reflections.push_back(Reflection{"refl_" + std::to_string(now) + "_" + std::to_string(d.reflections.size()),
                                           date, t, mood, now, now});
        return {};
      }));
}

OpResult reflection_delete_apply(Host& host, const std::string& date) {
  return emit_after(host, mutate_saved(host.store(), [&](StoreData& d) -> std::expected<void, std::string> {
                      if (std::erase_if(d.reflections, [&](const Reflection& r) { return r.date == date; }) == 0)
                        return std::unexpected(std::string("这一天还没有日结"));
                      return {};
                    }));
}

std::expected<nlohmann::ordered_json, std::string> weekly_review(const StoreData& doc, std::string_view weekStart,
                                                                 int64_t now) {
  const auto m = parse_day_key(weekStart);
  if (!m) return std::unexpected(std::string("周起始日期格式应为 YYYY-MM-DD"));
  const uint8_t c = cutoff(doc);
  const int64_t start = *m + int64_t{c} * 3'600'000;
  const int64_t end = start + kWeekMs;
  uint32_t waterGoal = 1700;
  if (auto it = doc.settings.care.find(CareType::water); it != doc.settings.care.end())
    waterGoal = std::max<uint32_t>(it->second.dailyMl, 500);

  std::vector<const Goal*> done;
  std::vector<const Goal*> open;
  for (const auto& g : doc.goals) {
    if (g.doneAt && in_window(*g.doneAt, start, end)) done.push_back(&g);
    if (!g.doneAt && !g.archivedAt) {
      const auto due = g.dueDate ? parse_day_key(*g.dueDate) : std::nullopt;
      if (in_window(g.createdAt, start, end) || (due && in_window(*due, start, end))) open.push_back(&g);
    }
  }
  std::vector<const CareEvent*> events;
  for (const auto& e : doc.events)
    if (e.confirmedByUser && !e.types.empty() && in_window(e.startTime, start, end)) events.push_back(&e);
  std::vector<const Reflection*> refl;
  for (const auto& r : doc.reflections) {
    const auto day = parse_day_key(r.date);
    if (day && in_window(*day, *m, *m + kWeekMs)) refl.push_back(&r);
  }

  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["start"] = std::string(weekStart);
  out["end"] = date_key(*m + 6 * kDayMs);
  auto list = [](const auto& items) {
    auto arr = nlohmann::ordered_json::array();
    for (const auto* p : items) arr.push_back(to_value(*p));
    return arr;
  };
  out["goalsDone"] = list(done);
  out["goalsOpen"] = list(open);
  out["careEvents"] = list(events);
  out["reflections"] = list(refl);
  auto days = nlohmann::ordered_json::array();
  for (int i = 0; i < 7; ++i) {
    const int64_t y = start + i * kDayMs;
    const int64_t z = y + kDayMs;
    const std::string key = date_key(*m + i * kDayMs);
    uint64_t careCount = 0;
    uint32_t waterMl = 0;
    for (const auto* e : events)
      if (in_window(e->startTime, y, z)) {
        ++careCount;
        if (e->amountMl && std::find(e->types.begin(), e->types.end(), CareType::water) != e->types.end())
          sat_accumulate(waterMl, *e->amountMl);
      }
    uint64_t goalCount = 0;
    for (const auto* g : done)
      if (in_window(*g->doneAt, y, z)) ++goalCount;
    const bool hasReflection =
        std::any_of(refl.begin(), refl.end(), [&](const Reflection* r) { return r->date == key; });
    int64_t activeMs = 0;
    std::vector<std::pair<int64_t, int64_t>> stretches;
    for (const auto& s : doc.segments) {
      if (s.state != ActivityState::active) continue;
      const int64_t a = std::max(s.start, y);
      const int64_t b = std::min(s.end.value_or(now), z);
      if (a >= b) continue;
      activeMs += b - a;
      if (!stretches.empty() && a <= stretches.back().second + 1000)
        stretches.back().second = std::max(stretches.back().second, b);
      else
        stretches.emplace_back(a, b);
    }
    int64_t longest = 0;
    for (const auto& [a, b] : stretches) longest = std::max(longest, b - a);
    nlohmann::ordered_json day = nlohmann::ordered_json::object();
    day["date"] = key;
    day["careCount"] = careCount;
    day["goalCount"] = goalCount;
    day["reflection"] = hasReflection;
    day["missing"] = y <= now && careCount == 0 && goalCount == 0 && activeMs == 0 && !hasReflection;
    day["waterMl"] = waterMl;
    day["waterGoalMl"] = waterGoal;
    day["activeMs"] = activeMs;
    day["longestActiveMs"] = longest;
    days.push_back(std::move(day));
  }
  out["days"] = std::move(days);
  return out;
}

}  // namespace tide
