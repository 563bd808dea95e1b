// Small documents the host tests start from.
#pragma once

#include <string>

#include "store/store_data.h"

namespace tide::test {

// Onboarded and working at any hour, so reminders and drain run.
inline StoreData working_doc(int64_t now) {
  StoreData d = default_store_data(now);
  d.onboardingDone = true;
  d.settings.work.mode = WorkMode::unlimited;
  return d;
}

// A home the user set by hand.
inline HomeFix manual_home(std::string city, double lat, double lon) {
  HomeFix h;
  h.label = "家";
  h.city = std::move(city);
  h.lat = lat;
  h.lon = lon;
  h.source = "manual";
  return h;
}

}  // namespace tide::test
