// Reading a command's named arguments from the page's JSON object. Every
// reader names the command and the key in its error, so a rejected call says
// exactly what was wrong; a rejected call changes nothing.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tide {

// Care types as the page names them, in their fixed order (0, 1, 2).
enum class CareTypeArg : uint8_t { water = 0, eyes = 1, movement = 2 };
std::string_view care_type_arg_name(CareTypeArg t);

// One call from the page: the command name and its payload. A raw byte body
// (bytesBody) carries no named arguments at all.
struct Call {
  std::string name;
  nlohmann::json payload = nlohmann::json::object();
  bool bytesBody = false;
};

template <class T>
using ArgResult = std::expected<T, std::string>;

// The dispatcher's own texts.
std::string unknown_command_text(std::string_view name);
std::string missing_key_text(std::string_view command, std::string_view key);
std::string invalid_arg_text(std::string_view command, std::string_view key, std::string_view detail);
std::string bytes_payload_text(std::string_view command, std::string_view key);
std::string missing_state_text(std::string_view command, std::string_view key);

ArgResult<std::string> arg_read_text(const Call& call, std::string_view key);
ArgResult<std::optional<std::string>> arg_read_optional_text(const Call& call, std::string_view key);
ArgResult<bool> arg_read_bool(const Call& call, std::string_view key);
ArgResult<std::optional<bool>> arg_read_optional_bool(const Call& call, std::string_view key);
ArgResult<uint32_t> arg_read_u32(const Call& call, std::string_view key);
ArgResult<std::optional<uint32_t>> arg_read_optional_u32(const Call& call, std::string_view key);
ArgResult<int64_t> arg_read_i64(const Call& call, std::string_view key);
ArgResult<std::optional<int64_t>> arg_read_optional_i64(const Call& call, std::string_view key);
ArgResult<double> arg_read_f64(const Call& call, std::string_view key);
ArgResult<CareTypeArg> arg_read_care_type(const Call& call, std::string_view key);
ArgResult<std::vector<CareTypeArg>> arg_read_care_types(const Call& call, std::string_view key);
ArgResult<nlohmann::json> arg_read_json(const Call& call, std::string_view key);
ArgResult<std::optional<nlohmann::json>> arg_read_optional_json(const Call& call, std::string_view key);

// One care type from a JSON value: "water" or {"water": null}. The error is
// the detail part ("unknown variant …").
std::expected<CareTypeArg, std::string> parse_care_type_value(const nlohmann::json& v);

}  // namespace tide
