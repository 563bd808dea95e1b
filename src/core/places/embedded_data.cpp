// The files of data/travel/ assembled straight into read-only data; the
// build passes the folder as TIDE_TRAVEL_DATA_DIR.
#include <string_view>

#include "core/places/builtin_data.h"

// The files' digest: it changes the preprocessed text whenever a file
// changes, so a compiler cache never hands back an object with old bytes.
#define TIDE_TEXT2(x) #x
#define TIDE_TEXT(x) TIDE_TEXT2(x)
[[maybe_unused]] static constexpr char kTravelDataSum[] = TIDE_TEXT(TIDE_TRAVEL_DATA_SUM);

#define TIDE_INCBIN(sym, file)                                                                                        \
  __asm__(".pushsection .rodata\n.balign 16\n.local " #sym "_begin\n" #sym "_begin:\n.incbin \"" TIDE_TRAVEL_DATA_DIR \
          "/" file "\"\n.local " #sym "_end\n" #sym "_end:\n.byte 0\n.popsection\n")

TIDE_INCBIN(tide_city_table, "city_table.json");
TIDE_INCBIN(tide_landmark_table, "landmark_table.json");
TIDE_INCBIN(tide_poi_index, "poi_index.bin");
TIDE_INCBIN(tide_poi_precision, "poi_precision.bin");
TIDE_INCBIN(tide_poi_ids, "poi_ids.txt");
TIDE_INCBIN(tide_poi_earlier, "poi_earlier.bin");
TIDE_INCBIN(tide_city_regions, "city_regions.tsv");

extern "C" {
extern const char tide_city_table_begin[], tide_city_table_end[];
extern const char tide_landmark_table_begin[], tide_landmark_table_end[];
extern const char tide_poi_index_begin[], tide_poi_index_end[];
extern const char tide_poi_precision_begin[], tide_poi_precision_end[];
extern const char tide_poi_ids_begin[], tide_poi_ids_end[];
extern const char tide_poi_earlier_begin[], tide_poi_earlier_end[];
extern const char tide_city_regions_begin[], tide_city_regions_end[];
}

namespace tide {

namespace {
std::string_view span(const char* begin, const char* end) {
  return std::string_view(begin, static_cast<std::size_t>(end - begin));
}
}  // namespace

std::string_view builtin_city_table_text() { return span(tide_city_table_begin, tide_city_table_end); }
std::string_view builtin_landmark_table_text() { return span(tide_landmark_table_begin, tide_landmark_table_end); }
std::string_view builtin_poi_index_blob() { return span(tide_poi_index_begin, tide_poi_index_end); }
std::string_view builtin_poi_precision_blob() { return span(tide_poi_precision_begin, tide_poi_precision_end); }
std::string_view builtin_poi_ids_text() { return span(tide_poi_ids_begin, tide_poi_ids_end); }
std::string_view builtin_poi_earlier_blob() { return span(tide_poi_earlier_begin, tide_poi_earlier_end); }
std::string_view builtin_city_regions_text() { return span(tide_city_regions_begin, tide_city_regions_end); }

}  // namespace tide
