#include "ai/profile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "core/day_key.h"
#include "core/saturating.h"
#include "core/schedule.h"
#include "core/text.h"

namespace tide {

namespace {

using nlohmann::json;

bool filled(const std::string& s) { return !trim_unicode(s).empty(); }

struct DayWindow {
  int64_t start = 0;
  int64_t end = 0;
  std::string key;
  std::string plainDate;
};

struct DayTally {
  int64_t activeMs = 0;
  int64_t lastCareAt = 0;
  uint32_t careCount = 0;
};

int64_t overlap(int64_t aStart, int64_t aEnd, int64_t bStart, int64_t bEnd) {
  return std::max<int64_t>(0, sat_sub(std::min(aEnd, bEnd), std::max(aStart, bStart)));
}

json optional_json(const auto& v) { return v ? json(*v) : json(nullptr); }

std::string_view mood_label(const std::string& mood) {
  if (mood == "great") return "很好";
  if (mood == "good") return "不错";
  if (mood == "ok") return "还行";
  if (mood == "low") return "有点低落";
  return "说不清";
}

}  // namespace

bool is_ai_configured(const AiSettings& ai) {
  switch (ai.provider) {
    case AiProvider::disabled:
      return false;
    case AiProvider::openaiCompatible:
      return filled(ai.apiKey) && filled(ai.baseUrl) && filled(ai.model);
    case AiProvider::ollama:
      return filled(ai.ollamaModel);
    case AiProvider::localAgent:
      switch (ai.agentTransport) {
        case AgentTransport::auto_:
          return filled(ai.agentPreset) || filled(ai.agentCommand);
        case AgentTransport::acp:
          return filled(ai.agentCommand);
        case AgentTransport::http:
          return filled(ai.agentEndpoint);
        case AgentTransport::cli:
          return filled(ai.agentCommand);
      }
  }
  return false;
}

std::string_view ai_provider_telemetry_name(AiProvider p) {
  switch (p) {
    case AiProvider::disabled:
      return "disabled";
    case AiProvider::openaiCompatible:
      return "openai_compatible";
    case AiProvider::ollama:
      return "ollama";
    case AiProvider::localAgent:
      return "local_agent";
  }
  return "disabled";
}

int64_t local_midnight_days_back(int64_t time, int n) {
  const auto local = local_from_ms(time);
  if (!local) return time;
  const auto instants = local_from_naive(add_days(local->date, -n), 0, 0, 0);
  if (instants.empty()) return time;
  return instants.front();
}

std::optional<uint32_t> prompt_confirm_rate(const std::vector<PromptOutcome>& outcomes, CareType type) {
  uint32_t confirmed = 0, total = 0;
  for (const auto& o : outcomes) {
    if (o.careType != type) continue;
    if (o.action == "confirmed") ++confirmed;
    if (o.action == "confirmed" || o.action == "dismissed" || o.action == "snoozed") ++total;
  }
  if (total == 0) return std::nullopt;
  return (confirmed * 100 + total / 2) / total;
}

BehaviorSummary summarize_recent_mood(const StoreData& doc, int64_t now, bool eventsInTimeOrder) {
  const uint8_t c = capped_cutoff(doc.settings.work.dayCutoffHour);
  std::vector<DayWindow> windows;
  windows.reserve(14);
  for (int n = 13; n >= 0; --n) {
    DayWindow w;
    w.start = local_midnight_days_back(now, n) + int64_t{c} * kMsPerHour;
    w.end = w.start + kMsPerDay;
    w.key = logical_day_key(w.start + 1000, c);
    w.plainDate = date_key(w.start + 1000);
    windows.push_back(std::move(w));
  }
  std::map<std::string, DayTally> days;
  for (const auto& w : windows) {
    DayTally t;
    for (const auto& s : doc.segments) {
      if (s.state != ActivityState::active) continue;
      sat_accumulate(t.activeMs, overlap(w.start, w.end, s.start, s.end.value_or(now)));
    }
    days.insert_or_assign(w.key, t);
  }
  // Only events near the windows can carry one of their keys: the rest are
  // skipped without placing them in local time.
  const int64_t nearFrom = windows.front().start - 2 * kMsPerDay;
  const int64_t nearTo = windows.back().end + 2 * kMsPerDay;
  const auto firstNear = eventsInTimeOrder ? std::ranges::partition_point(
                                                 doc.events, [&](const CareEvent& e) { return e.startTime < nearFrom; })
                                           : doc.events.begin();
  for (auto at = firstNear; at != doc.events.end(); ++at) {
    const CareEvent& e = *at;
    if (!e.confirmedByUser || e.startTime < nearFrom || e.startTime > nearTo) continue;
    auto it = days.find(logical_day_key(e.startTime, c));
    if (it == days.end()) continue;
    it->second.careCount += 1;
    it->second.lastCareAt = std::max(it->second.lastCareAt, e.startTime);
  }

  BehaviorSummary s;
  int64_t activeTotal = 0;
  uint32_t hourSum = 0, hourCount = 0;
  for (const auto& [key, t] : days) {
    if (t.activeMs > 0 || t.careCount > 0) ++s.sampleDays;
    sat_accumulate(activeTotal, t.activeMs);
    if (t.lastCareAt >= 1) {
      const auto local = local_from_ms(t.lastCareAt);
      hourSum += local ? static_cast<uint32_t>(local->hour) : 0;
      ++hourCount;
    }
  }
  if (s.sampleDays > 0)
    s.avgActiveMin = static_cast<uint32_t>(std::round(static_cast<double>(activeTotal / 60'000) / s.sampleDays));
  if (hourCount > 0) s.avgOffworkHour = static_cast<uint8_t>(hourSum / hourCount);

  const int64_t outcomeFrom = windows.back().start - 13 * kMsPerDay;
  std::vector<PromptOutcome> recent;
  for (const auto& o : doc.ai.promptOutcomes)
    if (o.at >= outcomeFrom && o.at <= now) recent.push_back(o);
  s.waterConfirmRate = prompt_confirm_rate(recent, CareType::water);
  s.eyesConfirmRate = prompt_confirm_rate(recent, CareType::eyes);
  s.movementConfirmRate = prompt_confirm_rate(recent, CareType::movement);

  std::map<uint8_t, uint32_t> snoozes;
  for (const auto& o : recent)
    if (o.action == "snoozed") ++snoozes[o.hour];
  std::vector<std::pair<uint8_t, uint32_t>> peaks(snoozes.begin(), snoozes.end());
  std::stable_sort(peaks.begin(), peaks.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  for (std::size_t i = 0; i < peaks.size() && i < 2; ++i) s.snoozePeakHours.push_back(peaks[i].first);

  std::vector<std::pair<CareType, uint32_t>> rated;
  if (s.waterConfirmRate) rated.emplace_back(CareType::water, *s.waterConfirmRate);
  if (s.eyesConfirmRate) rated.emplace_back(CareType::eyes, *s.eyesConfirmRate);
  if (s.movementConfirmRate) rated.emplace_back(CareType::movement, *s.movementConfirmRate);
  if (rated.size() == 1) {
    s.strongestCare = rated.front().first;
  } else if (rated.size() > 1) {
    auto strongest = rated.front(), weakest = rated.front();
    for (std::size_t i = 1; i < rated.size(); ++i) {
      if (rated[i].second >= strongest.second) strongest = rated[i];  // ties: the later
      if (rated[i].second < weakest.second) weakest = rated[i];       // ties: the earlier
    }
    s.strongestCare = strongest.first;
    s.weakestCare = weakest.first;
  }

  std::map<std::string, uint32_t> moods;
  uint32_t moodTotal = 0;
  for (const auto& r : doc.reflections) {
    if (!r.mood || trim_unicode(*r.mood).empty()) continue;
    const bool inWindow =
        std::any_of(windows.begin(), windows.end(), [&](const DayWindow& w) { return w.plainDate == r.date; });
    if (!inWindow) continue;
    ++moods[*r.mood];
    ++moodTotal;
  }
  if (moodTotal > 0) {
    // Highest count; equal counts: the text that sorts last (the map is in byte order).
    auto top = moods.begin();
    for (auto it = moods.begin(); it != moods.end(); ++it)
      if (it->second >= top->second) top = it;
    s.recentMoodSummary = "近两周心情多在「" + std::string(mood_label(top->first)) + "」（" +
                          std::to_string(top->second) + "/" + std::to_string(moodTotal) + " 天有记录）";
  }
  return s;
}

json behavior_summary_json(const BehaviorSummary& s) {
  auto care = [](const std::optional<CareType>& t) { return t ? json(std::string(enum_name(*t))) : json(nullptr); };
  return json{{"sampleDays", s.sampleDays},
              {"avgActiveMin", s.avgActiveMin},
              {"avgOffworkHour", optional_json(s.avgOffworkHour)},
              {"waterConfirmRate", optional_json(s.waterConfirmRate)},
              {"eyesConfirmRate", optional_json(s.eyesConfirmRate)},
              {"movementConfirmRate", optional_json(s.movementConfirmRate)},
              {"snoozePeakHours", s.snoozePeakHours},
              {"strongestCare", care(s.strongestCare)},
              {"weakestCare", care(s.weakestCare)},
              {"recentMoodSummary", optional_json(s.recentMoodSummary)}};
}

json build_behavior_profile(const StoreData& doc, int64_t now, const std::optional<LiveContextVector>& live) {
  const Settings& st = doc.settings;
  const uint8_t c = capped_cutoff(st.work.dayCutoffHour);
  const int64_t w = local_midnight_days_back(now, 6) + int64_t{c} * kMsPerHour;

  uint64_t careCount = 0, waterMl = 0, eyesCount = 0, movementCount = 0;
  for (const auto& e : doc.events) {
    if (!e.confirmedByUser || e.startTime < w) continue;
    ++careCount;
    auto has = [&](CareType t) { return std::find(e.types.begin(), e.types.end(), t) != e.types.end(); };
    if (has(CareType::water) && e.amountMl) waterMl += *e.amountMl;
    if (has(CareType::eyes)) ++eyesCount;
    if (has(CareType::movement)) ++movementCount;
  }
  int64_t activeMs = 0;
  for (const auto& s : doc.segments)
    if (s.state == ActivityState::active)
      sat_accumulate(activeMs, std::max<int64_t>(0, sat_sub(std::min(s.end.value_or(now), now), std::max(w, s.start))));

  std::vector<const Reflection*> refl;
  for (const auto& r : doc.reflections) refl.push_back(&r);
  std::stable_sort(refl.begin(), refl.end(),
                   [](const Reflection* a, const Reflection* b) { return a->createdAt > b->createdAt; });
  json reflections = json::array();
  for (std::size_t i = 0; i < refl.size() && i < 5; ++i)
    reflections.push_back(
        json{{"date", refl[i]->date}, {"text", refl[i]->text}, {"mood", optional_json(refl[i]->mood)}});

  json goals = json::array();
  for (const auto& g : doc.goals) {
    if (goals.size() >= 5) break;
    if (g.doneAt || g.archivedAt) continue;
    goals.push_back(json{{"text", g.text}, {"dueDate", optional_json(g.dueDate)}});
  }
  json memories = json::array();
  for (const auto& m : doc.ai.memories) memories.push_back(json{{"category", m.category}, {"text", m.text}});

  std::string city;
  if (st.userCity && filled(*st.userCity))
    city = std::string(trim_unicode(*st.userCity));
  else if (doc.travel.home)
    city = doc.travel.home->city;

  std::string localTime;
  if (auto lt = local_from_ms(now)) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s %02d:%02d", format_day_key(lt->date).c_str(), lt->hour, lt->minute);
    localTime = buf;
  }

  const BehaviorSummary summary = summarize_recent_mood(doc, now);
  json profile{{"nickname", st.nickname},
               {"profile", std::string(enum_name(st.profile))},
               {"city", city},
               {"behavior", behavior_summary_json(summary)},
               {"last7", json{{"careCount", careCount},
                              {"waterMl", waterMl},
                              {"eyesCount", eyesCount},
                              {"movementCount", movementCount},
                              {"activeMin", activeMs / 60'000}}},
               {"recentReflections", std::move(reflections)},
               {"goals", std::move(goals)},
               {"memories", std::move(memories)},
               {"localTime", localTime}};
  if (st.privacy.detectionEnabled && st.privacy.contextSignalsEnabled) {
    const ContextBaseline base = build_context_baseline(doc.context.slots, summary.avgOffworkHour);
    profile["contextMatrix"] = build_context_matrix(doc.context, base, live, now, c);
  }
  return profile;
}

}  // namespace tide
