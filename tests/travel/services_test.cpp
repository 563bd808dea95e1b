#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "support/geo_endpoints.h"
#include "support/local_http_server.h"
#include "travel/geo_services.h"

namespace tide {
namespace {

using namespace std::chrono_literals;
using test::closed_base;
using test::closed_port;
using test::endpoints_on;
using test::HttpAnswer;
using test::HttpRequest;
using test::LocalHttpServer;

HttpAnswer ok(std::string body) { return HttpAnswer{.body = std::move(body)}; }
HttpAnswer status(int code) { return HttpAnswer{.status = code, .body = "{}"}; }

std::vector<std::string> targets(const LocalHttpServer& s) {
  std::vector<std::string> out;
  for (const auto& r : s.requests()) out.push_back(r.method + " " + r.target);
  return out;
}

constexpr const char* kElements =
    R"({"elements":[{"type":"node","id":1,"lat":30.1,"lon":120.1,"tags":{"name":"甲","leisure":"park"}}]})";

TEST(GeoEndpointsTest, OverridesAndRefusals) {
  std::map<std::string, std::string> env{
      {"TIDE_WELL_PHOTON_URL", "http://127.0.0.1:9/ph/"},       {"TIDE_WELL_NOMINATIM_URL", "http://example.com"},
      {"TIDE_WELL_OPEN_METEO_URL", "https://weather.example/"}, {"TIDE_WELL_IP_PRIMARY_URL", "http://[::1]:8"},
      {"TIDE_WELL_IP_SECONDARY_URL", "ftp://127.0.0.1"},        {"TIDE_WELL_OVERPASS_URL", "http://localhost:7/a?b"}};
  auto e = geo_endpoints_from([&](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  });
  EXPECT_EQ(e.photon, "http://127.0.0.1:9/ph");
  EXPECT_FALSE(e.nominatim);  // plain http to another machine
  EXPECT_EQ(e.openMeteo, "https://weather.example");
  EXPECT_EQ(e.ipPrimary, "http://[::1]:8");
  EXPECT_FALSE(e.ipSecondary);
  EXPECT_FALSE(e.overpass);  // a query would swallow the path
  EXPECT_EQ(e.overpassFallback, default_geo_endpoints().overpassFallback);
  for (const auto& base :
       {default_geo_endpoints().overpass, default_geo_endpoints().photon, default_geo_endpoints().nominatim,
        default_geo_endpoints().openMeteo, default_geo_endpoints().ipPrimary, default_geo_endpoints().ipSecondary})
    EXPECT_TRUE(base && base->starts_with("https://")) << base.value_or("none");
}

TEST(GeoServicesTest, OverpassRequestAndOrder) {
  LocalHttpServer s;
  s.answer("/op1/api/interpreter", ok("<html>busy</html>"));
  s.answer("/op2/api/interpreter", ok(kElements));
  GeoServices geo(endpoints_on(s), net::shared_client());
  auto r = geo.overpass_post("[out:json];\nnwr[\"name\"~\"湖 a\",i];");
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0].tags.at("name"), "甲");
  auto reqs = s.requests();
  ASSERT_EQ(reqs.size(), 2u);
  for (const auto& q : reqs) {
    EXPECT_EQ(q.method, "POST");
    EXPECT_EQ(q.headers.at("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(q.headers.at("user-agent"), kGeoUserAgent);
    EXPECT_EQ(q.body, "data=%5Bout%3Ajson%5D%3B%0Anwr%5B%22name%22%7E%22%E6%B9%96+a%22%2Ci%5D%3B");
  }
  EXPECT_EQ(reqs[0].target, "/op1/api/interpreter");
  EXPECT_EQ(reqs[1].target, "/op2/api/interpreter");

  // The primary answering well: the fallback is not asked; no elements is an answer.
  LocalHttpServer s2;
  s2.answer("/op1/api/interpreter", ok(R"({"version":0.6})"));
  GeoServices geo2(endpoints_on(s2), net::shared_client());
  auto empty = geo2.overpass_post("q");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_EQ(s2.requests().size(), 1u);
}

TEST(GeoServicesTest, OverpassFailureSentences) {
  LocalHttpServer s;
  s.answer("/bad/api/interpreter", status(503));
  s.answer("/html/api/interpreter", ok("<html/>"));
  s.answer("/num/api/interpreter", ok("5"));
  s.answer("/big/api/interpreter", ok("{\"elements\":[" + std::string(9 << 20, ' ') + "]}"));
  s.answer("/moved/api/interpreter", HttpAnswer{.status = 302, .body = kElements});
  struct Case {
    std::string primary, fallback, sentence;
  };
  const Case cases[] = {
      {closed_base(), s.url("/bad"), "地点服务暂时不可用，可以稍后再试或直接搜索"},
      {s.url("/html"), closed_base(), "地点服务暂时没连上，可以稍后再试或直接搜索"},
      {s.url("/bad"), s.url("/num"), "地点服务返回的内容看不懂，可以稍后再试或直接搜索"},
      {s.url("/bad"), s.url("/big"), "地点服务返回的内容看不懂，可以稍后再试或直接搜索"},
      {s.url("/bad"), s.url("/moved"), "地点服务暂时不可用，可以稍后再试或直接搜索"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.primary + " " + c.fallback);
    GeoEndpoints e;
    e.overpass = c.primary;
    e.overpassFallback = c.fallback;
    GeoServices geo(e, net::shared_client());
    auto r = geo.overpass_post("q");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.sentence);
  }
  // An unreachable (refused) endpoint counts as not connected.
  GeoServices none(GeoEndpoints{}, net::shared_client());
  EXPECT_EQ(none.overpass_post("q").error(), "地点服务暂时没连上，可以稍后再试或直接搜索");
  // The single request of the random trip: the primary only, the bare sentence.
  LocalHttpServer s3;
  s3.answer("/op1/api/interpreter", status(500));
  s3.answer("/op2/api/interpreter", ok(kElements));
  GeoServices geo3(endpoints_on(s3), net::shared_client());
  auto one = geo3.overpass_primary("q", 12s);
  ASSERT_FALSE(one);
  EXPECT_EQ(one.error(), "地点服务暂时不可用");
  EXPECT_EQ(targets(s3), std::vector<std::string>{"POST /op1/api/interpreter"});
}

TEST(GeoServicesTest, PhotonRequestAndSentences) {
  LocalHttpServer s;
  s.answer("/ph/api/", ok(R"({"features":[{"properties":{"name":"a"},"geometry":{"coordinates":[1,2]}}]})"));
  GeoServices geo(endpoints_on(s), net::shared_client());
  auto r = geo.photon_search(" 西湖 公园", std::pair{31.2304, 121.4737});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->size(), 1u);
  ASSERT_TRUE(geo.photon_search("x", std::nullopt));
  EXPECT_EQ(targets(s), (std::vector<std::string>{
                            "GET /ph/api/?q=+%E8%A5%BF%E6%B9%96+%E5%85%AC%E5%9B%AD&limit=8&lat=31.2304&lon=121.4737"
                            "&location_bias_scale=0.5",
                            "GET /ph/api/?q=x&limit=8"}));
  EXPECT_EQ(s.requests()[0].headers.at("user-agent"), kGeoUserAgent);

  LocalHttpServer bad;
  bad.answer("/ph/api/", status(500));
  bad.answer("/html/api/", ok("<html/>"));
  bad.answer("/empty/api/", ok("{}"));
  auto with = [&](std::optional<std::string> base) {
    GeoEndpoints e;
    e.photon = std::move(base);
    return GeoServices(e, net::shared_client()).photon_search("q", std::nullopt);
  };
  EXPECT_EQ(with(bad.url("/ph")).error(), "地点搜索暂时不可用");
  EXPECT_EQ(with(bad.url("/html")).error(), "地点搜索返回的内容看不懂");
  EXPECT_EQ(with(closed_base()).error(), "地点搜索暂时没连上");
  EXPECT_TRUE(with(bad.url("/empty"))->empty());
}

TEST(GeoServicesTest, ReverseRequestAndFailures) {
  LocalHttpServer s;
  s.answer("/nm/reverse", ok(R"({"address":{"state":"浙江省","city":"杭州市","country":"中国"}})"));
  GeoServices geo(endpoints_on(s), net::shared_client());
  auto r = geo.reverse_geocode(30.2741234, -120.1551);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->label, "浙江省 · 杭州市");
  EXPECT_EQ(r->country, "中国");
  EXPECT_EQ(targets(s), std::vector<std::string>{"GET /nm/reverse?format=jsonv2&lat=30.27412&lon=-120.15510&zoom=14"
                                                 "&accept-language=zh-CN%2Czh&addressdetails=1"});
  EXPECT_FALSE(geo.reverse_geocode(91, 0));
  EXPECT_FALSE(geo.reverse_geocode(0, 181));
  EXPECT_FALSE(geo.reverse_geocode(NAN, 0));
  EXPECT_EQ(s.requests().size(), 1u);

  LocalHttpServer bad;
  bad.answer("/nm/reverse", status(429));
  EXPECT_FALSE(GeoServices(endpoints_on(bad), net::shared_client()).reverse_geocode(1, 2));
  GeoEndpoints closed;
  closed.nominatim = closed_base();
  EXPECT_FALSE(GeoServices(closed, net::shared_client()).reverse_geocode(1, 2));
}

TEST(GeoServicesTest, WeatherRequestCacheAndFailures) {
  LocalHttpServer s;
  s.answer("/om/v1/forecast", ok(R"({"current":{"temperature_2m":23.45,"weather_code":61,"wind_speed_10m":3}})"));
  GeoServices geo(endpoints_on(s), net::shared_client());
  const int64_t t0 = 1'700'000'000'000;
  auto w = geo.fetch_current_weather(" 杭州 ", 30.274, 120.163, t0);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->city, "杭州");
  EXPECT_EQ(w->tempC, 23.5);
  EXPECT_EQ(w->condition, "rain");
  EXPECT_EQ(targets(s), std::vector<std::string>{"GET /om/v1/forecast?latitude=30.274&longitude=120.163"
                                                 "&current=temperature_2m,weather_code,wind_speed_10m&timezone=auto"});
  // Same key 29 minutes later (and a little before): the cached reading with its old time.
  auto again = geo.fetch_current_weather("杭州", 30.271, 120.159, t0 + 29 * 60'000);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->fetchedAt, t0);
  EXPECT_TRUE(geo.fetch_current_weather("杭州", 30.27, 120.16, t0 - 60'000));
  EXPECT_EQ(s.requests().size(), 1u);
  EXPECT_EQ(geo.fetch_current_weather("杭州", 30.27, 120.16, t0 + 1'799'999)->fetchedAt, t0);
  EXPECT_EQ(s.requests().size(), 1u);
  // 31 minutes later: asked again.
  EXPECT_EQ(geo.fetch_current_weather("杭州", 30.27, 120.16, t0 + 31 * 60'000)->fetchedAt, t0 + 31 * 60'000);
  EXPECT_EQ(s.requests().size(), 2u);
  // Nothing asked for a blank city or impossible coordinates.
  EXPECT_FALSE(geo.fetch_current_weather("   ", 30, 120, t0));
  EXPECT_FALSE(geo.fetch_current_weather("x", 95, 120, t0));
  EXPECT_FALSE(geo.fetch_current_weather("x", 30, INFINITY, t0));
  EXPECT_EQ(s.requests().size(), 2u);
  // A failed fetch keeps the slot: the old key still answers from it.
  s.answer("/om/v1/forecast", status(500));
  EXPECT_FALSE(geo.fetch_current_weather("苏州", 31.3, 120.6, t0 + 31 * 60'000));
  EXPECT_TRUE(geo.fetch_current_weather("杭州", 30.27, 120.16, t0 + 32 * 60'000));
  EXPECT_EQ(s.requests().size(), 3u);
  // Another successful fetch takes the slot whatever its key.
  s.answer("/om/v1/forecast", ok(R"({"current":{"temperature_2m":1,"weather_code":0}})"));
  EXPECT_TRUE(geo.fetch_current_weather("苏州", 31.3, 120.6, t0 + 33 * 60'000));
  EXPECT_EQ(geo.fetch_current_weather("杭州", 30.27, 120.16, t0 + 33 * 60'000)->condition, "cold");
  EXPECT_EQ(s.requests().size(), 5u);

  for (const HttpAnswer& a : {status(404), ok("<html/>"), ok(R"({"current":{"temperature_2m":1}})"),
                              HttpAnswer{.body = std::string(2 << 20, ' ')}}) {
    LocalHttpServer bad;
    bad.answer_all(a);
    GeoEndpoints e;
    e.openMeteo = bad.url("");
    EXPECT_FALSE(GeoServices(e, net::shared_client()).fetch_current_weather("x", 1, 2, t0));
  }
}

TEST(GeoServicesTest, HomeSearchSources) {
  const std::string features =
      R"({"features":[{"properties":{"name":"西湖","state":"浙江省","city":"杭州市"},"geometry":{"coordinates":[120.14,30.25]}}]})";
  {  // Photon answers: Nominatim is not asked.
    LocalHttpServer s;
    s.answer("/ph/api/", ok(features));
    auto r = GeoServices(endpoints_on(s), net::shared_client()).search_home("  西湖 ", 42);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->size(), 1u);
    EXPECT_EQ((*r)[0].label, "西湖");
    EXPECT_EQ((*r)[0].updatedAt, 42);
    EXPECT_EQ(targets(s), std::vector<std::string>{"GET /ph/api/?q=%E8%A5%BF%E6%B9%96&limit=8"});
  }
  {  // An empty feature list is an answer.
    LocalHttpServer s;
    s.answer("/ph/api/", ok(R"({"features":[]})"));
    auto r = GeoServices(endpoints_on(s), net::shared_client()).search_home("西湖", 1);
    EXPECT_EQ(r.error(), "没搜到这个地名，换个写法试试");
    EXPECT_EQ(s.requests().size(), 1u);
  }
  {  // Photon failing: Nominatim with its query pairs; eight usable give six.
    LocalHttpServer s;
    s.answer("/ph/api/", status(502));
    std::string places = "[";
    for (int i = 0; i < 8; ++i)
      places += std::string(i ? "," : "") + R"({"name":"地)" + std::to_string(i) + R"(","lat":"30","lon":"120"})";
    s.answer("/nm/search", ok(places + "]"));
    auto r = GeoServices(endpoints_on(s), net::shared_client()).search_home("西 湖", 1);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->size(), 6u);
    EXPECT_EQ((*r)[5].label, "地5");
    EXPECT_EQ(targets(s)[1],
              "GET /nm/search?format=jsonv2&q=%E8%A5%BF+%E6%B9%96&limit=6"
              "&accept-language=zh-CN%2Czh&addressdetails=1");
  }
  struct Case {
    HttpAnswer nominatim;
    bool closed;
    const char* sentence;
  };
  const Case cases[] = {
      {ok("[]"), false, "没搜到这个地名，换个写法试试"},
      {status(500), false, "地点搜索暂时不可用"},
      {ok(R"([{"lat":1,"lon":"2"}])"), false, "地点搜索返回的内容看不懂"},
      {ok("[]"), true, "地点搜索暂时没连上"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sentence);
    LocalHttpServer s;
    s.answer("/nm/search", c.nominatim);
    GeoEndpoints e = endpoints_on(s);
    e.photon = closed_base();
    if (c.closed) e.nominatim = closed_base();
    EXPECT_EQ(GeoServices(e, net::shared_client()).search_home("x", 1).error(), c.sentence);
  }
  LocalHttpServer quiet;
  EXPECT_EQ(GeoServices(endpoints_on(quiet), net::shared_client()).search_home(" \t　", 1).error(),
            "先输入城市或街区名");
  EXPECT_TRUE(quiet.requests().empty());
}

TEST(GeoServicesTest, LocateHomeFlow) {
  {  // The domestic service answers: the table gives the position; the second is not asked.
    LocalHttpServer s;
    s.answer("/ipa/json", ok(R"({"ret":"ok","data":{"location":["中国","上海","上海"]}})"));
    auto r = GeoServices(endpoints_on(s), net::shared_client()).locate_home(7);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->label, "上海市");
    EXPECT_EQ(r->city, "上海市");
    EXPECT_EQ(r->lat, 31.22);
    EXPECT_EQ(r->lon, 121.46);
    EXPECT_EQ(r->region, "上海");
    EXPECT_EQ(r->country, "中国");
    EXPECT_EQ(r->source, "ip");
    EXPECT_EQ(r->updatedAt, 7);
    auto reqs = s.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].target, "/ipa/json");
    EXPECT_EQ(reqs[0].headers.at("referer"), "http://127.0.0.1:" + std::to_string(s.port()) + "/");
    EXPECT_EQ(reqs[0].headers.at("user-agent"), kGeoUserAgent);
  }
  {  // Domestic refusal, second service false then a city alias of the table.
    LocalHttpServer s;
    s.answer("/ipa/json", ok(R"({"ret":"err"})"));
    s.answer("/ipb/", ok(R"({"success":true,"city":"Shanghai","region":"Shanghai","latitude":1,"longitude":2})"));
    auto r = GeoServices(endpoints_on(s), net::shared_client()).locate_home(7);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->city, "上海市");
    EXPECT_EQ(r->lat, 31.22);
    EXPECT_EQ(r->country, "中国");
    EXPECT_EQ(targets(s), (std::vector<std::string>{
                              "GET /ipa/json", "GET /ipb/?fields=success,city,region,country,latitude,longitude"}));
    EXPECT_EQ(s.requests()[1].headers.count("referer"), 0u);
  }
  {  // Unknown name: Photon without bias, a "place" feature wins over an earlier one.
    LocalHttpServer s;
    s.answer("/ipa/json", status(500));
    s.answer("/ipb/", ok(R"({"city":"Atlantis","country":"Nowhere","latitude":10,"longitude":20})"));
    s.answer("/ph/api/", ok(R"({"features":[
      {"properties":{"osm_key":"tourism"},"geometry":{"coordinates":[5,6]}},
      {"properties":{"osm_key":"place"},"geometry":{"coordinates":[200,6]}},
      {"properties":{"osm_key":"place"},"geometry":{"coordinates":[7.123,8.456]}}]})"));
    auto r = GeoServices(endpoints_on(s), net::shared_client()).locate_home(7);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->label, "Atlantis");
    EXPECT_EQ(r->lat, 8.46);
    EXPECT_EQ(r->lon, 7.12);
    EXPECT_EQ(r->country, "Nowhere");
    EXPECT_EQ(targets(s).back(), "GET /ph/api/?q=Atlantis&limit=8");
  }
  {  // Photon failing: the reported position, the country left absent.
    LocalHttpServer s;
    s.answer("/ipa/json", ok("<html/>"));
    s.answer("/ipb/", ok(R"({"city":"Atlantis","latitude":10.005,"longitude":-20.004})"));
    s.answer("/ph/api/", status(500));
    auto r = GeoServices(endpoints_on(s), net::shared_client()).locate_home(7);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->lat, 10.01);
    EXPECT_EQ(r->lon, -20.0);
    EXPECT_FALSE(r->country);
  }
  struct Case {
    std::vector<HttpAnswer> second;  // per attempt
    bool secondClosed;
    const char* sentence;
  };
  const Case cases[] = {
      {{ok(R"({"success":false})"), ok(R"({"success":false})")},
       false,
       "网络定位没给出可用位置，可以改用搜索或手动坐标"},
      {{ok(R"({"success":false})"), status(503)}, false, "网络定位服务暂时不可用，可以改用搜索或手动坐标"},
      {{status(503), ok(R"({"latitude":120,"longitude":0})")}, false, "网络定位返回的坐标不可用"},
      {{status(503), ok("oops")}, false, "网络定位返回的内容看不懂，可以改用搜索或手动坐标"},
      {{}, true, "没能连上网络定位服务，可以改用搜索或手动坐标"},
      {{ok(R"({"success":true})")}, false, "网络定位只到省市，但没认出城市；可以搜索或手动填坐标"},
      {{ok(R"({"city":"Atlantis"})")}, false, "没拿到城市坐标；可以搜索城市或手动填坐标"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sentence);
    LocalHttpServer s;
    GeoEndpoints e = endpoints_on(s);
    e.ipPrimary = closed_base();
    e.photon = closed_base();
    if (c.secondClosed) e.ipSecondary = closed_base();
    for (const auto& a : c.second) s.answer_once("/ipb/", a);
    auto r = GeoServices(e, net::shared_client()).locate_home(1);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.sentence);
    if (c.second.size() > 1) {
      EXPECT_EQ(s.requests().size(), 2u);
    }
  }
}

}  // namespace
}  // namespace tide
