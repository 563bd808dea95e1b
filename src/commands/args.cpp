#include "commands/args.h"

#include <charconv>
#include <limits>

namespace tide {

using nlohmann::json;

namespace {

std::string number_text(double d) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, r.ptr);
}

// How an unexpected value is described: "string \"30\"", "integer `5`", …
std::string describe(const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer:
      return "integer `" + std::to_string(v.get<int64_t>()) + "`";
    case json::value_t::number_unsigned:
      return "integer `" + std::to_string(v.get<uint64_t>()) + "`";
    case json::value_t::number_float:
      return "floating point `" + number_text(v.get<double>()) + "`";
    case json::value_t::string:
      return "string " + json(v.get<std::string>()).dump();
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::string type_error(const json& v, std::string_view expected) {
  return "invalid type: " + describe(v) + ", expected " + std::string(expected);
}

// Shared front half of every reader: the bytes body, the missing key, null.
ArgResult<const json*> lookup(const Call& call, std::string_view key, bool optional) {
  if (call.bytesBody) return std::unexpected(bytes_payload_text(call.name, key));
  if (!call.payload.is_object()) {
    if (optional) return nullptr;
    return std::unexpected(missing_key_text(call.name, key));
  }
  auto it = call.payload.find(key);
  if (it == call.payload.end()) {
    if (optional) return nullptr;
    return std::unexpected(missing_key_text(call.name, key));
  }
  if (it->is_null() && optional) return nullptr;
  return &*it;
}

template <class T, class Parse>
ArgResult<T> required(const Call& call, std::string_view key, Parse parse) {
  auto v = lookup(call, key, false);
  if (!v) return std::unexpected(v.error());
  auto r = parse(**v);
  if (!r) return std::unexpected(invalid_arg_text(call.name, key, r.error()));
  return *r;
}

template <class T, class Parse>
ArgResult<std::optional<T>> optional_of(const Call& call, std::string_view key, Parse parse) {
  auto v = lookup(call, key, true);
  if (!v) return std::unexpected(v.error());
  if (*v == nullptr) return std::optional<T>{};
  auto r = parse(**v);
  if (!r) return std::unexpected(invalid_arg_text(call.name, key, r.error()));
  return std::optional<T>(std::move(*r));
}

std::expected<std::string, std::string> parse_text(const json& v) {
  if (!v.is_string()) return std::unexpected(type_error(v, "a string"));
  return v.get<std::string>();
}

std::expected<bool, std::string> parse_bool(const json& v) {
  if (!v.is_boolean()) return std::unexpected(type_error(v, "a boolean"));
  return v.get<bool>();
}

std::expected<uint32_t, std::string> parse_u32(const json& v) {
  if (v.is_number_unsigned()) {
    auto n = v.get<uint64_t>();
    if (n > std::numeric_limits<uint32_t>::max())
      return std::unexpected("invalid value: integer `" + std::to_string(n) + "`, expected u32");
    return static_cast<uint32_t>(n);
  }
  if (v.is_number_integer())  // negative
    return std::unexpected("invalid value: integer `" + std::to_string(v.get<int64_t>()) + "`, expected u32");
  return std::unexpected(type_error(v, "u32"));
}

std::expected<int64_t, std::string> parse_i64(const json& v) {
  if (v.is_number_unsigned()) {
    auto n = v.get<uint64_t>();
    if (n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
      return std::unexpected("invalid value: integer `" + std::to_string(n) + "`, expected i64");
    return static_cast<int64_t>(n);
  }
  if (v.is_number_integer()) return v.get<int64_t>();
  return std::unexpected(type_error(v, "i64"));
}

std::expected<double, std::string> parse_f64(const json& v) {
  if (!v.is_number()) return std::unexpected(type_error(v, "f64"));
  return v.get<double>();
}

std::expected<std::vector<CareTypeArg>, std::string> parse_care_types(const json& v) {
  if (!v.is_array()) return std::unexpected(type_error(v, "a sequence"));
  std::vector<CareTypeArg> out;
  out.reserve(v.size());
  for (const auto& e : v) {
    auto t = parse_care_type_value(e);
    if (!t) return std::unexpected(t.error());
    out.push_back(*t);
  }
  return out;
}

}  // namespace

std::string_view care_type_arg_name(CareTypeArg t) {
  switch (t) {
    case CareTypeArg::water:
      return "water";
    case CareTypeArg::eyes:
      return "eyes";
    case CareTypeArg::movement:
      return "movement";
  }
  return "water";
}

std::string unknown_command_text(std::string_view name) { return "command " + std::string(name) + " not found"; }
std::string missing_key_text(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}
std::string invalid_arg_text(std::string_view command, std::string_view key, std::string_view detail) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(detail);
}
std::string bytes_payload_text(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " expected a value for key " + std::string(key) +
         " but the IPC call used a bytes payload";
}
std::string missing_state_text(std::string_view command, std::string_view key) {
  return "state not managed for field `" + std::string(key) + "` on command `" + std::string(command) + "`";
}

std::expected<CareTypeArg, std::string> parse_care_type_value(const json& v) {
  static constexpr std::string_view kVariants = "expected one of `water`, `eyes`, `movement`";
  auto by_name = [](std::string_view n) -> std::expected<CareTypeArg, std::string> {
    if (n == "water") return CareTypeArg::water;
    if (n == "eyes") return CareTypeArg::eyes;
    if (n == "movement") return CareTypeArg::movement;
    return std::unexpected("unknown variant `" + std::string(n) + "`, " + std::string(kVariants));
  };
  if (v.is_string()) return by_name(v.get_ref<const std::string&>());
  if (v.is_object()) {
    if (v.size() != 1) return std::unexpected(type_error(v, "a care type"));
    auto it = v.begin();
    auto t = by_name(it.key());
    if (!t) return t;
    if (!it.value().is_null()) return std::unexpected(type_error(it.value(), "unit variant"));
    return t;
  }
  return std::unexpected(type_error(v, "a care type"));
}

ArgResult<std::string> arg_read_text(const Call& c, std::string_view k) {
  return required<std::string>(c, k, parse_text);
}
ArgResult<std::optional<std::string>> arg_read_optional_text(const Call& c, std::string_view k) {
  return optional_of<std::string>(c, k, parse_text);
}
ArgResult<bool> arg_read_bool(const Call& c, std::string_view k) { return required<bool>(c, k, parse_bool); }
ArgResult<std::optional<bool>> arg_read_optional_bool(const Call& c, std::string_view k) {
  return optional_of<bool>(c, k, parse_bool);
}
ArgResult<uint32_t> arg_read_u32(const Call& c, std::string_view k) { return required<uint32_t>(c, k, parse_u32); }
ArgResult<std::optional<uint32_t>> arg_read_optional_u32(const Call& c, std::string_view k) {
  return optional_of<uint32_t>(c, k, parse_u32);
}
ArgResult<int64_t> arg_read_i64(const Call& c, std::string_view k) { return required<int64_t>(c, k, parse_i64); }
ArgResult<std::optional<int64_t>> arg_read_optional_i64(const Call& c, std::string_view k) {
  return optional_of<int64_t>(c, k, parse_i64);
}
ArgResult<double> arg_read_f64(const Call& c, std::string_view k) { return required<double>(c, k, parse_f64); }
ArgResult<CareTypeArg> arg_read_care_type(const Call& c, std::string_view k) {
  return required<CareTypeArg>(c, k, parse_care_type_value);
}
ArgResult<std::vector<CareTypeArg>> arg_read_care_types(const Call& c, std::string_view k) {
  return required<std::vector<CareTypeArg>>(c, k, parse_care_types);
}
ArgResult<json> arg_read_json(const Call& c, std::string_view k) {
  // A JSON argument is handed over untouched, null included.
  if (c.bytesBody) return std::unexpected(bytes_payload_text(c.name, k));
  if (!c.payload.is_object() || !c.payload.contains(k)) return std::unexpected(missing_key_text(c.name, k));
  return c.payload.at(std::string(k));
}
ArgResult<std::optional<json>> arg_read_optional_json(const Call& c, std::string_view k) {
  return optional_of<json>(c, k, [](const json& v) -> std::expected<json, std::string> { return v; });
}

}  // namespace tide
