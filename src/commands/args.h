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
#include <type_traits>
#include <utility>
#include <vector>

#include "store/record.h"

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
  std::string page;  // the label of the window whose page called (none: the harness, a test)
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

// A command's arguments are a plain struct with one field table, a flat list
// as the records have: each member's key in the page's object, in the order
// the keys are checked (the first bad one is the rejection). The member's type
// says how it is read; a std::optional member may be missing or null.
//   struct SnoozeArgs {
//     uint32_t minutes = 0;
//     static constexpr auto fields = field_list(arg("minutes", &SnoozeArgs::minutes));
//   };
template <class R, class M>
struct ArgField {
  std::string_view key;
  M R::*member;
};

template <class R, class M>
constexpr ArgField<R, M> arg(std::string_view key, M R::*member) {
  return {key, member};
}

struct NoArgs {
  static constexpr auto fields = field_list();
};

// Calls f on each entry of R's table in order while f returns true; true when
// every call did.
template <class R, class F>
constexpr bool each_arg(F&& f) {
  constexpr std::size_t n = std::remove_cvref_t<decltype(R::fields)>::size;
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return (true && ... && f(field_at<I>(R::fields)));
  }(std::make_index_sequence<n>{});
}

namespace args_detail {

template <class>
inline constexpr bool kUnreadable = false;

// Stands for any member when counting a struct's members.
struct AnyMember {
  template <class T>
  operator T() const;
};

template <class R, class... Taken>
consteval std::size_t member_count() {
  if constexpr (requires { R{Taken{}..., AnyMember{}}; })
    return member_count<R, Taken..., AnyMember>();
  else
    return sizeof...(Taken);
}

template <class A, class B>
constexpr bool same_member(const A& a, const B& b) {
  if constexpr (std::is_same_v<A, B>)
    return a.member == b.member;
  else
    return false;
}

}  // namespace args_detail

// One member read by its type.
template <class M>
ArgResult<M> arg_read(const Call& call, std::string_view key) {
  using std::is_same_v, std::optional, std::string, nlohmann::json;
  if constexpr (is_same_v<M, string>)
    return arg_read_text(call, key);
  else if constexpr (is_same_v<M, optional<string>>)
    return arg_read_optional_text(call, key);
  else if constexpr (is_same_v<M, bool>)
    return arg_read_bool(call, key);
  else if constexpr (is_same_v<M, optional<bool>>)
    return arg_read_optional_bool(call, key);
  else if constexpr (is_same_v<M, uint32_t>)
    return arg_read_u32(call, key);
  else if constexpr (is_same_v<M, optional<uint32_t>>)
    return arg_read_optional_u32(call, key);
  else if constexpr (is_same_v<M, int64_t>)
    return arg_read_i64(call, key);
  else if constexpr (is_same_v<M, optional<int64_t>>)
    return arg_read_optional_i64(call, key);
  else if constexpr (is_same_v<M, double>)
    return arg_read_f64(call, key);
  else if constexpr (is_same_v<M, std::vector<CareTypeArg>>)
    return arg_read_care_types(call, key);
  else if constexpr (is_same_v<M, CareTypeArg>)
    return arg_read_care_type(call, key);
  else if constexpr (is_same_v<M, json>)
    return arg_read_json(call, key);
  else if constexpr (is_same_v<M, optional<json>>)
    return arg_read_optional_json(call, key);
  else
    static_assert(args_detail::kUnreadable<M>, "no reader for this argument type");
}

// True when the table names each member of R exactly once, under distinct
// keys that are not empty. Declaring a command checks it at compile time.
template <class R>
consteval bool arg_table_sound() {
  constexpr std::size_t n = std::remove_cvref_t<decltype(R::fields)>::size;
  if (n != args_detail::member_count<R>()) return false;
  std::string_view keys[n + 1] = {};
  std::size_t count = 0;
  each_arg<R>([&](const auto& f) {
    keys[count++] = f.key;
    return true;
  });
  for (std::size_t i = 0; i < n; ++i) {
    if (keys[i].empty()) return false;
    for (std::size_t j = 0; j < i; ++j)
      if (keys[i] == keys[j]) return false;
  }
  return each_arg<R>([](const auto& f) {
    std::size_t sharing = 0;  // entries naming f's member, f included
    each_arg<R>([&](const auto& g) {
      sharing += args_detail::same_member(f, g) ? 1 : 0;
      return true;
    });
    return sharing == 1;
  });
}

// The arguments of one call, read entry by entry in table order.
template <class R>
ArgResult<R> read_request(const Call& call) {
  R out{};
  std::optional<std::string> error;
  each_arg<R>([&](const auto& field) {
    using M = std::remove_cvref_t<decltype(out.*(field.member))>;
    auto v = arg_read<M>(call, field.key);
    if (!v) {
      error = std::move(v.error());
      return false;
    }
    out.*(field.member) = std::move(*v);
    return true;
  });
  if (error) return std::unexpected(std::move(*error));
  return out;
}

}  // namespace tide
