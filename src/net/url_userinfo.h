// The user name and password an address may carry ("http://user:pass@host/")
// are secrets like a key: backups leave them out and the page sees a mask.
// They are read the way libcurl reads the address for a request, so what a
// request would send as a login is what is hidden. An address libcurl cannot
// read at all is taken conservatively: everything between its scheme and its
// last '@' counts as the user information. A key may also stand in the
// address's query; errors mask both (url_secret_quotes).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tide::net {

// The user information as written ("user:pass", "user", ":pass"), or none.
std::optional<std::string> url_userinfo(std::string_view url);

// The address without its user information, one that libcurl reads with no
// user name or password; the address as it is when it carries none. The rest
// is kept as written where libcurl reads it the same; otherwise it is
// libcurl's own writing of the address.
std::string url_without_userinfo(std::string_view url);

// The address with `mask` in place of its user information (as it is when it
// carries none).
std::string url_mask_userinfo(std::string_view url, std::string_view mask);

// How a server may quote the keys an address carries, as written and as a
// request sends them (decoded); longest first, none empty. Of a login:
// "user:password", the Basic credentials (base64 of "user:password") and the
// password alone when it has 4 or more characters; a user name without a
// password (a key, as some proxies take it) from 4 characters, with its Basic
// credentials. Of each query value: "name=value", and the value alone from 4
// characters. Shorter ones alone are parts of ordinary words.
std::vector<std::string> url_secret_quotes(std::string_view url);

// Where `quote` next occurs in `text`, at `from` or later, its
// percent-escapes matched with their hex digits in either case ("%3a" for
// "%3A"); npos when it does not.
std::size_t find_quote(std::string_view text, std::string_view quote, std::size_t from = 0);

}  // namespace tide::net
