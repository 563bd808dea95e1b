// The reference data compiled into the program (data/travel/).
#pragma once

#include <string>
#include <string_view>

namespace tide {

std::string_view builtin_city_table_text();
std::string_view builtin_landmark_table_text();
std::string_view builtin_poi_index_blob();
// Beside the index: how precise each built-in place's position is, each
// record's stable id, and the records of earlier builds.
std::string_view builtin_poi_precision_blob();
std::string_view builtin_poi_ids_text();
std::string_view builtin_poi_earlier_blob();
// Beside the city table: the region of each built-in city.
std::string_view builtin_city_regions_text();

// The file named by the environment variable, when it is set and can be read.
struct OverrideFile {
  bool set = false;   // the variable names a file
  bool read = false;  // and it was read into bytes
  std::string bytes;
};
OverrideFile read_override(const char* envVar);

// The built-in bytes, or the whole file named by the environment variable
// when it is set and readable; a file that cannot be read leaves the
// built-in bytes in use and says so in one line on standard error.
std::string builtin_or_override(std::string_view builtin, const char* envVar);

}  // namespace tide
