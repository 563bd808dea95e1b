// Strict JSON parsing, then the value reader as the start-up load path decides;
// the load path's own reading (straight from the text where it can) must give
// the same verdict, document and reason.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "store/load.h"
#include "store/store_data.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto loaded = tide::read_store_data_file(bytes);
  auto parsed = tide::parse_json_text(bytes);
  if (!parsed) {
    if (loaded || loaded.error() != parsed.error()) std::abort();
    return 0;
  }
  auto doc = tide::value_read_store_data_file(std::move(*parsed));
  if (loaded.has_value() != doc.has_value()) std::abort();
  if (doc) {
    if (!(*loaded == *doc)) std::abort();
    (void)tide::write_pretty(*doc);
  } else if (loaded.error() != doc.error()) {
    std::abort();
  }
  return 0;
}
