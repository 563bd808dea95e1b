#pragma once
// The off-work, yesterday and weekly receipts: counts from the document and
// two or three lines picked by a hash of the day and its counts. Also the
// per-day activity rhythm and the overdue-goal nudges.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/store_data.h"

namespace tide {

struct RhythmDay {
  std::string date;
  int64_t activeMs = 0;
  int64_t awayMs = 0;
  int64_t unknownMs = 0;
  int64_t longestActiveMs = 0;
  int64_t restMs = 0;
  uint32_t restCount = 0;
  bool highUsage = false;
  bool missing = false;
  friend bool operator==(const RhythmDay&, const RhythmDay&) = default;
};

struct GoalNudge {
  std::string goalId;
  std::string text;
  std::string scope;
  std::string dueDate;
  uint32_t daysPast = 0;
  friend bool operator==(const GoalNudge&, const GoalNudge&) = default;
};

struct DailyReceipt {
  std::string date;
  int64_t generatedAt = 0;
  uint32_t careCount = 0;
  uint32_t waterCount = 0;
  uint32_t waterMl = 0;
  uint32_t eyesCount = 0;
  uint32_t movementCount = 0;
  int64_t activeMs = 0;
  int64_t longestActiveMs = 0;
  uint32_t restCount = 0;
  int64_t restMs = 0;
  int64_t vitalityEarned = 0;
  std::string kind;
  std::vector<GoalNudge> goalNudges;
  std::vector<std::string> lines;
  friend bool operator==(const DailyReceipt&, const DailyReceipt&) = default;
};

struct WeeklyReceipt {
  std::string weekStart;
  std::string weekEnd;
  int64_t generatedAt = 0;
  uint32_t careCount = 0;
  uint32_t waterCount = 0;
  uint32_t waterMl = 0;
  uint32_t waterGoalDays = 0;
  uint32_t eyesCount = 0;
  uint32_t movementCount = 0;
  int64_t activeMs = 0;
  int64_t longestActiveMs = 0;
  uint32_t restCount = 0;
  int64_t vitalityEarned = 0;
  std::vector<std::string> tripsPlaces;
  std::vector<std::string> lines;
  friend bool operator==(const WeeklyReceipt&, const WeeklyReceipt&) = default;
};

using Span = std::pair<int64_t, int64_t>;

DailyReceipt compose_offwork_receipt(const StoreData& doc, int64_t now_ms);
std::optional<DailyReceipt> compose_yesterday_receipt(const StoreData& doc, int64_t now_ms);
std::optional<WeeklyReceipt> compose_weekly_receipt(const StoreData& doc, std::string_view week_start, int64_t now_ms);

// n days, oldest first, the last being the logical day of now.
std::vector<RhythmDay> build_rhythm_days(const std::vector<ActivitySegment>& segments, int64_t now_ms, std::size_t n,
                                         uint8_t cutoff_hour);

std::vector<GoalNudge> build_goal_nudges(const StoreData& doc, int64_t now_ms);
std::optional<std::string> evening_context_line(const std::vector<ContextSlotAggregate>& slots,
                                                std::string_view day_key);

std::pair<uint32_t, int64_t> count_rest_breaks(const std::vector<Span>& active, const std::vector<Span>& away);
void push_merged_interval(std::vector<Span>& spans, int64_t start, int64_t end);
int64_t sum_energy_on_day(const std::vector<RewardEntry>& ledger, std::string_view day_key, uint8_t cutoff_hour);
bool goal_nudge_before(const Goal& a, const Goal& b);
bool goal_not_skipped_today(const Goal& goal, std::string_view today, uint8_t cutoff_hour);
bool is_confirmed_care_on_day(const CareEvent& e, std::string_view day_key, uint8_t cutoff_hour);

template <>
struct RecordInfo<GoalNudge> {
  static constexpr std::string_view name = "GoalNudge";
  static constexpr auto fields =
      field_list(defaulted_field("goalId", &GoalNudge::goalId), defaulted_field("text", &GoalNudge::text),
                 defaulted_field("scope", &GoalNudge::scope), defaulted_field("dueDate", &GoalNudge::dueDate),
                 defaulted_field("daysPast", &GoalNudge::daysPast));
};

template <>
struct RecordInfo<DailyReceipt> {
  static constexpr std::string_view name = "DailyReceipt";
  static constexpr auto fields = field_list(
      defaulted_field("date", &DailyReceipt::date), defaulted_field("generatedAt", &DailyReceipt::generatedAt),
      defaulted_field("careCount", &DailyReceipt::careCount), defaulted_field("waterCount", &DailyReceipt::waterCount),
      defaulted_field("waterMl", &DailyReceipt::waterMl), defaulted_field("eyesCount", &DailyReceipt::eyesCount),
      defaulted_field("movementCount", &DailyReceipt::movementCount),
      defaulted_field("activeMs", &DailyReceipt::activeMs),
      defaulted_field("longestActiveMs", &DailyReceipt::longestActiveMs),
      defaulted_field("restCount", &DailyReceipt::restCount), defaulted_field("restMs", &DailyReceipt::restMs),
      defaulted_field("vitalityEarned", &DailyReceipt::vitalityEarned), defaulted_field("kind", &DailyReceipt::kind),
      defaulted_field("goalNudges", &DailyReceipt::goalNudges), defaulted_field("lines", &DailyReceipt::lines));
};

template <>
struct RecordInfo<WeeklyReceipt> {
  static constexpr std::string_view name = "WeeklyReceipt";
  static constexpr auto fields = field_list(
      defaulted_field("weekStart", &WeeklyReceipt::weekStart), defaulted_field("weekEnd", &WeeklyReceipt::weekEnd),
      defaulted_field("generatedAt", &WeeklyReceipt::generatedAt),
      defaulted_field("careCount", &WeeklyReceipt::careCount),
      defaulted_field("waterCount", &WeeklyReceipt::waterCount), defaulted_field("waterMl", &WeeklyReceipt::waterMl),
      defaulted_field("waterGoalDays", &WeeklyReceipt::waterGoalDays),
      defaulted_field("eyesCount", &WeeklyReceipt::eyesCount),
      defaulted_field("movementCount", &WeeklyReceipt::movementCount),
      defaulted_field("activeMs", &WeeklyReceipt::activeMs),
      defaulted_field("longestActiveMs", &WeeklyReceipt::longestActiveMs),
      defaulted_field("restCount", &WeeklyReceipt::restCount),
      defaulted_field("vitalityEarned", &WeeklyReceipt::vitalityEarned),
      defaulted_field("tripsPlaces", &WeeklyReceipt::tripsPlaces), defaulted_field("lines", &WeeklyReceipt::lines));
};

template <>
struct RecordInfo<RhythmDay> {
  static constexpr std::string_view name = "RhythmDay";
  static constexpr auto fields =
      field_list(defaulted_field("date", &RhythmDay::date), defaulted_field("activeMs", &RhythmDay::activeMs),
                 defaulted_field("awayMs", &RhythmDay::awayMs), defaulted_field("unknownMs", &RhythmDay::unknownMs),
                 defaulted_field("longestActiveMs", &RhythmDay::longestActiveMs),
                 // The snapshot, this record's only writer, puts the count first.
                 defaulted_field("restCount", &RhythmDay::restCount), defaulted_field("restMs", &RhythmDay::restMs),
                 defaulted_field("highUsage", &RhythmDay::highUsage), defaulted_field("missing", &RhythmDay::missing));
};

}  // namespace tide
