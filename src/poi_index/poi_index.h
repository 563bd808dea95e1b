// The built-in index of scenic places ("TWPOI1"): a 32-byte header, then
// packed little-endian records, read front to back with a cursor; there is
// no search structure.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "store/travel_records.h"

namespace tide {

inline constexpr std::size_t kPoiHeaderSize = 32;

struct PoiIds;

// One record; the name and the id borrow the tables' bytes. The id is the
// record's stable id, empty for an index without one.
struct PoiRecord {
  std::string_view name;
  uint64_t ordinal = 0;
  float lat = 0;
  float lon = 0;
  uint8_t code = 0;
  uint8_t score = 0;
  std::string_view id;
};

// A blob and the record count of its header (0 for a blob shorter than the
// header). The magic, version and label are not checked. The built-in index
// carries its records' stable ids; another has none.
struct PoiIndex {
  std::string_view bytes;
  uint32_t count = 0;
  const PoiIds* ids = nullptr;
};

struct PoiCursor {
  std::string_view data;  // the record area, from offset 32
  std::size_t pos = 0;
  uint32_t remaining = 0;
  uint64_t ordinal = 0;
  const PoiIds* ids = nullptr;
};

PoiIndex poi_index_open(std::string_view blob);

// The process-wide index: the built-in blob with its ids, or the file named
// by TIDE_WELL_POI_INDEX without any (read once; a file that cannot be read
// leaves the built-in blob in use, with one line on standard error).
const PoiIndex& poi_index();

// A fresh cursor at the first record.
PoiCursor poi_index_cursor(const PoiIndex& index);

// The next record, or none at the end: no records left, a length of 0 or a
// record that runs past the blob (both end the reading for good), or a name
// that is not valid UTF-8. Never reads past the end of the blob.
std::optional<PoiRecord> poi_index_next(PoiCursor& cursor);

// Category text of a code: 0 "water", 1 "green", 2 "high", 3 "old",
// 4 "museum", 5 "city", 6 "other"; none above 6.
std::optional<std::string_view> poi_category_name(uint8_t code);

// provider "overture", providerId "overture/{id}" with the record's stable
// id ("overture/{ordinal}" for an index without ids), the name, the
// category of the code, the positions widened exactly; none for a code
// without a category.
std::optional<PlaceSnapshot> poi_record_place(const PoiRecord& record);

}  // namespace tide
