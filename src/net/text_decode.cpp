#include "net/text_decode.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <memory>
#include <vector>

namespace tide::net {

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};

// Decodes with one ICU converter; empty optional when the label is unknown.
bool convert(std::string_view bytes, const char* label, std::string& out) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterCloser> conv(ucnv_open(label, &status));
  if (U_FAILURE(status) || !conv) return false;
  // Substitution (U+FFFD) for malformed input is the converter's default.
  std::vector<UChar> wide(bytes.size() * 2 + 16);
  status = U_ZERO_ERROR;
  int32_t n = ucnv_toUChars(conv.get(), wide.data(), static_cast<int32_t>(wide.size()), bytes.data(),
                            static_cast<int32_t>(bytes.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    wide.resize(static_cast<std::size_t>(n) + 1);
    status = U_ZERO_ERROR;
    n = ucnv_toUChars(conv.get(), wide.data(), static_cast<int32_t>(wide.size()), bytes.data(),
                      static_cast<int32_t>(bytes.size()), &status);
  }
  if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return false;
  int32_t len = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8WithSub(nullptr, 0, &len, wide.data(), n, 0xFFFD, nullptr, &status);
  out.assign(static_cast<std::size_t>(len), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), len, &len, wide.data(), n, 0xFFFD, nullptr, &status);
  return U_SUCCESS(status) || status == U_STRING_NOT_TERMINATED_WARNING;
}

}  // namespace

std::string content_type_charset(std::string_view type) {
  std::size_t pos = type.find(';');
  while (pos != std::string_view::npos) {
    std::string_view rest = type.substr(pos + 1);
    std::size_t next = rest.find(';');
    std::string_view param = trim_ows(rest.substr(0, next));
    std::size_t eq = param.find('=');
    if (eq != std::string_view::npos) {
      std::string name;
      for (char c : trim_ows(param.substr(0, eq))) name += lower(c);
      if (name == "charset") {
        std::string_view v = trim_ows(param.substr(eq + 1));
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        return std::string(v);
      }
    }
    pos = next == std::string_view::npos ? next : pos + 1 + next;
  }
  return {};
}

std::string decode_body_text(std::string_view body, std::string_view contentType) {
  std::string out;
  if (body.starts_with("\xEF\xBB\xBF") && convert(body.substr(3), "UTF-8", out)) return out;
  if (body.starts_with("\xFE\xFF") && convert(body.substr(2), "UTF-16BE", out)) return out;
  if (body.starts_with("\xFF\xFE") && convert(body.substr(2), "UTF-16LE", out)) return out;
  const std::string label = content_type_charset(contentType);
  if (!label.empty() && convert(body, label.c_str(), out)) return out;
  convert(body, "UTF-8", out);
  return out;
}

}  // namespace tide::net
