#include "store/record.h"

namespace tide {

std::expected<nlohmann::json, ReadError> parse_json_text(std::string_view text) {
  json_detail::TextReader r(text);
  nlohmann::json value;
  if (!r.parse_value(value) || !r.end_document()) return std::unexpected(ReadError{r.message()});
  return value;
}

std::string compact_json(const nlohmann::json& value) {
  std::string out;
  record_detail::write_json<false>(out, value, 0);
  return out;
}

}  // namespace tide
