// The requests of the place and weather services, on the program's one
// outside-service client: one user agent, a 4 s connect limit, idle
// connections dropped after 30 s, each request its own time-out and body
// cap. An outcome is a body, or one of three failures each service turns
// into its own sentences.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/http_client.h"

namespace tide {

inline constexpr std::string_view kGeoUserAgent = "tide-well/1.0 (desktop self-care companion; otter trips)";
inline constexpr std::size_t kGeoBodyCap = std::size_t{1} << 20;
inline constexpr std::size_t kOverpassBodyCap = std::size_t{8} << 20;

enum class GeoFailure : unsigned char {
  notConnected,  // not sent, no connection, no answer in time, or the service unreachable
  badStatus,     // a status outside 200..299 (a redirect included)
  unreadable,    // the body could not be read: cut off, over the cap, time ran out while reading
};

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// application/x-www-form-urlencoded: letters, digits and "*-._" stay, a
// space becomes "+", every other byte "%XX".
std::string form_encode(std::string_view text);
// "k=v&k=v" with both sides form-encoded.
std::string form_pairs(const QueryPairs& pairs);

struct GeoRequest {
  std::optional<std::string> base;  // none: the service is unreachable
  std::string pathAndQuery;
  std::optional<std::string> formBody;  // POST as a form when present
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds timeout{10'000};
  std::size_t cap = kGeoBodyCap;
};

class GeoClient {
 public:
  // `stop`, when set, ends a waiting request at once (the program quits).
  explicit GeoClient(net::Client& client, const std::atomic<bool>* stop = nullptr) : client_(client), stop_(stop) {}

  // The body as UTF-8 text (decoded by its declared charset).
  std::expected<std::string, GeoFailure> fetch(const GeoRequest& request) const;

 private:
  net::Client& client_;
  const std::atomic<bool>* stop_;
};

}  // namespace tide
