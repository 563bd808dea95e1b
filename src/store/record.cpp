#include "store/record.h"

namespace tide {

std::expected<nlohmann::json, ReadError> parse_json_text(std::string_view text) {
  json_detail::TextReader r(text);
  nlohmann::json value;
  if (!r.parse_value(value) || !r.end_document()) return std::unexpected(ReadError{r.message()});
  return value;
}

}  // namespace tide
