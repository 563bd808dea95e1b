// The one address rule for every outside service: https anywhere, plain
// http only to this machine (127.0.0.0/8, ::1, "localhost"). A request that
// carries no secret may also use plain http on the home network (see
// `Request::homeNetworkHttp`). Parsed with libcurl's URL API, which never
// guesses a missing scheme.
#pragma once

#include <string>
#include <string_view>

namespace tide::net {

enum class UrlVerdict : unsigned char { allowed, unparsable, refused };

struct UrlCheck {
  UrlVerdict verdict = UrlVerdict::unparsable;
  std::string detail;            // why it could not be parsed (libcurl's words)
  bool loopback = false;         // the host is this machine (never through a proxy)
  bool homeNetworkHttp = false;  // plain http to a private-network host (refused unless asked for)
};

UrlCheck check_outside_url(std::string_view url);

// True for "localhost", 127.0.0.0/8 and ::1 (brackets allowed), any case.
bool is_loopback_host(std::string_view host);

// True for private-network hosts: 10/8, 172.16/12, 192.168/16, 169.254/16,
// fc00::/7, fe80::/10 (also IPv4-mapped) and names ending in ".local".
bool is_home_network_host(std::string_view host);

}  // namespace tide::net
