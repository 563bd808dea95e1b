// Every place service under its own prefix of one local test server.
#pragma once

#include "support/local_http_server.h"
#include "travel/geo_services.h"

namespace tide::test {

inline GeoEndpoints endpoints_on(const LocalHttpServer& s) {
  GeoEndpoints e;
  e.overpass = s.url("/op1");
  e.overpassFallback = s.url("/op2");
  e.photon = s.url("/ph");
  e.nominatim = s.url("/nm");
  e.openMeteo = s.url("/om");
  e.ipPrimary = s.url("/ipa");
  e.ipSecondary = s.url("/ipb");
  return e;
}

}  // namespace tide::test
