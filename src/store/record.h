// The record engine: every persisted record declares its fields once, and
// one writer and two readers serve all of them.
//
// How to declare a record
// -----------------------
//   struct Sample {
//     std::string id;
//     std::optional<std::int64_t> doneAt;
//     std::uint32_t count = 7;             // the value a missing key takes
//     std::vector<CareType> types;
//   };
//   template <> struct RecordInfo<Sample> {
//     static constexpr std::string_view name = "Sample";   // "struct Sample" in messages
//     static constexpr auto fields = field_list(
//         required_field("id", &Sample::id),
//         optional_field("doneAt", &Sample::doneAt),        // absent when missing
//         defaulted_field("count", &Sample::count),         // from the default instance
//         defaulted_field("types", &Sample::types),
//     );
//     // Optional: the instance that defaulted fields are taken from when
//     // their key is missing. Without it, `Sample{}` is used.
//     static Sample make_default() { return Sample{}; }
//   };
//
// A record default (every key may be missing, all taken from one default
// instance) is a record whose fields are all `defaulted_field`.
//
// Enumerations are written as their case name:
//   enum class Mood { calm, busy };
//   template <> struct EnumInfo<Mood> {
//     static constexpr std::array<std::string_view, 2> names{"calm", "busy"};
//   };
//   (the enumerators must be 0, 1, 2, ... in the order of `names`)
//
// Member types and their JSON kinds:
//   std::string                      text
//   bool                             flag
//   std::uint8_t/16/32/64, usize     unsigned integers ("u8" … "u64", "usize")
//   std::int64_t                     signed integer ("i64")
//   float, double                    floats ("f32", "f64")
//   std::optional<X>                 null when absent
//   std::vector<X>                   list
//   std::map<CareType-like enum, X>  map keyed by case names, in case order
//   std::map<std::string, X>         map keyed by text, in byte order
//   nlohmann::json                   any JSON value (null by default)
//   a declared enumeration or record
//
// Reading:
//   read_text<T>(text)   JSON text straight into T; a repeated declared key
//                        fails with "duplicate field `k`"; every error ends
//                        with " at line L column C".
//   read_value<T>(json)  a parsed value into T; keys are met in byte order,
//                        errors carry no position.
//   parse_json_text(text) strict text to a generic value (last repeated key
//                        wins), with the same syntax messages as read_text.
// Writing:
//   write_pretty<T>(v)   the data-file form: two-space indent, declaration
//                        order, absent optionals as null, no final newline.
//   write_compact<T>(v)  the same without white space.
//   to_value<T>(v)       the same as an ordered_json value.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

namespace tide {

// Unsigned 64-bit counts that messages call "usize" (distinct from
// std::uint64_t, whose word is "u64").
using usize = unsigned long long;
static_assert(!std::is_same_v<usize, std::uint64_t>, "usize must be a distinct type from std::uint64_t");

struct ReadError {
  std::string message;
  bool operator==(const ReadError&) const = default;
};

enum class Presence : std::uint8_t { required, optional, defaulted };

template <class R, class M>
struct Field {
  std::string_view key;
  M R::*member;
  Presence presence;
};

template <class R, class M>
constexpr Field<R, M> required_field(std::string_view key, M R::*member) {
  return {key, member, Presence::required};
}

template <class R, class M>
constexpr Field<R, M> optional_field(std::string_view key, M R::*member) {
  return {key, member, Presence::optional};
}

template <class R, class M>
constexpr Field<R, M> defaulted_field(std::string_view key, M R::*member) {
  return {key, member, Presence::defaulted};
}

// A written-only field one record down: a view that keeps a stored record
// whole writes that record's keys among its own. Records with such fields
// are never read.
template <class R, class I, class M>
struct NestedField {
  std::string_view key;
  I R::*outer;
  M I::*member;
  Presence presence;
};

template <class R, class I, class M>
constexpr NestedField<R, I, M> nested_field(std::string_view key, I R::*outer, M I::*member) {
  return {key, outer, member, Presence::required};
}

// A record's fields: a flat list that is cheap to build and to index (a std::tuple of
// some forty fields costs seconds of compile time in every file that sees the record).
template <std::size_t I, class F>
struct FieldSlot {
  F field;
};

template <class Seq, class... Fs>
struct FieldSlots;

template <std::size_t... I, class... Fs>
struct FieldSlots<std::index_sequence<I...>, Fs...> : FieldSlot<I, Fs>... {};

template <class... Fs>
struct FieldList : FieldSlots<std::index_sequence_for<Fs...>, Fs...> {
  static constexpr std::size_t size = sizeof...(Fs);
};

template <class... Fs>
constexpr FieldList<Fs...> field_list(Fs... fs) {
  return FieldList<Fs...>{{{fs}...}};
}

// The field at position I of a field list.
template <std::size_t I, class F>
constexpr const F& field_at(const FieldSlot<I, F>& slot) {
  return slot.field;
}

template <class R, class M>
const M& field_value(const Field<R, M>& f, const R& v) {
  return v.*(f.member);
}

template <class R, class I, class M>
const M& field_value(const NestedField<R, I, M>& f, const R& v) {
  return (v.*(f.outer)).*(f.member);
}

template <class T>
struct RecordInfo;
template <class T>
struct EnumInfo;

template <class T>
concept Record = requires {
  RecordInfo<T>::name;
  RecordInfo<T>::fields;
};

template <class T>
concept Enumeration = std::is_enum_v<T> && requires { EnumInfo<T>::names; };

template <Enumeration E>
constexpr std::string_view enum_name(E v) {
  return EnumInfo<E>::names[static_cast<std::size_t>(v)];
}

template <Enumeration E>
constexpr std::optional<E> enum_from_name(std::string_view name) {
  const auto& names = EnumInfo<E>::names;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<E>(i);
  }
  return std::nullopt;
}

template <class T>
std::expected<T, ReadError> read_value(const nlohmann::json& value);
template <class T>
std::expected<T, ReadError> read_text(std::string_view text);
template <class T>
std::string write_pretty(const T& value);
template <class T>
void append_pretty(std::string& out, const T& value);
template <class T>
std::string write_compact(const T& value);
template <class T>
nlohmann::ordered_json to_value(const T& value);

std::expected<nlohmann::json, ReadError> parse_json_text(std::string_view text);

// A generic value as compact JSON text, numbers formatted as the writers do
// (2.0 stays "2.0", raw UTF-8).
std::string compact_json(const nlohmann::json& value);

}  // namespace tide

#include "store/record_io.h"
