// Beside the built-in index: what keeps a place the same place when the
// index is rebuilt. Each record has a stable id (the code of the source row
// it was made from, e.g. "5a-85"); the records of earlier builds, whose
// places were stored by their ordinal ("overture/16"), can be found again.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "poi_index/poi_index.h"

namespace tide {

struct PoiIds {
  std::vector<std::string_view> byOrdinal;
  std::unordered_map<std::string_view, uint32_t> ordinals;
  std::vector<std::pair<float, float>> positions;  // by ordinal, as the index holds them
};

// One id a line, in record order; none unless every record of the index has
// one, non-empty and unique.
std::optional<PoiIds> poi_ids_open(std::string_view text, const PoiIndex& index);

// One record of an earlier build: its name's hash, its position and the
// ordinal of the same place in this index (none when it has none).
struct PoiEarlierRecord {
  uint32_t nameHash = 0;
  float lat = 0;
  float lon = 0;
  std::optional<uint32_t> ordinal;
};

// The earlier builds, oldest first, each in its record order.
struct PoiEarlier {
  std::vector<std::vector<PoiEarlierRecord>> builds;
};

// "TWPOLD1\0", the number of builds, then per build its record count and
// per record the hash, latitude, longitude (32-bit floats) and ordinal
// (0xFFFFFFFF for none), all little-endian; none when the blob is cut short
// or runs on.
std::optional<PoiEarlier> poi_earlier_open(std::string_view blob);

// The earlier builds of the built-in index; none with another index in use.
const PoiEarlier& poi_earlier();

// FNV-1a (32-bit) of the name's bytes.
uint32_t poi_name_hash(std::string_view name);

}  // namespace tide
