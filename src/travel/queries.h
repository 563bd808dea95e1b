// The texts sent to the services: number forms and the Overpass queries.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tide {

// The shortest plain decimal that reads back to the same double: no
// exponent, no decimal point for a whole value (31.2222, 31).
std::string shortest_plain(double value);
// Exactly `decimals` digits after the point (-0.000 never: a zero is "0.000").
std::string fixed_decimals(double value, int decimals);

// The candidate query around a point; the radius is clamped to 3,000..25,000.
std::string overpass_candidate_query(uint32_t radiusM, double lat, double lon);

// The name query within 50 km of a point (the name already cleaned).
std::string overpass_name_query(std::string_view name, double lat, double lon);

// Keeps letters and digits (any script), white space, "-" and "_"; runs of
// white space become one space; trimmed; cut to 64 characters.
std::string clean_overpass_name(std::string_view query);

}  // namespace tide
