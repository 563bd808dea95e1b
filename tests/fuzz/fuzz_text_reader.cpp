// The data file's text reader on arbitrary bytes; an accepted document must
// write text that reads again and writes the same text (what the save checks).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "store/store_data.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto doc = tide::read_text<tide::StoreData>(bytes);
  if (!doc) return 0;
  const std::string text = tide::write_pretty(*doc);
  auto again = tide::read_text<tide::StoreData>(text);
  if (!again || tide::write_pretty(*again) != text) std::abort();
  return 0;
}
