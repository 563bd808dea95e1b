// Low-level JSON text handling shared by the record readers and writers:
// a strict streaming reader with positioned error messages, number and
// string formatting for the writers, and the wording of "what was found"
// in reader messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tide::json_detail {

// Shortest text that reads back to the same value: plain decimals for
// moderate magnitudes ("0.1", "3.0", "1000.0"), exponent form otherwise
// ("1e39", "1.5e-7"). Non-finite values give "NaN", "inf" or "-inf";
// writers turn those into null before calling.
void append_f64(std::string& out, double v);
void append_f32(std::string& out, float v);
std::string format_f64(double v);

// A JSON string literal: quotes, backslash escapes for the quotation mark,
// the backslash and control characters, raw UTF-8 otherwise.
void append_json_string(std::string& out, std::string_view s);

// A number as the reader met it.
struct Number {
  enum class Kind { pos_int, neg_int, floating } kind = Kind::pos_int;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0.0;
};

// "integer `5`", "floating point `5.0`", "string \"x\"", "null", ...
std::string describe_number(const Number& n);
std::string describe_string(std::string_view s);
std::string describe_value(const nlohmann::json& v);

// "unknown variant `x`, expected one of `a`, `b`, `c`"
std::string unknown_variant(std::string_view name, const std::string_view* names, std::size_t count);

inline constexpr int kMaxDepth = 128;

// Strict, position-aware JSON text reader. Every operation returns false on
// failure after recording exactly one error (the first error wins); the
// record readers build on these pieces.
class TextReader {
 public:
  explicit TextReader(std::string_view text) : s_(text) {}

  // Skips white space and returns the next byte, or -1 at the end.
  int ws() {
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
      ++i_;
    }
    return -1;
  }
  int peek() const { return i_ < s_.size() ? static_cast<unsigned char>(s_[i_]) : -1; }
  void eat() { ++i_; }

  // Errors. `error` places the message at the last consumed byte, `peek_error`
  // at the next one; `custom` leaves the place open until `fix_position`.
  bool error(std::string_view msg);
  bool peek_error(std::string_view msg);
  bool custom(std::string msg);
  void fix_position();
  bool failed() const { return state_ != State::ok; }
  std::string message() const;

  // Pieces of the grammar.
  bool ident(std::string_view rest);   // after the first letter was eaten
  bool string_body(std::string& out);  // after the opening quote was eaten
  bool number(Number& out);            // at '-' or a digit
  bool peek_invalid_type(std::string_view expected);
  bool skip_value();
  // Skips a value without building anything, counting in `count` the values
  // met (each array, object, text, number and literal); fails as soon as
  // the count passes `limit`.
  bool count_values(std::uint64_t& count, std::uint64_t limit);
  bool enter();  // before eating '[' or '{'
  void leave() { ++depth_left_; }
  bool next_element(bool& first, bool& has);                // inside an array
  bool next_key(bool& first, std::string& key, bool& has);  // inside an object
  bool object_colon();
  bool end_seq();
  bool end_map();
  bool end_document();  // only white space may follow

  // A whole value as a generic JSON value (a repeated key keeps its last value).
  bool parse_value(nlohmann::json& out);

 private:
  enum class State { ok, custom, positioned };
  bool set_error(std::string_view msg, std::size_t index);
  bool parse_integer_part(bool positive, Number& out, std::size_t start);
  bool finish_float(std::size_t start, Number& out);

  std::string_view s_;
  std::size_t i_ = 0;
  int depth_left_ = kMaxDepth;
  State state_ = State::ok;
  std::string msg_;
  std::size_t err_index_ = 0;
};

}  // namespace tide::json_detail
