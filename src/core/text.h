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

// The one reader of UTF-8 (well-formed: no overlong forms, no surrogates,
// nothing past U+10FFFF). The length of the well-formed sequence at text[i],
// or 0 when none starts there.
std::size_t utf8_sequence(std::string_view text, std::size_t i);

// Whether the whole text is well-formed UTF-8.
bool valid_utf8(std::string_view text);

// The text as the user may read it: each byte that does not start a
// well-formed sequence reads as U+FFFD.
std::string lossy_utf8(std::string_view text);

// Number of Unicode scalar values; a byte that does not start a valid
// UTF-8 sequence counts as one.
std::size_t count_scalars(std::string_view text);

// The first n scalar values of the text; never splits a character.
std::string truncate_chars(std::string_view text, std::size_t n);

// A copy with A-Z lowered; other bytes (UTF-8 included) stay as they are.
std::string ascii_lower(std::string_view text);

}  // namespace tide
