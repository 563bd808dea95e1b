#include "net/url_check.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <memory>

#include "net/url_userinfo.h"

namespace tide::net {

namespace {

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

struct CurlFree {
  void operator()(char* p) const { curl_free(p); }
};

}  // namespace

bool is_loopback_host(std::string_view hostIn) {
  const std::string h = lower_ascii(hostIn);
  if (h == "localhost") return true;
  std::string bare = h;
  if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
  in6_addr a6{};
  if (inet_pton(AF_INET6, bare.c_str(), &a6) == 1) return IN6_IS_ADDR_LOOPBACK(&a6);
  in_addr a4{};
  if (inet_pton(AF_INET, bare.c_str(), &a4) != 1) return false;
  return (ntohl(a4.s_addr) >> 24) == 127;
}

namespace {

bool private_v4(uint32_t a) {
  return (a >> 24) == 10 || (a >> 20) == ((172u << 4) | 1u) || (a >> 16) == ((192u << 8) | 168u) ||
         (a >> 16) == ((169u << 8) | 254u);
}

}  // namespace

bool is_home_network_address(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    const uint32_t a = ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
    return (a >> 24) == 127 || private_v4(a);
  }
  if (address->sa_family != AF_INET6) return false;
  const in6_addr& a6 = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
  const uint8_t* b = a6.s6_addr;
  if (IN6_IS_ADDR_V4MAPPED(&a6)) {
    const uint32_t a = (uint32_t{b[12]} << 24) | (uint32_t{b[13]} << 16) | (uint32_t{b[14]} << 8) | b[15];
    return (a >> 24) == 127 || private_v4(a);
  }
  return IN6_IS_ADDR_LOOPBACK(&a6) || (b[0] & 0xfe) == 0xfc || (b[0] == 0xfe && (b[1] & 0xc0) == 0x80);
}

bool is_home_network_address(std::string_view literal) {
  std::string h(literal);
  if (h.size() > 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  sockaddr_in6 a6{};
  a6.sin6_family = AF_INET6;
  if (inet_pton(AF_INET6, h.c_str(), &a6.sin6_addr) == 1) return is_home_network_address(reinterpret_cast<sockaddr*>(&a6));
  sockaddr_in a4{};
  a4.sin_family = AF_INET;
  if (inet_pton(AF_INET, h.c_str(), &a4.sin_addr) == 1) return is_home_network_address(reinterpret_cast<sockaddr*>(&a4));
  return false;
}

UrlCheck check_outside_url(std::string_view url) {
  UrlCheck out;
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), &curl_url_cleanup);
  if (!u) {
    out.detail = "out of memory";
    return out;
  }
  const std::string text(url);
  if (CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0); rc != CURLUE_OK) {
    out.detail = curl_url_strerror(rc);
    return out;
  }
  char* rawScheme = nullptr;
  char* rawHost = nullptr;
  if (curl_url_get(u.get(), CURLUPART_SCHEME, &rawScheme, 0) != CURLUE_OK ||
      curl_url_get(u.get(), CURLUPART_HOST, &rawHost, 0) != CURLUE_OK) {
    std::unique_ptr<char, CurlFree> s(rawScheme), h(rawHost);
    out.detail = "URL has no host";
    return out;
  }
  std::unique_ptr<char, CurlFree> scheme(rawScheme), host(rawHost);
  const std::string s = lower_ascii(scheme.get());
  const std::string h = host.get();
  out.loopback = is_loopback_host(h);
  if (h.empty()) {
    out.detail = "URL has no host";
    return out;
  }
  out.verdict = (s == "https" || (s == "http" && out.loopback)) ? UrlVerdict::allowed : UrlVerdict::refused;
  out.homeNetworkHttp = s == "http" && !out.loopback;
  out.host = h;
  char* rawPort = nullptr;
  if (curl_url_get(u.get(), CURLUPART_PORT, &rawPort, CURLU_DEFAULT_PORT) == CURLUE_OK) {
    std::unique_ptr<char, CurlFree> port(rawPort);
    out.port = port.get();
  }
  out.userinfo = url_userinfo(url).has_value();
  return out;
}

}  // namespace tide::net
