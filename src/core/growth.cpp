#include "core/growth.h"

#include <algorithm>
#include <array>

#include "core/saturating.h"
#include "core/schedule.h"
#include "core/text.h"

namespace tide {
namespace {

constexpr std::array<std::string_view, 5> kStageNames = {"幼年", "成长期", "少年期", "青年期", "成熟期"};
// The two tables share names but not thresholds.
constexpr std::array<int64_t, 5> kEnergyThresholds = {0, 240, 720, 1600, 3000};
constexpr std::array<int64_t, 5> kXpThresholds = {0, 120, 360, 800, 1500};

StageInfo stage_from(const std::array<int64_t, 5>& table, int64_t total) {
  uint32_t index = 0;
  for (uint32_t i = 0; i < table.size(); ++i) {
    if (table[i] <= total) index = i;
  }
  StageInfo out{kStageNames[index], index, index < 4, 0};
  if (out.hasNext) out.nextThreshold = table[index + 1];
  return out;
}

}  // namespace

StageInfo stage_for_energy(int64_t total) { return stage_from(kEnergyThresholds, total); }
StageInfo stage_for_xp(int64_t total) { return stage_from(kXpThresholds, total); }

std::string_view stage_name(uint32_t index) { return kStageNames[std::min<uint32_t>(index, 4)]; }

uint32_t current_stage(const StoreData& doc, LedgerTally* tally) {
  int64_t energySum = 0, xpSum = 0;
  if (tally) {
    tally->update(doc.ledger);
    energySum = tally->energy;
    xpSum = tally->xp;
  } else {
    for (const auto& e : doc.ledger) {  // one pass for both sums: a year's ledger is long
      if (e.kind == RewardKind::energy)
        sat_accumulate(energySum, e.amount);
      else if (e.kind == RewardKind::xp)
        sat_accumulate(xpSum, e.amount);
    }
  }
  const uint64_t energy = stage_for_energy(energySum).index;
  const uint64_t xp = stage_for_xp(xpSum).index;
  const uint64_t best = std::max({energy, static_cast<uint64_t>(doc.travel.maxStage), xp});
  return static_cast<uint32_t>(std::min<uint64_t>(4, best));
}

int64_t today_vitality(const StoreData& doc, int64_t now_ms, const LedgerTally* tally) {
  const uint8_t h = capped_cutoff(doc.settings.work.dayCutoffHour);
  const auto reach = logical_day_reach(now_ms, h);
  if (!reach) {
    const std::string today = logical_day_key(now_ms, h);
    auto on_today = [&](int64_t t) { return logical_day_key(t, h) == today; };
    int64_t earned = 0;
    for (const auto& e : doc.ledger)
      if (e.kind == RewardKind::energy && on_today(e.createdAt)) sat_accumulate(earned, e.amount);
    int64_t spent = 0;
    for (const auto& s : doc.travel.spends)
      if (!s.refundedAt && on_today(s.at)) sat_accumulate(spent, s.amount);
    return std::max<int64_t>(0, sat_sub(earned, spent));
  }
  int64_t earned = 0;
  auto earn = [&](const RewardEntry& e) {
    if (e.kind == RewardKind::energy && reach->holds(e.createdAt)) sat_accumulate(earned, e.amount);
  };
  const auto& ledger = doc.ledger;
  std::size_t first = 0;
  if (tally && tally->inTimeOrder && tally->matches(ledger)) {
    // In time order: the day's entries are among the last ones.
    first = ledger.size();
    while (first > 0 && ledger[first - 1].createdAt >= reach->from) --first;
  }
  for (std::size_t i = first; i < ledger.size(); ++i) earn(ledger[i]);
  int64_t spent = 0;
  for (const auto& s : doc.travel.spends)
    if (!s.refundedAt && reach->holds(s.at)) sat_accumulate(spent, s.amount);
  return std::max<int64_t>(0, sat_sub(earned, spent));
}

uint64_t confirmed_care_count(const StoreData& doc) {
  uint64_t n = 0;
  for (const auto& e : doc.events) {
    if (e.confirmedByUser && !e.types.empty()) ++n;
  }
  return n;
}

JourneyState* find_journey_state(std::vector<JourneyState>& journeys, std::string_view id) {
  for (auto& j : journeys) {
    if (j.id == id) return &j;
  }
  return nullptr;
}

const JourneyState* find_journey_state(const std::vector<JourneyState>& journeys, std::string_view id) {
  for (const auto& j : journeys) {
    if (j.id == id) return &j;
  }
  return nullptr;
}

JourneyState& get_or_add_journey_state(StoreData& doc, const JourneyDefinition& def) {
  if (JourneyState* found = find_journey_state(doc.journeys, def.id)) return *found;
  JourneyState fresh;
  fresh.id = std::string(def.id);
  fresh.kind = std::string(def.kind);
  doc.journeys.push_back(std::move(fresh));
  return doc.journeys.back();
}

bool journey_requirements_met(uint32_t min_stage, uint64_t min_cares, const StoreData& doc) {
  if (current_stage(doc) < min_stage) return false;
  return confirmed_care_count(doc) >= min_cares;
}

GrowthStanding growth_standing(const StoreData& doc, LedgerTally* tally) {
  uint64_t needed = 0;
  for (const auto& def : journey_definitions()) needed = std::max(needed, def.minCares);
  GrowthStanding out;
  out.stage = current_stage(doc, tally);
  for (const auto& e : doc.events) {
    if (out.cares >= needed) break;
    if (e.confirmedByUser && !e.types.empty()) ++out.cares;
  }
  return out;
}

void unlock_journeys(StoreData& doc, int64_t now_ms, LedgerTally* tally) {
  // Once every journey is unlocked there is nothing to weigh: the standing
  // reads the whole ledger, every tick.
  if (std::ranges::all_of(journey_definitions(), [&doc](const JourneyDefinition& def) {
        const JourneyState* s = find_journey_state(doc.journeys, def.id);
        return s && s->unlockedAt;
      }))
    return;
  // Unlocking only adds journey states: the standing holds for the whole pass.
  const GrowthStanding standing = growth_standing(doc, tally);
  for (const auto& def : journey_definitions()) {
    if (!standing.meets(def.minStage, def.minCares)) continue;
    JourneyState& s = get_or_add_journey_state(doc, def);
    if (!s.unlockedAt) s.unlockedAt = now_ms;
  }
}

JourneyView build_growth_journeys_view(const JourneyDefinition& def, const JourneyState* s, const StoreData& doc) {
  GrowthStanding standing;
  standing.stage = current_stage(doc);
  standing.cares = confirmed_care_count(doc);
  return build_growth_journeys_view(def, s, standing);
}

JourneyView build_growth_journeys_view(const JourneyDefinition& def, const JourneyState* s,
                                       const GrowthStanding& standing) {
  JourneyView v;
  v.id = std::string(def.id);
  v.kind = std::string(def.kind);
  v.title = std::string(def.title);
  v.place = std::string(def.place);
  v.summary = std::string(def.intro);
  v.stepCount = def.steps.size();
  v.nextPreview = std::string(def.nextHint);

  const uint64_t cares = standing.cares;
  const uint32_t stage = standing.stage;
  v.unlocked = (s != nullptr && (s->unlockedAt || s->completedAt)) || standing.meets(def.minStage, def.minCares);
  if (v.unlocked) {
    v.entryHint = "已解锁";
  } else if (stage < def.minStage) {
    v.entryHint = std::string(def.unlockText) + "（现在 " + std::string(stage_name(stage)) + "）";
  } else {
    v.entryHint = std::string(def.unlockText) + "（还差 " +
                  std::to_string(def.minCares - std::min(cares, def.minCares)) + " 次确认关怀）";
  }
  v.completed = v.unlocked && s != nullptr && s->completedAt.has_value();
  v.available = v.unlocked && !v.completed;
  v.step = v.completed ? v.stepCount : (s != nullptr ? s->step : 0);
  v.started = s != nullptr && s->startedAt.has_value();
  v.startedAt = v.unlocked && s != nullptr ? s->startedAt : std::nullopt;
  if (s != nullptr && s->startedAt && !s->completedAt && s->step < v.stepCount) {
    const JourneyStep& step = def.steps[s->step];
    v.prompt = std::string(step.text);
    for (auto c : step.choices) v.choices.emplace_back(c);
  }
  if (v.completed) {
    v.result = std::string(def.ending);
    v.souvenir = std::string(def.souvenirName);
  }
  if (v.unlocked && s != nullptr) {
    const uint64_t walk = v.completed ? v.stepCount : std::min<uint64_t>(s->step, v.stepCount);
    std::size_t pointer = 0;
    for (uint64_t i = 0; i < walk; ++i) {
      const JourneyStep& step = def.steps[i];
      if (step.choices.empty()) continue;
      if (pointer < s->choices.size() && s->choices[pointer] < step.choices.size()) {
        v.trail.emplace_back(step.choices[s->choices[pointer]]);
      }
      ++pointer;
    }
  }
  return v;
}

void record_journey_completion(const JourneyDefinition& def, StoreData& doc, int64_t now_ms) {
  auto has = [&](const std::string& id) {
    return std::any_of(doc.discoveries.begin(), doc.discoveries.end(), [&](const Discovery& d) { return d.id == id; });
  };
  const std::string disc = "disc_" + std::string(def.id);
  if (!has(disc)) {
    Discovery d;
    d.id = disc;
    d.kind = std::string(def.kind);
    d.title = std::string(def.title);
    d.text = std::string(def.ending);
    d.at = now_ms;
    d.sourceId = std::string(def.id);
    doc.discoveries.push_back(std::move(d));
  }
  const std::string souv = "souv_" + std::string(def.id);
  if (!has(souv)) {
    Discovery d;
    d.id = souv;
    d.kind = "souvenir";
    d.title = std::string(def.souvenirName);
    d.text = std::string(def.souvenirText);
    d.at = now_ms;
    d.sourceId = std::string(def.id);
    doc.discoveries.push_back(std::move(d));
  }
}

void remember_op_id(StoreData& doc, std::string_view op_id) {
  if (std::find(doc.ops.begin(), doc.ops.end(), op_id) != doc.ops.end()) return;
  doc.ops.emplace_back(op_id);
  if (doc.ops.size() > kMaxStoredOpIds) {
    doc.ops.erase(doc.ops.begin(), doc.ops.begin() + static_cast<std::ptrdiff_t>(doc.ops.size() - kMaxStoredOpIds));
  }
}

std::expected<std::string, std::string> validate_goal_text(std::string_view text) {
  const std::string_view t = trim_unicode(text);
  if (t.empty()) return std::unexpected(std::string("写一句话再保存"));
  if (count_scalars(t) > 80) return std::unexpected(std::string("目标最多 80 个字符"));
  return std::string(t);
}

}  // namespace tide
