#include "net/url_check.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>

#include <cstdint>
#include <memory>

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

bool is_home_network_host(std::string_view hostIn) {
  std::string h = lower_ascii(hostIn);
  if (h.size() > 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  if (!h.empty() && h.back() == '.') h.pop_back();
  in6_addr a6{};
  if (inet_pton(AF_INET6, h.c_str(), &a6) == 1) {
    const uint8_t* b = a6.s6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&a6))
      return private_v4((uint32_t{b[12]} << 24) | (uint32_t{b[13]} << 16) | (uint32_t{b[14]} << 8) | b[15]);
    return (b[0] & 0xfe) == 0xfc || (b[0] == 0xfe && (b[1] & 0xc0) == 0x80);
  }
  in_addr a4{};
  if (inet_pton(AF_INET, h.c_str(), &a4) == 1) return private_v4(ntohl(a4.s_addr));
  return h.size() > 6 && h.ends_with(".local");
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
  out.homeNetworkHttp = s == "http" && !out.loopback && is_home_network_host(h);
  return out;
}

}  // namespace tide::net
