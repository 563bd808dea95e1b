// Settings read by the value reader, then validated.
#include <cstdint>
#include <string_view>

#include "store/store_data.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto parsed = tide::parse_json_text(bytes);
  if (!parsed) return 0;
  auto settings = tide::read_value<tide::Settings>(*parsed);
  if (!settings) return 0;
  for (const auto& problem : tide::validate_settings(*settings)) (void)problem;
  return 0;
}
