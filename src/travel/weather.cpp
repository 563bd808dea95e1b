// The current weather with its one-slot cache. The slot is compared by the
// caller's clock, never read or written across the request, and kept when a
// fetch fails.
#include <cmath>
#include <cstdlib>

#include "core/text.h"
#include "travel/geo_services.h"
#include "travel/queries.h"

namespace tide {

std::optional<Weather> GeoServices::fetch_current_weather(std::string_view city, double lat, double lon, int64_t now) {
  if (!usable_coordinates(lat, lon) || trim_unicode(city).empty()) return std::nullopt;
  const std::string key = weather_cache_key(city, lat, lon);
  {
    std::lock_guard lock(cacheMutex_);
    if (cache_ && cache_->first == key) {
      // |now − fetchedAt| without overflow for any pair of clock values.
      const int64_t at = cache_->second.fetchedAt;
      const uint64_t gap = now >= at ? static_cast<uint64_t>(now) - static_cast<uint64_t>(at)
                                     : static_cast<uint64_t>(at) - static_cast<uint64_t>(now);
      if (gap <= static_cast<uint64_t>(kWeatherCacheMs)) return cache_->second;
    }
  }
  GeoRequest r;
  r.base = endpoints_.openMeteo;
  // The variable list keeps its commas as written.
  r.pathAndQuery = "/v1/forecast?latitude=" + fixed_decimals(lat, 3) + "&longitude=" + fixed_decimals(lon, 3) +
                   "&current=temperature_2m,weather_code,wind_speed_10m&timezone=auto";
  r.timeout = std::chrono::milliseconds(4'000);
  auto body = client_.fetch(r);
  if (!body) return std::nullopt;
  auto reply = read_open_meteo_reply(*body);
  if (!reply) return std::nullopt;
  auto weather = weather_from_reply(*reply, city, now);
  if (!weather) return std::nullopt;
  std::lock_guard lock(cacheMutex_);
  cache_.emplace(key, *weather);
  return weather;
}

}  // namespace tide
