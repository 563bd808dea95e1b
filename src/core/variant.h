#pragma once
// Variant texts are picked by an FNV-1a 64-bit hash of a seed text, so the
// same day and counts always give the same line.

#include <cstdint>
#include <string_view>

namespace tide {

constexpr uint64_t fnv1a64(std::string_view bytes) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (char c : bytes) {
    h ^= static_cast<uint8_t>(c);
    h *= 0x100000001b3ULL;  // wraps modulo 2^64
  }
  return h;
}

// (h + k) mod m with the addition wrapping in 64 bits.
constexpr uint64_t pick_variant(uint64_t h, uint64_t k, uint64_t m) { return (h + k) % m; }

}  // namespace tide
