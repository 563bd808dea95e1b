// Goals, reflections and the weekly review of the diary book.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/emit.h"
#include "host/host.h"

namespace tide {

inline constexpr int64_t kGoalRewardAgeMs = 1'800'000;

OpResult goal_add_apply(Host& host, std::optional<std::string> id, std::string_view text,
                        std::optional<std::string> scope);
OpResult goal_update_apply(Host& host, const std::string& id, std::string_view text, std::optional<std::string> scope);
OpResult goal_done_apply(Host& host, const std::string& id, bool done);
OpResult goal_skip_apply(Host& host, const std::string& id);
OpResult goal_archive_apply(Host& host, const std::string& id);
OpResult reflection_save_apply(Host& host, const std::string& date, std::string_view text,
                               std::optional<std::string> mood);
OpResult reflection_delete_apply(Host& host, const std::string& date);

// The week's record as the page reads it (a pure function of the document).
std::expected<nlohmann::ordered_json, std::string> weekly_review(const StoreData& doc, std::string_view weekStart,
                                                                 int64_t now);

}  // namespace tide
