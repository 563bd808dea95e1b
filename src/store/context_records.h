// Context statistics records. Placeholder until the real records land:
// an empty record that accepts any object.
#pragma once

#include "store/record.h"

namespace tide {

struct ContextState {
  bool operator==(const ContextState&) const = default;
};

template <>
struct RecordInfo<ContextState> {
  static constexpr std::string_view name = "ContextState";
  static constexpr auto fields = std::tuple{};
};

}  // namespace tide
