#pragma once
// The per-start key that binds every page request to this process's own bridge.

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace tide {

// Z85: each 4 bytes as a big-endian number, written as 5 base-85 digits. The input
// length must be a multiple of 4.
std::string z85_encode(std::span<const std::uint8_t> bytes);

// 16 bytes from the kernel's entropy source, Z85-encoded (20 characters).
std::expected<std::string, std::string> make_invoke_key();

}  // namespace tide
