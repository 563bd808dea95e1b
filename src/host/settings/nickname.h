// The pet's name as the user sets it: trimmed, defaulted, and limited by
// what a reader sees as characters (extended grapheme clusters).
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace tide {

inline constexpr size_t kNicknameMaxVisible = 16;
inline constexpr std::string_view kDefaultNickname = "我的伙伴";

// Visible characters of UTF-8 text: a flag, an emoji with modifiers or
// joiners, or a letter with combining marks counts once.
size_t visible_char_count(std::string_view text);

// The name to store, or the refusal text.
std::expected<std::string, std::string> checked_nickname(std::string_view name);

}  // namespace tide
