// The one address rule for every outside service: https anywhere, plain
// http only to this machine (127.0.0.0/8, ::1, "localhost"). Parsed with
// libcurl's URL API, which never guesses a missing scheme.
#pragma once

#include <string>
#include <string_view>

namespace tide::net {

enum class UrlVerdict : unsigned char { allowed, unparsable, refused };

struct UrlCheck {
  UrlVerdict verdict = UrlVerdict::unparsable;
  std::string detail;      // why it could not be parsed (libcurl's words)
  bool loopback = false;   // the host is this machine (never through a proxy)
};

UrlCheck check_outside_url(std::string_view url);

// True for "localhost", 127.0.0.0/8 and ::1 (brackets allowed), any case.
bool is_loopback_host(std::string_view host);

}  // namespace tide::net
