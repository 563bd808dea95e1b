#include "travel/geo_client.h"

#include "net/text_decode.h"

namespace tide {

std::string form_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
        c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string form_pairs(const QueryPairs& pairs) {
  std::string out;
  for (const auto& [k, v] : pairs) {
    if (!out.empty()) out += '&';
    out += form_encode(k);
    out += '=';
    out += form_encode(v);
  }
  return out;
}

std::expected<std::string, GeoFailure> GeoClient::fetch(const GeoRequest& request) const {
  if (!request.base) return std::unexpected(GeoFailure::notConnected);
  net::Request r;
  r.url = *request.base + request.pathAndQuery;
  r.userAgent = std::string(kGeoUserAgent);
  r.connectTimeout = std::chrono::milliseconds(4000);
  r.totalTimeout = request.timeout;
  r.maxConnectionAge = std::chrono::seconds(30);
  r.bodyCap = request.cap;
  r.stop = stop_;
  r.headers = request.headers;
  if (request.formBody) {
    r.method = "POST";
    r.body = *request.formBody;
    r.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  }
  net::Outcome out = client_.perform(r);
  if (!out) {
    if (out.error().kind == net::FailureKind::unreadable) return std::unexpected(GeoFailure::unreadable);
    return std::unexpected(GeoFailure::notConnected);
  }
  if (out->status < 200 || out->status > 299) return std::unexpected(GeoFailure::badStatus);
  return net::decode_body_text(out->body, out->contentType);
}

}  // namespace tide
