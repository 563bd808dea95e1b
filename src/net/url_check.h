// The one address rule for every outside service: https anywhere, plain
// http only to this machine (127.0.0.0/8, ::1, "localhost"). A request that
// carries no secret may also use plain http on the home network (see
// `Request::homeNetworkHttp`): where a name leads is judged by the address
// the connection is made to, not by the name. Parsed with libcurl's URL
// API, which never guesses a missing scheme.
#pragma once

#include <string>
#include <string_view>

struct sockaddr;

namespace tide::net {

enum class UrlVerdict : unsigned char { allowed, unparsable, refused };

struct UrlCheck {
  UrlVerdict verdict = UrlVerdict::unparsable;
  std::string detail;            // why it could not be parsed (libcurl's words)
  bool loopback = false;         // the host is this machine (never through a proxy)
  bool homeNetworkHttp = false;  // plain http beyond this machine (refused unless asked for, and only to
                                 // home-network addresses)
  bool userinfo = false;         // the address carries a user name or password (a secret)
  std::string host;              // as libcurl reads it (an IPv6 address in brackets)
  std::string port;              // the scheme's default when none is written
};

UrlCheck check_outside_url(std::string_view url);

// True for "localhost", 127.0.0.0/8 and ::1 (brackets allowed), any case.
bool is_loopback_host(std::string_view host);

// True for the addresses plain http may reach without a secret: this
// machine and the home network (127/8, 10/8, 172.16/12, 192.168/16,
// 169.254/16, ::1, fc00::/7, fe80::/10; IPv4-mapped ones by their IPv4).
bool is_home_network_address(const sockaddr* address);
// The same for an address written as text (brackets allowed); false for a name.
bool is_home_network_address(std::string_view literal);

}  // namespace tide::net
