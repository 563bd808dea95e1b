#include "store/json_text.h"

#include "core/text.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

namespace tide::json_detail {

namespace {

// Lays out the shortest round-trip digits of a float: plain notation while
// the decimal point stays within `plain_limit` digits, exponent form beyond.
template <class F>
void append_float(std::string& out, F v, int plain_limit) {
  if (std::isnan(v)) {
    out += "NaN";
    return;
  }
  if (std::isinf(v)) {
    out += v < 0 ? "-inf" : "inf";
    return;
  }
  if (v == 0) {
    out += std::signbit(v) ? "-0.0" : "0.0";
    return;
  }
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  bool negative = false;
  if (!sci.empty() && sci.front() == '-') {
    negative = true;
    sci.remove_prefix(1);
  }
  const std::size_t epos = sci.find('e');
  char digits[40];
  int n = 0;
  for (std::size_t k = 0; k < epos; ++k) {
    if (sci[k] != '.') digits[n++] = sci[k];
  }
  int exp10 = 0;
  std::from_chars(sci.data() + epos + 1 + (sci[epos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp10);
  const int k = exp10 - (n - 1);  // value = digits * 10^k
  const int kk = n + k;           // position of the decimal point
  if (negative) out += '-';
  if (k >= 0 && kk <= plain_limit) {
    out.append(digits, static_cast<std::size_t>(n));
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= plain_limit) {
    out.append(digits, static_cast<std::size_t>(kk));
    out += '.';
    out.append(digits + kk, static_cast<std::size_t>(n - kk));
  } else if (kk > -5 && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out.append(digits, static_cast<std::size_t>(n));
  } else {
    out += digits[0];
    if (n > 1) {
      out += '.';
      out.append(digits + 1, static_cast<std::size_t>(n - 1));
    }
    out += 'e';
    char eb[16];
    auto er = std::to_chars(eb, eb + sizeof eb, kk - 1);
    out.append(eb, static_cast<std::size_t>(er.ptr - eb));
  }
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Bytes that end a plain run inside a string: the quotation mark, the
// backslash and the control characters.
struct StopTable {
  bool stop[256] = {};
  constexpr StopTable() {
    for (int c = 0; c < 0x20; ++c) stop[c] = true;
    stop[static_cast<unsigned char>('"')] = true;
    stop[static_cast<unsigned char>('\\')] = true;
  }
};
constexpr StopTable kStop{};

}  // namespace

void append_f64(std::string& out, double v) { append_float(out, v, 16); }
void append_f32(std::string& out, float v) { append_float(out, v, 13); }

std::string format_f64(double v) {
  std::string s;
  append_f64(s, v);
  return s;
}

namespace {

// The string escapes of the writer without the quotes.
void append_json_escaped(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::size_t run = 0;
  for (std::size_t k = 0; k < s.size(); ++k) {
    const auto c = static_cast<unsigned char>(s[k]);
    if (!kStop.stop[c]) continue;
    out.append(s.data() + run, k - run);
    run = k + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  out.append(s.data() + run, s.size() - run);
}

}  // namespace

void append_json_string(std::string& out, std::string_view s) {
  out += '"';
  append_json_escaped(out, s);
  out += '"';
}

std::string describe_number(const Number& n) {
  switch (n.kind) {
    case Number::Kind::pos_int:
      return "integer `" + std::to_string(n.u) + "`";
    case Number::Kind::neg_int:
      return "integer `" + std::to_string(n.i) + "`";
    case Number::Kind::floating:
      return "floating point `" + format_f64(n.f) + "`";
  }
  return {};
}

std::string describe_string(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "string \"";
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case 0:
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u{";
          if (c >> 4) out += kHex[c >> 4];
          out += kHex[c & 0xF];
          out += '}';
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

std::string describe_value(const nlohmann::json& v) {
  using T = nlohmann::json::value_t;
  switch (v.type()) {
    case T::null:
      return "null";
    case T::boolean:
      return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case T::number_unsigned:
      return describe_number({Number::Kind::pos_int, v.get<std::uint64_t>(), 0, 0});
    case T::number_integer: {
      const auto i = v.get<std::int64_t>();
      if (i >= 0) return describe_number({Number::Kind::pos_int, static_cast<std::uint64_t>(i), 0, 0});
      return describe_number({Number::Kind::neg_int, 0, i, 0});
    }
    case T::number_float:
      return describe_number({Number::Kind::floating, 0, 0, v.get<double>()});
    case T::string:
      return describe_string(v.get_ref<const std::string&>());
    case T::array:
      return "sequence";
    case T::object:
      return "map";
    default:
      return "unit value";
  }
}

std::string unknown_variant(std::string_view name, const std::string_view* names, std::size_t count) {
  // The name comes from the file: its control characters are written as
  // escapes so that the message stays on one line.
  std::string out = "unknown variant `";
  append_json_escaped(out, name);
  if (count == 0) {
    out += "`, there are no variants";
    return out;
  }
  out += "`, expected ";
  if (count == 1) {
    out += "`" + std::string(names[0]) + "`";
  } else if (count == 2) {
    out += "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
  } else {
    out += "one of ";
    for (std::size_t k = 0; k < count; ++k) {
      if (k) out += ", ";
      out += "`" + std::string(names[k]) + "`";
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// TextReader

bool TextReader::set_error(std::string_view msg, std::size_t index) {
  if (state_ == State::ok) {
    state_ = State::positioned;
    msg_ = std::string(msg);
    err_index_ = index;
  }
  return false;
}

bool TextReader::error(std::string_view msg) { return set_error(msg, i_); }

bool TextReader::peek_error(std::string_view msg) { return set_error(msg, std::min(s_.size(), i_ + 1)); }

bool TextReader::custom(std::string msg) {
  if (state_ == State::ok) {
    state_ = State::custom;
    msg_ = std::move(msg);
  }
  return false;
}

void TextReader::fix_position() {
  if (state_ == State::custom) {
    state_ = State::positioned;
    err_index_ = i_;
  }
}

std::string TextReader::message() const {
  if (state_ == State::ok) return {};
  const std::size_t idx = state_ == State::positioned ? err_index_ : i_;
  std::size_t line_start = 0;
  std::size_t line = 1;
  for (std::size_t k = 0; k < idx; ++k) {
    if (s_[k] == '\n') {
      ++line;
      line_start = k + 1;
    }
  }
  return msg_ + " at line " + std::to_string(line) + " column " + std::to_string(idx - line_start);
}

bool TextReader::ident(std::string_view rest) {
  for (char expected : rest) {
    if (i_ >= s_.size()) return error("EOF while parsing a value");
    const char c = s_[i_++];
    if (c != expected) return error("expected ident");
  }
  return true;
}

bool TextReader::string_body(std::string& out) {
  out.clear();
  for (;;) {
    const std::size_t start = i_;
    const std::size_t n = s_.size();
    const char* data = s_.data();
    unsigned char high = 0;
    while (i_ < n) {
      const auto c = static_cast<unsigned char>(data[i_]);
      if (kStop.stop[c]) break;
      high |= c;
      ++i_;
    }
    if (i_ > start) {
      std::string_view chunk = s_.substr(start, i_ - start);
      if ((high & 0x80) && !valid_utf8(chunk)) return error("invalid unicode code point");
      out.append(chunk);
    }
    if (i_ >= s_.size()) return error("EOF while parsing a string");
    const char c = s_[i_];
    if (c == '"') {
      ++i_;
      return true;
    }
    if (c != '\\') {
      ++i_;
      return error("control character (\\u0000-\\u001F) found while parsing a string");
    }
    ++i_;
    if (i_ >= s_.size()) return error("EOF while parsing a string");
    const char e = s_[i_++];
    switch (e) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case '/':
        out += '/';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        auto hex4 = [&](std::uint32_t& v) {
          if (s_.size() - i_ < 4) {
            i_ = s_.size();
            return error("EOF while parsing a string");
          }
          v = 0;
          bool ok = true;
          for (int k = 0; k < 4; ++k) {
            const int h = hex_value(s_[i_ + static_cast<std::size_t>(k)]);
            if (h < 0) ok = false;
            v = (v << 4) | static_cast<std::uint32_t>(h < 0 ? 0 : h);
          }
          i_ += 4;
          return ok ? true : error("invalid escape");
        };
        std::uint32_t n1 = 0;
        if (!hex4(n1)) return false;
        if (n1 >= 0xDC00 && n1 <= 0xDFFF) return error("lone leading surrogate in hex escape");
        if (n1 >= 0xD800 && n1 <= 0xDBFF) {
          if (i_ >= s_.size()) return error("EOF while parsing a string");
          if (s_[i_] != '\\') {
            ++i_;
            return error("unexpected end of hex escape");
          }
          ++i_;
          if (i_ >= s_.size()) return error("EOF while parsing a string");
          if (s_[i_] != 'u') {
            ++i_;
            return error("unexpected end of hex escape");
          }
          ++i_;
          std::uint32_t n2 = 0;
          if (!hex4(n2)) return false;
          if (n2 < 0xDC00 || n2 > 0xDFFF) return error("lone leading surrogate in hex escape");
          append_utf8(out, (((n1 - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
        } else {
          append_utf8(out, n1);
        }
        break;
      }
      default:
        return error("invalid escape");
    }
  }
}

bool TextReader::number(Number& out) {
  const std::size_t start = i_;
  bool positive = true;
  if (peek() == '-') {
    eat();
    positive = false;
  }
  return parse_integer_part(positive, out, start);
}

bool TextReader::parse_integer_part(bool positive, Number& out, std::size_t start) {
  if (i_ >= s_.size()) return error("EOF while parsing a value");
  const int c = static_cast<unsigned char>(s_[i_++]);
  std::uint64_t sig = 0;
  bool overflow = false;
  if (c == '0') {
    if (is_digit(peek())) return peek_error("invalid number");
  } else if (c >= '1' && c <= '9') {
    sig = static_cast<std::uint64_t>(c - '0');
    while (is_digit(peek())) {
      const auto d = static_cast<std::uint64_t>(peek() - '0');
      if (!overflow && sig > (std::numeric_limits<std::uint64_t>::max() - d) / 10) overflow = true;
      if (!overflow) sig = sig * 10 + d;
      eat();
    }
  } else {
    return error("invalid number");
  }
  bool is_float = overflow;
  if (peek() == '.') {
    is_float = true;
    eat();
    if (!is_digit(peek())) return peek() < 0 ? peek_error("EOF while parsing a value") : peek_error("invalid number");
    while (is_digit(peek())) eat();
  }
  if (peek() == 'e' || peek() == 'E') {
    is_float = true;
    eat();
    if (peek() == '+' || peek() == '-') eat();
    if (i_ >= s_.size()) return error("EOF while parsing a value");
    if (!is_digit(peek())) {
      eat();
      return error("invalid number");
    }
    while (is_digit(peek())) eat();
  }
  if (is_float) return finish_float(start, out);
  if (positive) {
    out = {Number::Kind::pos_int, sig, 0, 0};
  } else if (sig == 0 || sig > (std::uint64_t{1} << 63)) {
    out = {Number::Kind::floating, 0, 0, -static_cast<double>(sig)};
  } else {
    out = {Number::Kind::neg_int, 0, static_cast<std::int64_t>(0 - sig), 0};
  }
  return true;
}

bool TextReader::finish_float(std::size_t start, Number& out) {
  const char* first = s_.data() + start;
  const char* last = s_.data() + i_;
  double v = 0;
  auto res = std::from_chars(first, last, v);
  if (res.ec == std::errc::result_out_of_range) {
    // Tell overflow from underflow by the decimal magnitude of the text.
    std::string_view t(first, static_cast<std::size_t>(last - first));
    const bool neg = !t.empty() && t.front() == '-';
    if (neg) t.remove_prefix(1);
    const std::size_t epos = t.find_first_of("eE");
    std::string_view mant = t.substr(0, epos);
    long long exp = 0;
    if (epos != std::string_view::npos) {
      std::string_view es = t.substr(epos + 1);
      const bool eneg = !es.empty() && es.front() == '-';
      if (!es.empty() && (es.front() == '-' || es.front() == '+')) es.remove_prefix(1);
      for (char ch : es) {
        exp = exp * 10 + (ch - '0');
        if (exp > 1000000) break;
      }
      if (eneg) exp = -exp;
    }
    const std::size_t dot = mant.find('.');
    std::string_view ip = mant.substr(0, dot);
    long long mag = 0;
    std::size_t nz = ip.find_first_not_of('0');
    if (nz != std::string_view::npos) {
      mag = static_cast<long long>(ip.size() - nz);
    } else if (dot != std::string_view::npos) {
      std::string_view fp = mant.substr(dot + 1);
      std::size_t fnz = fp.find_first_not_of('0');
      mag = fnz == std::string_view::npos ? -1000000 : -static_cast<long long>(fnz);
    }
    if (mag + exp > 0) return error("number out of range");
    v = neg ? -0.0 : 0.0;
  } else if (res.ec != std::errc{} || !std::isfinite(v)) {
    return error("number out of range");
  }
  out = {Number::Kind::floating, 0, 0, v};
  return true;
}

bool TextReader::peek_invalid_type(std::string_view expected) {
  const int c = peek();
  std::string found;
  if (c == 'n') {
    eat();
    if (!ident("ull")) return false;
    found = "null";
  } else if (c == 't') {
    eat();
    if (!ident("rue")) return false;
    found = "boolean `true`";
  } else if (c == 'f') {
    eat();
    if (!ident("alse")) return false;
    found = "boolean `false`";
  } else if (c == '-' || is_digit(c)) {
    Number n;
    if (!number(n)) return false;
    found = describe_number(n);
  } else if (c == '"') {
    eat();
    std::string s;
    if (!string_body(s)) return false;
    found = describe_string(s);
  } else if (c == '[') {
    found = "sequence";
  } else if (c == '{') {
    found = "map";
  } else {
    return peek_error("expected value");
  }
  custom("invalid type: " + found + ", expected " + std::string(expected));
  fix_position();
  return false;
}

bool TextReader::enter() {
  if (--depth_left_ == 0) return peek_error("recursion limit exceeded");
  return true;
}

bool TextReader::next_element(bool& first, bool& has) {
  int c = ws();
  if (c == ']') {
    has = false;
    return true;
  }
  if (c == ',' && !first) {
    eat();
    c = ws();
  } else if (c >= 0) {
    if (!first) return peek_error("expected `,` or `]`");
    first = false;
  } else {
    return peek_error("EOF while parsing a list");
  }
  if (c == ']') return peek_error("trailing comma");
  if (c < 0) return peek_error("EOF while parsing a value");
  has = true;
  return true;
}

bool TextReader::next_key(bool& first, std::string& key, bool& has) {
  int c = ws();
  if (c == '}') {
    has = false;
    return true;
  }
  if (c == ',' && !first) {
    eat();
    c = ws();
  } else if (c >= 0) {
    if (!first) return peek_error("expected `,` or `}`");
    first = false;
  } else {
    return peek_error("EOF while parsing an object");
  }
  if (c == '"') {
    eat();
    if (!string_body(key)) return false;
    has = true;
    return true;
  }
  if (c == '}') return peek_error("trailing comma");
  if (c < 0) return peek_error("EOF while parsing a value");
  return peek_error("key must be a string");
}

bool TextReader::object_colon() {
  const int c = ws();
  if (c == ':') {
    eat();
    return true;
  }
  if (c >= 0) return peek_error("expected `:`");
  return peek_error("EOF while parsing an object");
}

bool TextReader::end_seq() {
  int c = ws();
  if (c == ']') {
    eat();
    return true;
  }
  if (c == ',') {
    eat();
    c = ws();
    if (c == ']') return peek_error("trailing comma");
    return peek_error("trailing characters");
  }
  if (c >= 0) return peek_error("trailing characters");
  return peek_error("EOF while parsing a list");
}

bool TextReader::end_map() {
  const int c = ws();
  if (c == '}') {
    eat();
    return true;
  }
  if (c == ',') return peek_error("trailing comma");
  if (c >= 0) return peek_error("trailing characters");
  return peek_error("EOF while parsing an object");
}

bool TextReader::end_document() {
  if (ws() >= 0) return peek_error("trailing characters");
  return true;
}

namespace {

// Values met so far, and where counting gives up.
struct ValueCount {
  std::uint64_t n = 0;
  std::uint64_t limit = 0;
};

template <bool Build>
bool any_value(TextReader& r, nlohmann::json* out, ValueCount* count) {
  if (count && ++count->n > count->limit) return r.custom("too many values");
  const int c = r.ws();
  if (c < 0) return r.peek_error("EOF while parsing a value");
  switch (c) {
    case 'n':
      r.eat();
      if (!r.ident("ull")) return false;
      if constexpr (Build) *out = nullptr;
      return true;
    case 't':
      r.eat();
      if (!r.ident("rue")) return false;
      if constexpr (Build) *out = true;
      return true;
    case 'f':
      r.eat();
      if (!r.ident("alse")) return false;
      if constexpr (Build) *out = false;
      return true;
    case '"': {
      r.eat();
      std::string s;
      if (!r.string_body(s)) return false;
      if constexpr (Build) *out = std::move(s);
      return true;
    }
    case '[': {
      if (!r.enter()) return false;
      r.eat();
      if constexpr (Build) *out = nlohmann::json::array();
      bool first = true;
      bool has = false;
      for (;;) {
        if (!r.next_element(first, has)) return false;
        if (!has) break;
        if constexpr (Build) {
          nlohmann::json elem;
          if (!any_value<true>(r, &elem, nullptr)) return false;
          out->get_ref<nlohmann::json::array_t&>().push_back(std::move(elem));
        } else {
          if (!any_value<false>(r, nullptr, count)) return false;
        }
      }
      r.leave();
      return r.end_seq();
    }
    case '{': {
      if (!r.enter()) return false;
      r.eat();
      if constexpr (Build) *out = nlohmann::json::object();
      bool first = true;
      bool has = false;
      std::string key;
      for (;;) {
        if (!r.next_key(first, key, has)) return false;
        if (!has) break;
        if (!r.object_colon()) return false;
        if constexpr (Build) {
          nlohmann::json elem;
          if (!any_value<true>(r, &elem, nullptr)) return false;
          out->get_ref<nlohmann::json::object_t&>()[key] = std::move(elem);
        } else {
          if (!any_value<false>(r, nullptr, count)) return false;
        }
      }
      r.leave();
      return r.end_map();
    }
    default:
      if (c == '-' || is_digit(c)) {
        Number n;
        if (!r.number(n)) return false;
        if constexpr (Build) {
          switch (n.kind) {
            case Number::Kind::pos_int:
              *out = n.u;
              break;
            case Number::Kind::neg_int:
              *out = n.i;
              break;
            case Number::Kind::floating:
              *out = n.f;
              break;
          }
        }
        return true;
      }
      return r.peek_error("expected value");
  }
}

}  // namespace

bool TextReader::skip_value() { return any_value<false>(*this, nullptr, nullptr); }

bool TextReader::count_values(std::uint64_t& count, std::uint64_t limit) {
  ValueCount c{0, limit};
  const bool ok = any_value<false>(*this, nullptr, &c);
  count = c.n;
  return ok;
}

bool TextReader::parse_value(nlohmann::json& out) { return any_value<true>(*this, &out, nullptr); }

}  // namespace tide::json_detail
