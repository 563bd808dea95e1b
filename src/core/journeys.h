#pragma once
// The eight built-in journeys: five growth stages and three further ones.

#include <cstdint>
#include <string_view>
#include <vector>

namespace tide {

struct JourneyStep {
  std::string_view text;
  std::vector<std::string_view> choices;  // empty or two
};

struct JourneyDefinition {
  std::string_view id;
  std::string_view kind;
  std::string_view title;
  std::string_view place;
  std::string_view intro;
  std::string_view unlockText;
  std::vector<JourneyStep> steps;
  std::string_view souvenirName;
  std::string_view souvenirText;
  std::string_view ending;
  std::string_view nextHint;
  uint32_t minStage = 0;
  uint64_t minCares = 0;
};

// The rows in their fixed order (the order of every journey list).
const std::vector<JourneyDefinition>& journey_definitions();

// The row with exactly this id, or null.
const JourneyDefinition* find_journey_definition(std::string_view id);

}  // namespace tide
