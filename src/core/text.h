#pragma once
// UTF-8 helpers shared by every text rule: trimming by the Unicode
// White_Space property and lengths counted in scalar values, never bytes.

#include <cstddef>
#include <string>
#include <string_view>

namespace tide {

// True for the code points with the Unicode White_Space property
// (including U+3000, which Chinese input methods type as a blank).
bool is_unicode_white_space(char32_t c);

// Removes White_Space code points from both ends.
std::string_view trim_unicode(std::string_view text);

// Number of Unicode scalar values; a byte that does not start a valid
// UTF-8 sequence counts as one.
std::size_t count_scalars(std::string_view text);

// The first n scalar values of the text; never splits a character.
std::string truncate_chars(std::string_view text, std::size_t n);

// A copy with A-Z lowered; other bytes (UTF-8 included) stay as they are.
std::string ascii_lower(std::string_view text);

}  // namespace tide
