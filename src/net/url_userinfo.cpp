#include "net/url_userinfo.h"

#include <curl/curl.h>

#include "core/text.h"

#include <algorithm>
#include <cstdint>
#include <memory>

namespace tide::net {

namespace {

// How libcurl reads an address handed to a request (CURLOPT_URL).
constexpr unsigned kRequestFlags = CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME;

struct UrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using Url = std::unique_ptr<CURLU, UrlFree>;

Url parse(const std::string& text, unsigned flags) {
  Url u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, text.c_str(), flags) != CURLUE_OK) return nullptr;
  return u;
}

std::optional<std::string> part(CURLU* u, CURLUPart which, unsigned flags = 0) {
  char* raw = nullptr;
  if (curl_url_get(u, which, &raw, flags) != CURLUE_OK || !raw) return std::nullopt;
  std::string out(raw);
  curl_free(raw);
  return out;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

constexpr std::size_t kShortestSecretAlone = 4;

std::string base64(std::string_view bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    uint32_t v = 0;
    for (std::size_t k = 0; k < 3; ++k) v = v << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    for (std::size_t k = 0; k < 4; ++k) out += k <= n ? kDigits[(v >> (18 - 6 * k)) & 0x3F] : '=';
  }
  return out;
}

std::string percent_decoded(std::string_view text) {
  auto value = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
      out += static_cast<char>(value(text[i + 1]) << 4 | value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The query as written: from the first '?' to a '#'; empty without one.
std::string_view url_query(std::string_view url) {
  url = trim_unicode(url);
  const std::size_t q = url.find_first_of("?#");
  if (q == std::string_view::npos || url[q] == '#') return {};
  const std::string_view rest = url.substr(q + 1);
  return rest.substr(0, rest.find('#'));
}

bool is_scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
         c == '.';
}

// Where the authority begins: after leading blanks (ASCII or not), a scheme,
// its ':' and at least one slash or backslash; 0 without such a scheme.
std::size_t authority_start(std::string_view url) {
  std::size_t i = 0;
  while (i < url.size() && (url[i] == ' ' || (url[i] >= '\t' && url[i] <= '\r') || static_cast<unsigned char>(url[i]) >= 0x80))
    ++i;
  const std::size_t scheme = i;
  if (i == url.size() || !((url[i] >= 'a' && url[i] <= 'z') || (url[i] >= 'A' && url[i] <= 'Z'))) return 0;
  while (i < url.size() && is_scheme_char(url[i])) ++i;
  if (i == scheme || i == url.size() || url[i] != ':') return 0;
  const std::size_t slashes = ++i;
  while (i < url.size() && (url[i] == '/' || url[i] == '\\')) ++i;
  return i == slashes ? 0 : i;
}

// What an address carries before its host, and the address without it.
struct Reading {
  std::optional<std::string> userinfo;
  std::string without;
  std::size_t at = 0;  // where the user information goes back into `without`
};

// True when libcurl reads `text` as `plain` (its writing of an address) with
// no user name or password.
bool reads_as(const std::string& text, const std::string& plain) {
  const Url u = parse(text, kRequestFlags);
  return u && !part(u.get(), CURLUPART_USER) && !part(u.get(), CURLUPART_PASSWORD) &&
         part(u.get(), CURLUPART_URL) == plain;
}

std::optional<Reading> read_with_curl(std::string_view url) {
  if (url.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string text(url);
  const Url u = parse(text, kRequestFlags);
  if (!u) return std::nullopt;
  const auto user = part(u.get(), CURLUPART_USER);
  const auto password = part(u.get(), CURLUPART_PASSWORD);
  if (!user && !password) return Reading{std::nullopt, text, 0};
  const std::string info = user.value_or("") + (password ? ":" + *password : "");
  curl_url_set(u.get(), CURLUPART_USER, nullptr, 0);
  curl_url_set(u.get(), CURLUPART_PASSWORD, nullptr, 0);
  curl_url_set(u.get(), CURLUPART_OPTIONS, nullptr, 0);
  const auto plain = part(u.get(), CURLUPART_URL);
  if (!plain) return std::nullopt;
  // Without a scheme libcurl guesses one; the address keeps having none.
  const bool guessed = !parse(text, CURLU_NON_SUPPORT_SCHEME);
  const std::size_t start = guessed ? 0 : authority_start(url);
  if (url.substr(start).starts_with(info + "@")) {
    std::string cut = text;
    cut.erase(start, info.size() + 1);
    if (reads_as(cut, *plain)) return Reading{info, std::move(cut), start};
  }
  std::string written = *plain;
  std::size_t at = written.find("://");
  if (at == std::string::npos) return std::nullopt;
  at += 3;
  if (guessed) {
    written.erase(0, at);
    at = 0;
  }
  if (!reads_as(written, *plain)) return std::nullopt;
  return Reading{info, std::move(written), at};
}

Reading read(std::string_view url) {
  if (auto r = read_with_curl(url)) return std::move(*r);
  // Unreadable: whatever lies between the scheme and the last '@' may be a
  // login. What is left has no '@', so nothing in it reads as one.
  const std::size_t at = url.rfind('@');
  const std::size_t start = authority_start(url);
  if (at == std::string_view::npos || at < start) return Reading{std::nullopt, std::string(url), 0};
  return Reading{std::string(url.substr(start, at - start)), std::string(url.substr(0, start)) + std::string(url.substr(at + 1)),
                 start};
}

}  // namespace

std::optional<std::string> url_userinfo(std::string_view url) { return read(url).userinfo; }

std::string url_without_userinfo(std::string_view url) { return read(url).without; }

std::string url_mask_userinfo(std::string_view url, std::string_view mask) {
  Reading r = read(url);
  if (r.userinfo) r.without.insert(r.at, std::string(mask) + "@");
  return std::move(r.without);
}

std::vector<std::string> url_secret_quotes(std::string_view url) {
  std::vector<std::string> out;
  auto add = [&](std::string text) {
    if (!text.empty() && std::find(out.begin(), out.end(), text) == out.end()) out.push_back(std::move(text));
  };
  // A short secret alone is part of ordinary text ("1" in "HTTP 401"): it is
  // a quote only beside its name or its user name.
  auto long_enough = [](const std::string& text) { return count_scalars(text) >= kShortestSecretAlone; };
  // The Basic credentials a request carries, with and without padding.
  auto add_basic = [&](const std::string& login) {
    std::string basic = base64(login);
    add(basic);
    while (basic.ends_with('=')) basic.pop_back();
    add(std::move(basic));
  };
  auto add_login = [&](const std::string& user, const std::optional<std::string>& password) {
    if (!password || password->empty()) {
      // A user name alone is the key where a proxy takes one so; a short one
      // is an ordinary name.
      if (!long_enough(user)) return;
      add(user);
      add_basic(user + ":");
      return;
    }
    const std::string login = user + ":" + *password;
    if (!user.empty() || long_enough(*password)) add(login);
    if (long_enough(*password)) add(*password);
    add_basic(login);
  };
  const Reading r = read(url);
  if (r.userinfo) {
    const std::size_t colon = r.userinfo->find(':');
    add_login(r.userinfo->substr(0, colon),
              colon == std::string::npos ? std::nullopt : std::optional(r.userinfo->substr(colon + 1)));
    if (url.find('\0') == std::string_view::npos)
      if (const Url u = parse(std::string(url), kRequestFlags))
        add_login(part(u.get(), CURLUPART_USER, CURLU_URLDECODE).value_or(""),
                  part(u.get(), CURLUPART_PASSWORD, CURLU_URLDECODE));
  }
  // Every query value, as written and as a server reads it.
  const std::string_view written = url_query(url);
  for (std::size_t at = 0; at < written.size();) {
    std::size_t end = written.find('&', at);
    if (end == std::string_view::npos) end = written.size();
    const std::string_view pair = written.substr(at, end - at);
    at = end + 1;
    // An item without '=' is a value without a name.
    const std::size_t eq = pair.find('=');
    const std::string_view name = eq == std::string_view::npos ? "" : pair.substr(0, eq);
    const std::string_view value = eq == std::string_view::npos ? pair : pair.substr(eq + 1);
    if (value.empty()) continue;
    for (const bool decoded : {false, true}) {
      const std::string v = decoded ? percent_decoded(value) : std::string(value);
      if (eq != std::string_view::npos) add((decoded ? percent_decoded(name) : std::string(name)) + "=" + v);
      if (long_enough(v)) add(v);
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  return out;
}

std::size_t find_quote(std::string_view text, std::string_view quote, std::size_t from) {
  if (quote.empty() || quote.size() > text.size()) return std::string_view::npos;
  // Where the hex digits of a percent-escape stand: either case reads the same.
  std::vector<bool> anyCase(quote.size(), false);
  for (std::size_t i = 0; i + 2 < quote.size(); ++i)
    if (quote[i] == '%' && is_hex(quote[i + 1]) && is_hex(quote[i + 2])) anyCase[i + 1] = anyCase[i + 2] = true;
  auto same = [](char a, char b) { return a == b || (a | 0x20) == (b | 0x20); };
  for (std::size_t at = text.find(quote[0], from); at != std::string_view::npos && at + quote.size() <= text.size();
       at = text.find(quote[0], at + 1)) {
    std::size_t i = 1;
    while (i < quote.size() &&
           (quote[i] == text[at + i] || (anyCase[i] && is_hex(text[at + i]) && same(quote[i], text[at + i]))))
      ++i;
    if (i == quote.size()) return at;
  }
  return std::string_view::npos;
}

}  // namespace tide::net
