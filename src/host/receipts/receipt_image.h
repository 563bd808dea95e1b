// Saving a rendered receipt as a PNG in the user's receipt album, and the
// check that only lets saved receipts be shown in the file manager.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tide {

inline constexpr size_t kReceiptImageMaxBytes = 15'728'640;

// The user's home folder: HOME when set (even empty), else USERPROFILE.
std::optional<std::string> home_dir();

// Strict standard-alphabet base64 with an optional PNG data-URL prefix.
// Blanks are skipped, the first "=" ends the input. Errors are user texts.
std::expected<std::string, std::string> decode_receipt_base64(std::string_view text);

// The PNG in the page's base64 text: decoded, and refused when empty, larger than
// kReceiptImageMaxBytes or without the PNG signature. Errors are user texts.
std::expected<std::string, std::string> decode_receipt_png(std::string_view pngBase64);

// Replaces NUL, control characters and " * / : < > ? \ | by "-".
std::string sanitize_file_name(std::string_view name);

// "tidemark-receipt-%Y%m%d-%H%M%S.png" in local time.
std::string default_receipt_name(int64_t now_ms);

// Decodes, checks and writes the image into TideMark inside the desktop's
// pictures folder (user-dirs.dirs), else ~/Pictures/TideMark, else
// ~/Downloads, never replacing or following anything already there.
// Answers the full path of the new file.
std::expected<std::string, std::string> save_receipt_image(std::string_view pngBase64,
                                                           const std::optional<std::string>& filename,
                                                           const std::optional<std::string>& home, int64_t now_ms);

// Canonical path of a saved receipt that may be revealed, or the refusal.
std::expected<std::string, std::string> receipt_reveal_target(std::string_view path,
                                                              const std::optional<std::string>& home);

}  // namespace tide
