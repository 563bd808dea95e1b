// Small hand-made place index blobs for tests; `count` overrides the
// header's record count to make blobs that stop early or promise too much.
#pragma once

#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tide::test {

struct PoiRec {
  std::string name;
  float lat, lon;
  uint8_t code, score;
};

inline std::string poi_blob(const std::vector<PoiRec>& recs, std::optional<uint32_t> count = std::nullopt) {
  auto put32 = [](std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  std::string out = std::string("TWPOI1") + std::string(2, '\0');
  put32(out, 1);
  put32(out, count.value_or(static_cast<uint32_t>(recs.size())));
  out += "2026-12-13.1";
  out += std::string(4, '\0');
  for (const auto& r : recs) {
    out += static_cast<char>(r.name.size() & 0xFF);
    out += static_cast<char>(r.name.size() >> 8);
    out += r.name;
    put32(out, std::bit_cast<uint32_t>(r.lat));
    put32(out, std::bit_cast<uint32_t>(r.lon));
    out += static_cast<char>(r.code);
    out += static_cast<char>(r.score);
  }
  return out;
}

}  // namespace tide::test
