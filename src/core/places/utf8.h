// Walking UTF-8 text one scalar value at a time.
#pragma once

#include <cstddef>
#include <string_view>

namespace tide {

// Decodes the scalar value at `i` and moves `i` past it. A byte that does
// not start a valid sequence comes back as itself (U+0080..U+00FF range
// never occurs in valid text, so callers can tell) and advances by one.
inline char32_t next_scalar(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  auto cont = [&](std::size_t k) { return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80; };
  auto at = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k]) & 0x3F); };
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  if ((b0 & 0xE0) == 0xC0 && cont(1)) {
    const char32_t c = (static_cast<char32_t>(b0 & 0x1F) << 6) | at(1);
    if (c >= 0x80) {
      i += 2;
      return c;
    }
  } else if ((b0 & 0xF0) == 0xE0 && cont(1) && cont(2)) {
    const char32_t c = (static_cast<char32_t>(b0 & 0x0F) << 12) | (at(1) << 6) | at(2);
    if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) {
      i += 3;
      return c;
    }
  } else if ((b0 & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3)) {
    const char32_t c = (static_cast<char32_t>(b0 & 0x07) << 18) | (at(1) << 12) | (at(2) << 6) | at(3);
    if (c >= 0x10000 && c <= 0x10FFFF) {
      i += 4;
      return c;
    }
  }
  ++i;
  return b0;
}

inline bool is_cjk_ideograph(char32_t c) { return c >= 0x4E00 && c <= 0x9FFF; }

inline bool has_cjk_ideograph(std::string_view s) {
  for (std::size_t i = 0; i < s.size();)
    if (is_cjk_ideograph(next_scalar(s, i))) return true;
  return false;
}

}  // namespace tide
