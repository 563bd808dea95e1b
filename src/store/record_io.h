// Implementation of the generic readers and writers declared in record.h.
// Included from record.h only.
#pragma once

#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

#include "store/json_text.h"
#include "store/record_list.h"

namespace tide::record_detail {

using json_detail::Number;
using json_detail::TextReader;

// The readers and writers choose their branch at compile time from traits like this one: the
// primary template answers false and the partial specialization flips it. The match is on the
// exact type, so a const or reference type must be stripped first, as the record readers do with
// remove_cvref_t.
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};
// A RecordList takes the vector branches because it offers the clear, reserve, emplace_back, back
// and const iteration they use. Filling one through those members also keeps its change log right.
template <class T>
struct is_vector<RecordList<T>> : std::true_type {};

// A value shared between readers that only write it (written as what it
// points to; none as null).
template <class T>
struct is_shared : std::false_type {};
template <class T>
struct is_shared<std::shared_ptr<T>> : std::true_type {};

template <class T>
struct is_map : std::false_type {};
template <class K, class V, class C, class A>
struct is_map<std::map<K, V, C, A>> : std::true_type {};

// usize is tested on its own because it may be a different type from the fixed-width ones; where
// it is an alias of one, the extra test changes nothing. bool is not in the set and has its own
// branch.
template <class T>
constexpr bool is_unsigned_int =
    std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::uint16_t> || std::is_same_v<T, std::uint32_t> ||
    std::is_same_v<T, std::uint64_t> || std::is_same_v<T, usize>;

// The word names the expected type in error texts. The order of tests decides when two names mean
// one type: if usize is std::uint64_t, the answer is "u64". A type that matches no test, double
// included, gives "f64".
template <class T>
constexpr std::string_view width_word() {
  if constexpr (std::is_same_v<T, std::uint8_t>)
    return "u8";
  else if constexpr (std::is_same_v<T, std::uint16_t>)
    return "u16";
  else if constexpr (std::is_same_v<T, std::uint32_t>)
    return "u32";
  else if constexpr (std::is_same_v<T, std::uint64_t>)
    return "u64";
  else if constexpr (std::is_same_v<T, usize>)
    return "usize";
  else if constexpr (std::is_same_v<T, std::int64_t>)
    return "i64";
  else if constexpr (std::is_same_v<T, float>)
    return "f32";
  else
    return "f64";
}

template <Record T>
std::string struct_word() {
  return "struct " + std::string(RecordInfo<T>::name);
}

// The count comes from the type of the field list through decltype, so no field is touched and the
// result can serve as a template argument.
template <Record T>
constexpr std::size_t field_count() {
  return std::remove_cvref_t<decltype(RecordInfo<T>::fields)>::size;
}

// Used as the expected part of a length error: a record named X gives "struct X with 1 element"
// for one field and "struct X with 2 elements" for two.
template <Record T>
std::string length_word() {
  const std::size_t n = field_count<T>();
  return struct_word<T>() + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
}

// A record whose RecordInfo has make_default chooses its own defaults; otherwise T{} supplies them
// from the member initializers and zero values.
template <Record T>
T default_instance() {
  if constexpr (requires { RecordInfo<T>::make_default(); }) {
    return RecordInfo<T>::make_default();
  } else {
    return T{};
  }
}

// Lazily built default instance, so complete records never pay for it.
template <Record T>
struct LazyDefault {
  std::optional<T> value;
  // The first call builds the instance and later calls reuse it, so several missing fields of one
  // record share one build. The reference lives only as long as this holder, so callers copy the
  // member out at once.
  const T& get() {
    if (!value) value.emplace(default_instance<T>());
    return *value;
  }
};

// The comma fold calls f in ascending index order. Each index arrives as a type, not a plain
// number, so a lambda can write I() where a constant expression is needed, such as field_at<I()>.
template <class F, std::size_t... I>
constexpr void for_each_index(F&& f, std::index_sequence<I...>) {
  (f(std::integral_constant<std::size_t, I>{}), ...);
}

// Visits the fields in declaration order and cannot be stopped half way. Callers that may fail
// therefore keep an ok flag and return at once from the remaining calls.
template <Record T, class F>
constexpr void for_each_field(F&& f) {
  for_each_index(std::forward<F>(f), std::make_index_sequence<field_count<T>()>{});
}

// Index of the field named `key`, or -1.
template <Record T>
int field_index(std::string_view key) {
  // The search is linear over the declared keys. Once found is set no later field can replace it,
  // so the first match wins.
  int found = -1;
  for_each_field<T>([&](auto I) {
    if (found < 0 && field_at<I()>(RecordInfo<T>::fields).key == key) found = static_cast<int>(I());
  });
  return found;
}

// A string key is always accepted; an enumeration key gives nullopt when its name is not known,
// and the caller then makes the error text.
template <class T>
std::optional<T> key_from_text(std::string_view key) {
  if constexpr (std::is_same_v<T, std::string>) {
    return std::string(key);
  } else {
    return enum_from_name<T>(key);
  }
}

template <Enumeration E>
std::string unknown_case(std::string_view name) {
  const auto& names = EnumInfo<E>::names;
  return json_detail::unknown_variant(name, names.data(), names.size());
}

// Unsigned or signed integer from a number the reader met; the error text
// when it does not fit.
template <class T>
bool integer_from_number(const Number& n, T& out, std::string& err) {
  // Leaving the switch by break means the number is an integer that T cannot hold, and ends in the
  // "invalid value" text below; out is written only on success. For a u8, 300 is above 255 and
  // breaks out, and so does any negative number.
  const std::string_view w = width_word<T>();
  switch (n.kind) {
    case Number::Kind::floating:
      // A floating number is refused by its kind, not its value, so 1.0 is no integer either. This
      // is reported as a wrong type, where an integer out of range is a wrong value.
      err = "invalid type: " + json_detail::describe_number(n) + ", expected " + std::string(w);
      return false;
    case Number::Kind::pos_int:
      if constexpr (std::is_signed_v<T>) {
        // n.u is compared as unsigned, so the limit is cast up to 64 bits to avoid mixing signed
        // and unsigned. For an i64, 9223372036854775808 is one too large and is refused.
        if (n.u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) break;
      } else {
        if (n.u > std::numeric_limits<T>::max()) break;
      }
      out = static_cast<T>(n.u);
      return true;
    case Number::Kind::neg_int:
      // The only signed type the readers pass is std::int64_t, which holds what n.i can carry, so
      // no lower bound is checked. For unsigned types this block vanishes and the break reports
      // the error.
      if constexpr (std::is_signed_v<T>) {
        out = static_cast<T>(n.i);
        return true;
      }
      break;
  }
  err = "invalid value: " + json_detail::describe_number(n) + ", expected " + std::string(w);
  return false;
}

template <class T>
bool float_from_number(const Number& n, T& out, std::string& err) {
  double d = 0;
  switch (n.kind) {
    case Number::Kind::pos_int:
      d = static_cast<double>(n.u);
      break;
    case Number::Kind::neg_int:
      d = static_cast<double>(n.i);
      break;
    case Number::Kind::floating:
      d = n.f;
      break;
  }
  // The finite test comes after the conversion to T, so the range of the target counts: 1e39 is
  // finite as a double but not as an f32, and is refused there. out keeps its old value on
  // failure.
  const T v = static_cast<T>(d);
  if (!std::isfinite(v)) {
    err = "invalid value: " + json_detail::describe_number(Number{Number::Kind::floating, 0, 0, d}) + ", expected " +
          std::string(width_word<T>());
    return false;
  }
  out = v;
  return true;
}

// Brings a parsed value into the same Number form the text reader yields, so both readers share
// the conversions above and their error texts.
inline bool number_of(const nlohmann::json& v, Number& n) {
  using VT = nlohmann::json::value_t;
  switch (v.type()) {
    case VT::number_unsigned:
      n = {Number::Kind::pos_int, v.get<std::uint64_t>(), 0, 0};
      return true;
    case VT::number_integer: {
      const auto i = v.get<std::int64_t>();
      // A signed value that is not negative is turned into pos_int, so a 5 stored as signed or
      // unsigned behaves the same, and neg_int always means below zero.
      if (i >= 0)
        n = {Number::Kind::pos_int, static_cast<std::uint64_t>(i), 0, 0};
      else
        n = {Number::Kind::neg_int, 0, i, 0};
      return true;
    }
    case VT::number_float:
      n = {Number::Kind::floating, 0, 0, v.get<double>()};
      return true;
    // Any other kind of value leaves n alone; the caller reports the type error, since it knows
    // the expected word.
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------
// Text reader

template <class T>
bool text_read(TextReader& r, T& out);

// Expects the opening brace to be eaten already and leaves the closing one to text_read, which
// calls end_map. The first loop reads members in the order of the text, then a walk over the
// fields settles those that did not appear. On failure out may be partly filled.
template <Record T>
bool text_record_map(TextReader& r, T& out) {
  static_assert(field_count<T>() <= 64);
  std::uint64_t seen = 0;
  bool first = true;
  bool has = false;
  std::string key;
  for (;;) {
    if (!r.next_key(first, key, has)) return false;
    if (!has) break;
    const int idx = field_index<T>(key);
    if (idx < 0) {
      // An unknown key is not an error: its value is skipped so that the loop stands at the next
      // key. Such keys set no bit, so they may also repeat.
      if (!r.object_colon() || !r.skip_value()) return false;
      continue;
    }
    const std::uint64_t bit = std::uint64_t{1} << idx;
    // Tested before the value is read, so the first value is not overwritten by the second.
    if (seen & bit) return r.custom("duplicate field `" + key + "`");
    if (!r.object_colon()) return false;
    bool ok = true;
    // idx is known only at run time, while a member's type is needed at compile time. Walking all
    // fields and acting on the one that matches joins the two, and picks the text_read for that
    // member's type.
    for_each_field<T>([&](auto I) {
      if (static_cast<int>(I()) == idx) {
        const auto& f = field_at<I()>(RecordInfo<T>::fields);
        ok = text_read(r, out.*(f.member));
      }
    });
    if (!ok) return false;
    seen |= bit;
  }
  LazyDefault<T> defaults;
  bool ok = true;
  for_each_field<T>([&](auto I) {
    // Fields that were read are passed over, and so is the rest once one has failed. The error
    // therefore names the first missing required field in declaration order, whatever the order of
    // the text.
    if (!ok || (seen & (std::uint64_t{1} << I()))) return;
    const auto& f = field_at<I()>(RecordInfo<T>::fields);
    if (f.presence == Presence::required) {
      ok = r.custom("missing field `" + std::string(f.key) + "`");
    } else if (f.presence == Presence::optional) {
      // Clears what the caller's object may have held before. The if constexpr is needed because
      // reset exists only for the std::optional members, while this lambda is compiled for each
      // field.
      if constexpr (is_optional<std::remove_cvref_t<decltype(out.*(f.member))>>::value) (out.*(f.member)).reset();
    } else {
      out.*(f.member) = defaults.get().*(f.member);
    }
  });
  return ok;
}

// Reads the array form of a record, where position stands for the key: element 0 goes to the first
// declared field, and so on. Elements beyond the last field are not read here; they are left for
// end_seq in text_read.
template <Record T>
bool text_record_seq(TextReader& r, T& out) {
  bool first = true;
  bool ok = true;
  LazyDefault<T> defaults;
  for_each_field<T>([&](auto I) {
    if (!ok) return;
    const auto& f = field_at<I()>(RecordInfo<T>::fields);
    bool has = false;
    // first is shared across the fields, since all these calls belong to one array.
    if (!r.next_element(first, has)) {
      ok = false;
      return;
    }
    if (has) {
      ok = text_read(r, out.*(f.member));
    } else if (f.presence == Presence::defaulted) {
      out.*(f.member) = defaults.get().*(f.member);
    } else {
      // Only defaulted fields may be left off the end of an array; an optional one may not, unlike
      // in the object form. With three fields and two elements, a third field that is not
      // defaulted gives "invalid length 2" and the expected three elements.
      ok = r.custom("invalid length " + std::to_string(I()) + ", expected " + length_word<T>());
    }
  });
  return ok;
}

// ws skips blanks and shows the next character without taking it, negative at the end of the text.
// Each branch decides on that character and eats it only when it fits, so a type error is raised
// while the reader still stands on the offending value.
template <class T>
bool text_read(TextReader& r, T& out) {
  const int c = r.ws();
  if constexpr (is_optional<T>::value) {
    // An n commits to null, so the rest must be "ull". Anything else, the end of the text
    // included, is passed to the reader of the inner type, which reports its own errors. On
    // failure out may hold a partly read value.
    if (c == 'n') {
      r.eat();
      if (!r.ident("ull")) return false;
      out.reset();
      return true;
    }
    out.emplace();
    return text_read(r, *out);
  } else {
    if (c < 0) return r.peek_error("EOF while parsing a value");
    if constexpr (std::is_same_v<T, nlohmann::json>) {
      return r.parse_value(out);
    } else if constexpr (std::is_same_v<T, std::string>) {
      if (c != '"') return r.peek_invalid_type("a string");
      r.eat();
      return r.string_body(out);
    } else if constexpr (std::is_same_v<T, bool>) {
      if (c == 't') {
        r.eat();
        out = true;
        return r.ident("rue");
      }
      if (c == 'f') {
        r.eat();
        out = false;
        return r.ident("alse");
      }
      return r.peek_invalid_type("a boolean");
    } else if constexpr (is_unsigned_int<T> || std::is_same_v<T, std::int64_t> || std::is_floating_point_v<T>) {
      // Only a minus sign or a digit can start a number, so a string such as "5" is a type error
      // and is not converted.
      if (c != '-' && (c < '0' || c > '9')) return r.peek_invalid_type(width_word<T>());
      Number n;
      if (!r.number(n)) return false;
      std::string err;
      bool ok;
      if constexpr (std::is_floating_point_v<T>)
        ok = float_from_number(n, out, err);
      else
        ok = integer_from_number(n, out, err);
      if (!ok) {
        r.custom(std::move(err));
        r.fix_position();
      }
      return ok;
    } else if constexpr (is_vector<T>::value) {
      if (c != '[') return r.peek_invalid_type("a sequence");
      if (!r.enter()) return false;
      r.eat();
      // Old elements are dropped so that reading replaces the list and does not append to it.
      out.clear();
      bool first = true;
      bool has = false;
      bool ok = true;
      for (;;) {
        if (!r.next_element(first, has)) {
          ok = false;
          break;
        }
        if (!has) break;
        out.emplace_back();
        // The element is built in place and then filled, so after a failure the last one may be
        // incomplete.
        if (!text_read(r, out.back())) {
          ok = false;
          break;
        }
      }
      // end_seq and leave run even when an element failed, so each successful enter here is
      // matched by one leave. Success needs both the elements and the closing bracket.
      const bool end = r.end_seq();
      r.leave();
      if (!(ok && end)) {
        r.fix_position();
        return false;
      }
      return true;
    } else if constexpr (is_map<T>::value) {
      using K = typename T::key_type;
      if (c != '{') return r.peek_invalid_type("a map");
      if (!r.enter()) return false;
      r.eat();
      out.clear();
      bool first = true;
      bool has = false;
      bool ok = true;
      std::string key;
      for (;;) {
        if (!r.next_key(first, key, has)) {
          ok = false;
          break;
        }
        if (!has) break;
        auto k = key_from_text<K>(key);
        if (!k) {
          // A string key always converts, so only enumeration keys get here. The if constexpr
          // keeps unknown_case from being compiled for std::string, which it does not accept.
          if constexpr (Enumeration<K>) r.custom(unknown_case<K>(key));
          r.fix_position();
          ok = false;
          break;
        }
        if (!r.object_colon()) {
          ok = false;
          break;
        }
        // Made anew for each member, so nothing of the previous value carries over into a record
        // or list read next.
        typename T::mapped_type v{};
        if (!text_read(r, v)) {
          ok = false;
          break;
        }
        // A repeated key overwrites, so {"a":1,"a":2} leaves 2. Records differ: they refuse a
        // duplicate of a known field.
        out.insert_or_assign(std::move(*k), std::move(v));
      }
      const bool end = r.end_map();
      r.leave();
      if (!(ok && end)) {
        r.fix_position();
        return false;
      }
      return true;
    } else if constexpr (Enumeration<T>) {
      std::string name;
      // An enumeration has two spellings, the name as a string or an object with the name as its
      // key and null as its value: "x" and {"x":null} read the same.
      if (c == '"') {
        r.eat();
        if (!r.string_body(name)) return false;
        auto e = enum_from_name<T>(name);
        if (!e) {
          r.custom(unknown_case<T>(name));
          r.fix_position();
          return false;
        }
        // out is assigned only after the name is known, so a failed read leaves the old value.
        out = *e;
        return true;
      }
      if (c != '{') return r.peek_error("expected value");
      if (!r.enter()) return false;
      r.eat();
      const int k = r.ws();
      if (k < 0) return r.peek_error("EOF while parsing a value");
      if (k != '"') return r.peek_invalid_type("variant identifier");
      r.eat();
      if (!r.string_body(name)) return false;
      auto e = enum_from_name<T>(name);
      if (!e) {
        r.custom(unknown_case<T>(name));
        r.fix_position();
        return false;
      }
      if (!r.object_colon()) return false;
      const int u = r.ws();
      if (u < 0) return r.peek_error("EOF while parsing a value");
      if (u != 'n') return r.peek_invalid_type("unit");
      r.eat();
      if (!r.ident("ull")) return false;
      r.leave();
      const int close = r.ws();
      // Only the closing brace may follow the null, so a second member is refused, and out is set
      // only once the brace is seen.
      if (close == '}') {
        r.eat();
        out = *e;
        return true;
      }
      if (close >= 0) return r.error("expected value");
      return r.error("EOF while parsing an object");
    } else {
      // The condition depends on T, so it fires only when a type that matched no branch is really
      // used.
      static_assert(Record<T>, "member type has no JSON mapping");
      // A record may come as an object or as an array of its fields in order; c still holds the
      // opening character and picks the reader and the matching end call below.
      if (c != '[' && c != '{') return r.peek_invalid_type(struct_word<T>());
      if (!r.enter()) return false;
      r.eat();
      bool ok;
      bool end;
      if (c == '[') {
        ok = text_record_seq(r, out);
        end = r.end_seq();
      } else {
        ok = text_record_map(r, out);
        end = r.end_map();
      }
      r.leave();
      if (!(ok && end)) {
        r.fix_position();
        return false;
      }
      return true;
    }
  }
}

// ---------------------------------------------------------------------------
// Value reader

inline bool type_error(std::string& err, const nlohmann::json& v, std::string_view expected) {
  // Returns false so that a caller can set the text and leave in one return statement.
  err = "invalid type: " + json_detail::describe_value(v) + ", expected " + std::string(expected);
  return false;
}

template <class T>
bool value_read(const nlohmann::json& v, T& out, std::string& err);

// Follows the same two steps as text_record_map. There is no duplicate test, since a parsed object
// holds each key once. Members are visited in the object's sorted key order, so with two bad
// values the error is about the one whose key sorts first.
template <Record T>
bool value_record_map(const nlohmann::json& v, T& out, std::string& err) {
  std::uint64_t seen = 0;
  for (const auto& [key, val] : v.get_ref<const nlohmann::json::object_t&>()) {
    const int idx = field_index<T>(key);
    if (idx < 0) continue;
    bool ok = true;
    for_each_field<T>([&](auto I) {
      if (static_cast<int>(I()) == idx) {
        const auto& f = field_at<I()>(RecordInfo<T>::fields);
        ok = value_read(val, out.*(f.member), err);
      }
    });
    if (!ok) return false;
    seen |= std::uint64_t{1} << idx;
  }
  LazyDefault<T> defaults;
  bool ok = true;
  for_each_field<T>([&](auto I) {
    if (!ok || (seen & (std::uint64_t{1} << I()))) return;
    const auto& f = field_at<I()>(RecordInfo<T>::fields);
    if (f.presence == Presence::required) {
      // The first missing required field in declaration order sets the text, and ok then keeps
      // later fields from replacing it.
      err = "missing field `" + std::string(f.key) + "`";
      ok = false;
    } else if (f.presence == Presence::optional) {
      if constexpr (is_optional<std::remove_cvref_t<decltype(out.*(f.member))>>::value) (out.*(f.member)).reset();
    } else {
      out.*(f.member) = defaults.get().*(f.member);
    }
  });
  return ok;
}

// The length is known here, so a missing element is found by comparing the index with the array
// size. As in text_record_seq, only defaulted fields may be absent at the end.
template <Record T>
bool value_record_seq(const nlohmann::json& v, T& out, std::string& err) {
  const auto& arr = v.get_ref<const nlohmann::json::array_t&>();
  bool ok = true;
  LazyDefault<T> defaults;
  for_each_field<T>([&](auto I) {
    if (!ok) return;
    const auto& f = field_at<I()>(RecordInfo<T>::fields);
    if (I() < arr.size()) {
      ok = value_read(arr[I()], out.*(f.member), err);
    } else if (f.presence == Presence::defaulted) {
      out.*(f.member) = defaults.get().*(f.member);
    } else {
      err = "invalid length " + std::to_string(I()) + ", expected " + length_word<T>();
      ok = false;
    }
  });
  // Checked after the elements, so a bad element is reported before a surplus one. Three elements
  // for two fields give "invalid length 3".
  if (ok && arr.size() > field_count<T>()) {
    err = "invalid length " + std::to_string(arr.size()) + ", expected fewer elements in array";
    return false;
  }
  return ok;
}

// Takes the same branches as text_read on an already parsed value, and err is set where it returns
// false. Containers and records are filled in place, so a failure may leave out partly changed.
template <class T>
bool value_read(const nlohmann::json& v, T& out, std::string& err) {
  if constexpr (is_optional<T>::value) {
    // Optionals are tested before the raw JSON branch, so null for an optional JSON member gives
    // an empty optional and not one that holds a null.
    if (v.is_null()) {
      out.reset();
      return true;
    }
    out.emplace();
    return value_read(v, *out, err);
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    out = v;
    return true;
  } else if constexpr (std::is_same_v<T, std::string>) {
    // The kind is checked before get_ref, which throws on a mismatch; the other branches keep the
    // same order, so a wrong kind becomes an error text and not an exception.
    if (!v.is_string()) return type_error(err, v, "a string");
    out = v.get_ref<const std::string&>();
    return true;
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!v.is_boolean()) return type_error(err, v, "a boolean");
    out = v.get<bool>();
    return true;
  } else if constexpr (is_unsigned_int<T> || std::is_same_v<T, std::int64_t> || std::is_floating_point_v<T>) {
    Number n;
    if (!number_of(v, n)) return type_error(err, v, width_word<T>());
    if constexpr (std::is_floating_point_v<T>)
      return float_from_number(n, out, err);
    else
      return integer_from_number(n, out, err);
  } else if constexpr (is_vector<T>::value) {
    if (!v.is_array()) return type_error(err, v, "a sequence");
    const auto& arr = v.get_ref<const nlohmann::json::array_t&>();
    out.clear();
    out.reserve(arr.size());
    for (const auto& e : arr) {
      out.emplace_back();
      if (!value_read(e, out.back(), err)) return false;
    }
    return true;
  } else if constexpr (is_map<T>::value) {
    using K = typename T::key_type;
    if (!v.is_object()) return type_error(err, v, "a map");
    out.clear();
    for (const auto& [key, val] : v.get_ref<const nlohmann::json::object_t&>()) {
      auto k = key_from_text<K>(key);
      if (!k) {
        if constexpr (Enumeration<K>) err = unknown_case<K>(key);
        return false;
      }
      typename T::mapped_type m{};
      if (!value_read(val, m, err)) return false;
      out.insert_or_assign(std::move(*k), std::move(m));
    }
    return true;
  } else if constexpr (Enumeration<T>) {
    const std::string* name = nullptr;
    const nlohmann::json* unit = nullptr;
    if (v.is_string()) {
      name = &v.get_ref<const std::string&>();
    } else if (v.is_object()) {
      const auto& obj = v.get_ref<const nlohmann::json::object_t&>();
      // Exactly one member is required, which also makes begin() valid below; an empty object is
      // refused here.
      if (obj.size() != 1) {
        err = "invalid value: map, expected map with a single key";
        return false;
      }
      name = &obj.begin()->first;
      unit = &obj.begin()->second;
    } else {
      return type_error(err, v, "string or map");
    }
    auto e = enum_from_name<T>(*name);
    if (!e) {
      err = unknown_case<T>(*name);
      return false;
    }
    // unit stays null for the string form. For the object form the name is checked first, so an
    // unknown name is reported even when its value is wrong too.
    if (unit && !unit->is_null()) return type_error(err, *unit, "unit");
    out = *e;
    return true;
  } else {
    static_assert(Record<T>, "member type has no JSON mapping");
    if (v.is_object()) return value_record_map(v, out, err);
    if (v.is_array()) return value_record_seq(v, out, err);
    return type_error(err, v, struct_word<T>());
  }
}

// ---------------------------------------------------------------------------
// Writer

template <bool Pretty>
inline void newline(std::string& out, int level) {
  // Indentation is two spaces a level, so level 2 gives a line break and four spaces. In compact
  // mode the body is empty and nothing is written.
  if constexpr (Pretty) {
    out += '\n';
    out.append(static_cast<std::size_t>(level) * 2, ' ');
  }
}

template <bool Pretty>
inline void key_sep(std::string& out) {
  if constexpr (Pretty)
    out += ": ";
  else
    out += ':';
}

template <class I>
inline void append_int(std::string& out, I v) {
  // The longest 64-bit integers take 20 characters, such as -9223372036854775808, so 24 are enough
  // and the error code needs no test. to_chars writes no end mark, so the length comes from
  // res.ptr.
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, static_cast<std::size_t>(res.ptr - buf));
}

// level is the depth at which v itself stands: its children go one deeper and its closing bracket
// returns to level. Pretty at level 0, [1,2] becomes a bracket, two lines indented by two spaces,
// and a bracket at the margin.
template <bool Pretty>
void write_json(std::string& out, const nlohmann::json& v, int level) {
  using VT = nlohmann::json::value_t;
  switch (v.type()) {
    case VT::null:
      out += "null";
      break;
    case VT::boolean:
      out += v.get<bool>() ? "true" : "false";
      break;
    case VT::number_unsigned:
      append_int(out, v.get<std::uint64_t>());
      break;
    case VT::number_integer:
      append_int(out, v.get<std::int64_t>());
      break;
    case VT::number_float: {
      const double d = v.get<double>();
      // JSON has no spelling for NaN or infinity, so both are written as null.
      if (std::isfinite(d))
        json_detail::append_f64(out, d);
      else
        out += "null";
      break;
    }
    case VT::string:
      json_detail::append_json_string(out, v.get_ref<const std::string&>());
      break;
    case VT::array: {
      const auto& arr = v.get_ref<const nlohmann::json::array_t&>();
      // Handled apart so that pretty output has no line break between the brackets.
      if (arr.empty()) {
        out += "[]";
        break;
      }
      out += '[';
      bool first = true;
      for (const auto& e : arr) {
        // The comma goes before each element but the first, so none trails after the last.
        if (!first) out += ',';
        first = false;
        newline<Pretty>(out, level + 1);
        write_json<Pretty>(out, e, level + 1);
      }
      newline<Pretty>(out, level);
      out += ']';
      break;
    }
    case VT::object: {
      const auto& obj = v.get_ref<const nlohmann::json::object_t&>();
      if (obj.empty()) {
        out += "{}";
        break;
      }
      out += '{';
      bool first = true;
      for (const auto& [k, e] : obj) {
        if (!first) out += ',';
        first = false;
        newline<Pretty>(out, level + 1);
        json_detail::append_json_string(out, k);
        key_sep<Pretty>(out);
        write_json<Pretty>(out, e, level + 1);
      }
      newline<Pretty>(out, level);
      out += '}';
      break;
    }
    // Kinds without a JSON text, such as binary, also end as null, which keeps the output well
    // formed.
    default:
      out += "null";
      break;
  }
}

// The writing counterpart of the readers, chosen by type in the same way. It appends to out and
// does not clear it.
template <bool Pretty, class T>
void write(std::string& out, const T& v, int level) {
  if constexpr (is_optional<T>::value || is_shared<T>::value) {
    // Optional and shared values are written as what they hold, at the same level, so the wrapper
    // leaves no trace in the text.
    if (v)
      write<Pretty>(out, *v, level);
    else
      out += "null";
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    write_json<Pretty>(out, v, level);
  } else if constexpr (std::is_same_v<T, std::string>) {
    json_detail::append_json_string(out, v);
  } else if constexpr (std::is_same_v<T, bool>) {
    out += v ? "true" : "false";
  } else if constexpr (std::is_same_v<T, float>) {
    // A float has its own branch because widening it first would show digits it never had: 0.1f as
    // a double prints as 0.10000000149011612.
    if (std::isfinite(v))
      json_detail::append_f32(out, v);
    else
      out += "null";
  } else if constexpr (std::is_same_v<T, double>) {
    if (std::isfinite(v))
      json_detail::append_f64(out, v);
    else
      out += "null";
  } else if constexpr (is_unsigned_int<T> || std::is_same_v<T, std::int64_t>) {
    append_int(out, v);
  } else if constexpr (is_vector<T>::value) {
    if (v.empty()) {
      out += "[]";
      return;
    }
    out += '[';
    bool first = true;
    for (const auto& e : v) {
      if (!first) out += ',';
      first = false;
      newline<Pretty>(out, level + 1);
      write<Pretty>(out, e, level + 1);
    }
    newline<Pretty>(out, level);
    out += ']';
  } else if constexpr (is_map<T>::value) {
    if (v.empty()) {
      out += "{}";
      return;
    }
    out += '{';
    bool first = true;
    for (const auto& [k, e] : v) {
      if (!first) out += ',';
      first = false;
      newline<Pretty>(out, level + 1);
      if constexpr (std::is_same_v<typename T::key_type, std::string>)
        json_detail::append_json_string(out, k);
      else
        json_detail::append_json_string(out, enum_name(k));
      key_sep<Pretty>(out);
      write<Pretty>(out, e, level + 1);
    }
    newline<Pretty>(out, level);
    out += '}';
  } else if constexpr (Enumeration<T>) {
    json_detail::append_json_string(out, enum_name(v));
  } else {
    static_assert(Record<T>, "member type has no JSON mapping");
    // Without this case a record with no fields would get a line break between its braces in
    // pretty mode.
    if constexpr (field_count<T>() == 0) {
      out += "{}";
    } else {
      out += '{';
      // Fields come out in declaration order and none is skipped: an empty optional appears as
      // null, which the reader turns back into an empty one.
      for_each_field<T>([&](auto I) {
        const auto& f = field_at<I()>(RecordInfo<T>::fields);
        if (I() > 0) out += ',';
        newline<Pretty>(out, level + 1);
        // Declared keys are plain identifiers: no escaping needed.
        out += '"';
        out.append(f.key);
        out += '"';
        key_sep<Pretty>(out);
        write<Pretty>(out, field_value(f, v), level + 1);
      });
      newline<Pretty>(out, level);
      out += '}';
    }
  }
}

// Builds a tree instead of text. ordered_json keeps insertion order, so record keys stay in
// declaration order as in write, where the plain json type would sort them.
template <class T>
nlohmann::ordered_json value_of(const T& v) {
  using OJ = nlohmann::ordered_json;
  if constexpr (is_optional<T>::value || is_shared<T>::value) {
    return v ? value_of(*v) : OJ(nullptr);
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    // The two JSON types differ in their object container, so the value passes through its text to
    // be rebuilt as an ordered one.
    return OJ::parse(v.dump());
  } else if constexpr (std::is_same_v<T, float>) {
    // The double that the written shortest f32 text denotes (0.1f gives 0.1).
    if (!std::isfinite(v)) return OJ(nullptr);
    std::string s;
    json_detail::append_f32(s, v);
    double d = 0;
    std::from_chars(s.data(), s.data() + s.size(), d);
    return OJ(d);
  } else if constexpr (std::is_same_v<T, double>) {
    // Gives null for NaN and infinity, in line with what write puts in the text.
    return std::isfinite(v) ? OJ(v) : OJ(nullptr);
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> || is_unsigned_int<T> ||
                       std::is_same_v<T, std::int64_t>) {
    if constexpr (std::is_same_v<T, usize>)
      return OJ(static_cast<std::uint64_t>(v));
    else
      return OJ(v);
  } else if constexpr (is_vector<T>::value) {
    OJ arr = OJ::array();
    for (const auto& e : v) arr.push_back(value_of(e));
    return arr;
  } else if constexpr (is_map<T>::value) {
    OJ obj = OJ::object();
    for (const auto& [k, e] : v) {
      if constexpr (std::is_same_v<typename T::key_type, std::string>)
        obj[k] = value_of(e);
      else
        obj[std::string(enum_name(k))] = value_of(e);
    }
    return obj;
  } else if constexpr (Enumeration<T>) {
    return OJ(std::string(enum_name(v)));
  } else {
    OJ obj = OJ::object();
    for_each_field<T>([&](auto I) {
      const auto& f = field_at<I()>(RecordInfo<T>::fields);
      obj[std::string(f.key)] = value_of(field_value(f, v));
    });
    return obj;
  }
}

}  // namespace tide::record_detail

namespace tide {

// The value is built in a local, so a caller gets either a complete T or only the error, never a
// half-filled object.
template <class T>
std::expected<T, ReadError> read_value(const nlohmann::json& value) {
  T out{};
  std::string err;
  if (!record_detail::value_read(value, out, err)) return std::unexpected(ReadError{std::move(err)});
  return out;
}

template <class T>
std::expected<T, ReadError> read_text(std::string_view text) {
  json_detail::TextReader r(text);
  T out{};
  // end_document runs only after a successful read and refuses anything but the end of the text,
  // so a valid value followed by other text is an error. The short circuit keeps the message of
  // the first failure.
  if (!record_detail::text_read(r, out) || !r.end_document()) return std::unexpected(ReadError{r.message()});
  return out;
}

template <class T>
void append_pretty(std::string& out, const T& value) {
  // Starts at level 0 whatever out already holds, so the text is indented as a document of its
  // own; what was there before stays in front.
  record_detail::write<true>(out, value, 0);
}

template <class T>
std::string write_pretty(const T& value) {
  std::string out;
  // Only a starting capacity that saves the first few reallocations; longer output grows as usual.
  out.reserve(128);
  record_detail::write<true>(out, value, 0);
  return out;
}

template <class T>
std::string write_compact(const T& value) {
  std::string out;
  out.reserve(128);
  record_detail::write<false>(out, value, 0);
  return out;
}

template <class T>
nlohmann::ordered_json to_value(const T& value) {
  return record_detail::value_of(value);
}

}  // namespace tide

// The engine for one record type, compiled once: a record family's header declares
// its records with TIDE_RECORD_EXTERN and one source of the family defines them with
// TIDE_RECORD_INSTANTIATE, so a file that reads or writes the document does not compile
// the whole document's readers and writers again (used at global scope, T qualified).
#define TIDE_RECORD_ENGINE_(KW, T)                                                              \
  KW template bool tide::record_detail::text_read<T>(tide::json_detail::TextReader&, T&);       \
  KW template bool tide::record_detail::value_read<T>(const nlohmann::json&, T&, std::string&); \
  KW template void tide::record_detail::write<true, T>(std::string&, const T&, int);            \
  KW template void tide::record_detail::write<false, T>(std::string&, const T&, int);           \
  KW template nlohmann::ordered_json tide::record_detail::value_of<T>(const T&)
// An extern template tells the compiler not to instantiate these functions for T in the including
// file, so exactly one source must use TIDE_RECORD_INSTANTIATE for the same T, or the link fails.
#define TIDE_RECORD_EXTERN(T) TIDE_RECORD_ENGINE_(extern, T)
// The empty first argument drops the extern and turns the same list into definitions, so the two
// macros cannot drift apart. The last entry has no semicolon; the user of the macro writes it.
#define TIDE_RECORD_INSTANTIATE(T) TIDE_RECORD_ENGINE_(, T)
