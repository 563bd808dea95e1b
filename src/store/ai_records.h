// AI records. Placeholder until the real records land: empty records that
// accept any object.
#pragma once

#include "store/record.h"

namespace tide {

struct AiState {
  bool operator==(const AiState&) const = default;
};

template <>
struct RecordInfo<AiState> {
  static constexpr std::string_view name = "AiState";
  static constexpr auto fields = std::tuple{};
};

struct AiSettings {
  bool operator==(const AiSettings&) const = default;
};

template <>
struct RecordInfo<AiSettings> {
  static constexpr std::string_view name = "AiSettings";
  static constexpr auto fields = std::tuple{};
};

}  // namespace tide
