// The travel commands on the host: trip start (picked or random), the kept
// places, the place and home searches, the weather, call-back, settlement
// with its receipt, tearing, and the travel settings. The network work runs
// with no host lock held, on the thread that called (an outside-service
// thread for the commands that wait on a service); no two locks are held at
// once except runtime-then-document for the settlement's quiet test.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "host/emit.h"
#include "store/travel_records.h"

namespace tide {

// ---- trips ----

// Checks in order (home, active trip, the kept place, the landmark stage,
// reach, too near, vitality), pays, creates the trip, saves and emits; then
// reports the start and starts the trip's follow-up. The highest stage is
// raised even when the start is refused (a failed save undoes it).
OpResult travel_start_apply(Host& host, const std::string& placeId, std::optional<RouteInfo> route);
// The otter picks a place (landmarks, the index, a live search), keeps it
// and starts the trip there.
OpResult travel_start_random(Host& host, std::optional<uint64_t> nonce);
OpResult travel_cancel(Host& host, const std::string& tripId);
// Settles the trip, reports it, and shows its receipt on the desktop or
// queues it while the user is busy.
OpResult travel_settle(Host& host, const std::string& tripId);
OpResult travel_tear(Host& host, const std::string& tripId);

// The quiet test of a settled trip's receipt (runtime then document held).
bool travel_receipt_quiet(const HostRuntime& rt, const StoreData& doc, int64_t now);

// ---- kept places and home ----

OpResult travel_refresh_candidates(Host& host, bool network);
OpResult save_candidates(Host& host, const std::vector<PlaceSnapshot>& places);
OpResult keep_candidate_place(Host& host, const PlaceSnapshot& place);
// The candidates JSON array, or the rejection sentence.
std::expected<std::string, std::string> travel_search_places(Host& host, const std::string& query);
OpResult travel_set_home_apply(Host& host, const std::string& label, const std::string& city, double lat, double lon,
                               const std::string& source);
// A JSON array of home candidates / one candidate, or the sentence.
std::expected<std::string, std::string> travel_search_home(Host& host, const std::string& query);
std::expected<std::string, std::string> travel_locate_home(Host& host);
OpResult travel_forget_home(Host& host);
OpResult travel_clear(Host& host);

// The weather at the user's city or the home as JSON, or "null".
std::string get_local_weather(Host& host);

// ---- settings ----

OpResult travel_set_scope(Host& host, const std::string& scope);
OpResult travel_set_enabled(Host& host, bool enabled);
OpResult travel_set_desktop_receipt(Host& host, bool enabled);
OpResult travel_set_intro_seen(Host& host);

}  // namespace tide
