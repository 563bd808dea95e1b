// A "tide://snapshot-patch" payload applied as the page's bridge applies it
// (web/src/bridge/native.ts): whole blocks replace, a view's fields replace
// within it, a splice keeps a list's first and last records and puts
// the ones sent between.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tide::test {

// The snapshot `held` with the patch in place, and the keys the patch
// carried; none when the patch is for another snapshot or does not fit.
struct Patched {
  nlohmann::ordered_json snapshot;
  std::vector<std::string> keys;
};

inline std::optional<Patched> apply_snapshot_patch(const nlohmann::ordered_json& held,
                                                   const nlohmann::ordered_json& patch) {
  using nlohmann::ordered_json;
  if (!held.is_object() || !patch.is_object() || !patch.contains("base") || patch["base"] != held["version"] ||
      !patch["blocks"].is_object())
    return std::nullopt;
  Patched out{held, {}};
  ordered_json& next = out.snapshot;
  for (const auto& [key, value] : patch["blocks"].items()) {
    if (!held.contains(key)) return std::nullopt;
    next[key] = value;
    out.keys.push_back(key);
  }
  if (patch.contains("fields")) {
    for (const auto& [key, changed] : patch["fields"].items()) {
      if (!held.contains(key) || !held[key].is_object()) return std::nullopt;
      for (const auto& [field, value] : changed.items()) {
        if (!held[key].contains(field)) return std::nullopt;
        next[key][field] = value;
      }
      out.keys.push_back(key);
    }
  }
  if (patch.contains("splices")) {
    for (const auto& [key, splice] : patch["splices"].items()) {
      if (!held.contains(key) || !held[key].is_array()) return std::nullopt;
      const ordered_json& list = held[key];
      const std::size_t front = splice[0].get<std::size_t>();
      const std::size_t back = splice[1].get<std::size_t>();
      if (front + back > list.size()) return std::nullopt;
      ordered_json spliced = ordered_json::array();
      for (std::size_t i = 0; i < front; ++i) spliced.push_back(list[i]);
      for (const auto& record : splice[2]) spliced.push_back(record);
      for (std::size_t i = list.size() - back; i < list.size(); ++i) spliced.push_back(list[i]);
      next[key] = std::move(spliced);
      out.keys.push_back(key);
    }
  }
  return out;
}

}  // namespace tide::test
