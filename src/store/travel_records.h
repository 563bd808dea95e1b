// Travel records. Placeholder until the real records land: an empty record
// that accepts any object.
#pragma once

#include "store/record.h"

namespace tide {

struct TravelState {
  bool operator==(const TravelState&) const = default;
};

template <>
struct RecordInfo<TravelState> {
  static constexpr std::string_view name = "TravelState";
  static constexpr auto fields = std::tuple{};
};

}  // namespace tide
