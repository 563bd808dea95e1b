// The reference data compiled into the program (data/travel/).
#pragma once

#include <string>
#include <string_view>

namespace tide {

std::string_view builtin_city_table_text();
std::string_view builtin_landmark_table_text();
std::string_view builtin_poi_index_blob();

// The built-in bytes, or the whole file named by the environment variable
// when it is set (empty when that file cannot be read).
std::string builtin_or_override(std::string_view builtin, const char* envVar);

}  // namespace tide
