// Strict JSON parsing, then the value reader as the start-up load uses it.
#include <cstdint>
#include <string_view>

#include "store/load.h"
#include "store/store_data.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto parsed = tide::parse_json_text(bytes);
  if (!parsed) return 0;
  auto doc = tide::value_read_store_data_file(std::move(*parsed));
  if (doc) (void)tide::write_pretty(*doc);
  return 0;
}
