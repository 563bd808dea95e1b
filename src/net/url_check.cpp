#include "net/url_check.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>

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
  return out;
}

}  // namespace tide::net
