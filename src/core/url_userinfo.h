// The user name and password an address may carry ("http://user:pass@host/")
// are secrets like a key: backups leave them out and the page sees a mask.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tide {

// Where "userinfo@" sits in `url` (start, length including the '@'): after
// "scheme://", up to the last '@' before the path, query or fragment.
inline std::optional<std::pair<std::size_t, std::size_t>> url_userinfo_span(std::string_view url) {
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  const std::size_t start = scheme_end + 3;
  const std::size_t authority_end = std::min(url.find_first_of("/?#\\", start), url.size());
  const std::size_t at = url.substr(start, authority_end - start).rfind('@');
  if (at == std::string_view::npos) return std::nullopt;
  return std::pair{start, at + 1};
}

// The address with `replacement` in place of its "userinfo@" (which keeps
// its '@' only when the replacement is not empty).
inline std::string url_replace_userinfo(std::string_view url, std::string_view replacement) {
  std::string out(url);
  if (const auto span = url_userinfo_span(url)) {
    out.replace(span->first, span->second, replacement.empty() ? std::string() : std::string(replacement) + "@");
  }
  return out;
}

inline std::string url_without_userinfo(std::string_view url) { return url_replace_userinfo(url, {}); }

}  // namespace tide
