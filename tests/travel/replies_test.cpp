#include <gtest/gtest.h>

#include <cmath>

#include "travel/replies.h"

namespace tide {
namespace {

TEST(TravelReplies, WeatherConditionRows) {
  struct Case {
    uint32_t code;
    double temp;
    std::optional<double> wind;
    const char* condition;
    const char* label;
  };
  const Case cases[] = {
      {61, 35, {}, "rain", "下雨"},  // the code rows come before the temperature
      {52, 20, {}, "rain", "下雨"},   {82, 20, {}, "rain", "下雨"},   {96, 20, {}, "rain", "雷阵雨"},
      {73, 20, {}, "snow", "下雪"},   {76, 20, {}, "snow", "下雪"},   {85, -3, {}, "snow", "下雪"},
      {0, 8.0, {}, "cold", "偏冷"},   {0, 8.01, 29.9, "clear", "晴"}, {1, 20, {}, "clear", "晴"},
      {2, 20, 30.0, "windy", "大风"}, {0, 32, 50, "hot", "偏热"},     {2, 20, {}, "cloudy", "多云"},
      {3, 20, {}, "cloudy", "多云"},  {45, 20, {}, "cloudy", "多云"}, {58, 20, {}, "cloudy", "多云"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const auto [condition, label] = weather_condition(c.code, c.temp, c.wind);
    EXPECT_EQ(condition, c.condition);
    EXPECT_EQ(label, c.label);
  }
}

TEST(TravelReplies, WeatherReadingAndRounding) {
  auto read = [](const std::string& body) {
    auto r = read_open_meteo_reply(body);
    EXPECT_TRUE(r) << body;
    return r ? weather_from_reply(*r, "  杭州 ", 77) : std::nullopt;
  };
  auto w = read(R"({"current":{"temperature_2m":23.45,"weather_code":3,"wind_speed_10m":5},"other":[1]})");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->city, "杭州");
  EXPECT_EQ(w->tempC, 23.5);
  EXPECT_EQ(w->condition, "cloudy");
  EXPECT_EQ(w->fetchedAt, 77);
  EXPECT_EQ(weather_json(*w),
            R"({"city":"杭州","tempC":23.5,"weatherCode":3,"condition":"cloudy","label":"多云","fetchedAt":77})");
  EXPECT_EQ(read(R"({"current":{"temperature_2m":-0.05,"weather_code":0}})")->tempC, -0.1);
  // A reading that rounds to zero is a plain zero.
  auto zero = read(R"({"current":{"temperature_2m":-0.04,"weather_code":0}})");
  EXPECT_FALSE(std::signbit(zero->tempC));
  EXPECT_NE(weather_json(*zero).find("\"tempC\":0.0,"), std::string::npos);
  EXPECT_FALSE(read(R"({"current":{"temperature_2m":20.1,"weather_code":null}})"));
  EXPECT_FALSE(read(R"({"current":{"weather_code":1}})"));
  EXPECT_FALSE(read(R"({"current":null})"));
  EXPECT_FALSE(read(R"({})"));
  for (const char* bad : {R"({"current":{"weather_code":-1,"temperature_2m":1}})",
                          R"({"current":{"weather_code":1.5,"temperature_2m":1}})",
                          R"({"current":{"weather_code":1,"weather_code":2,"temperature_2m":1}})",
                          R"({"current":{"weather_code":4294967296,"temperature_2m":1}})", R"({} x)", "<html>"})
    EXPECT_FALSE(read_open_meteo_reply(bad)) << bad;
  EXPECT_EQ(weather_cache_key(" 杭州 ", 30.271, 120.159), "杭州:30.27,120.16");
  EXPECT_EQ(weather_cache_key("杭州", 30.274, 120.163), "杭州:30.27,120.16");
}

TEST(TravelReplies, ReverseLabels) {
  struct Case {
    const char* body;
    std::optional<std::string> label;
    std::optional<std::string> country;
    bool none;
  };
  const Case cases[] = {
      {R"({"address":{"state":"浙江省","city":"杭州市","city_district":"西湖区","country":"中国"}})",
       "浙江省 · 杭州市 · 西湖区", "中国", false},
      {R"({"address":{"state":"北京市","city":"北京市","district":"朝阳区"}})", "北京市 · 朝阳区", {}, false},
      {R"({"address":{"province":"上海","city":"上海市"}})", "上海", {}, false},
      {R"({"address":{"state":"   ","province":"广东省"}})", "广东省", {}, false},
      {R"({"address":{"country":" 中国 "}})", {}, "中国", false},
      {R"({"address":{"suburb":"三里屯","county":null,"city":""}})", "三里屯", {}, false},
      {R"({"address":{"town":"乌镇","county":"桐乡市"}})", "乌镇 · 桐乡市", {}, false},
      {R"({"address":{}})", {}, {}, true},
      {R"({"address":null})", {}, {}, true},
      {R"({"place_id":1})", {}, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto reply = read_nominatim_reverse_reply(c.body);
    ASSERT_TRUE(reply);
    auto r = reverse_from_reply(*reply);
    ASSERT_EQ(!r, c.none);
    if (!r) continue;
    EXPECT_EQ(r->label, c.label);
    EXPECT_EQ(r->country, c.country);
  }
  EXPECT_FALSE(read_nominatim_reverse_reply(R"({"address":{},"address":{}})"));
  EXPECT_FALSE(read_nominatim_reverse_reply(R"({"address":{"city":"a","city":"b"}})"));
  EXPECT_FALSE(read_nominatim_reverse_reply(R"({"address":{"city":5}})"));
}

PhotonFeature feature(const std::string& json) {
  auto r = read_photon_reply(R"({"features":[)" + json + "]}");
  EXPECT_TRUE(r) << json;
  return r && !r->features.empty() ? r->features[0] : PhotonFeature{};
}

TEST(TravelReplies, PhotonFeatureToPlace) {
  auto p = photon_feature_to_place(feature(
      R"({"geometry":{"coordinates":[120.14,30.25]},"properties":{"osm_type":"W","osm_id":123,"osm_key":"leisure","osm_value":"park","name":" 西湖公园 ","state":"浙江省","city":"杭州市","district":"西湖区","country":"中国"}})"));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->provider, "osm");
  EXPECT_EQ(p->providerId, "way/123");
  EXPECT_EQ(p->name, " 西湖公园 ");
  EXPECT_EQ(p->category, "green");
  EXPECT_EQ(p->lat, 30.25);
  EXPECT_EQ(p->lon, 120.14);
  EXPECT_EQ(p->admin, "浙江省 · 杭州市 · 西湖区");
  EXPECT_EQ(p->country, "中国");

  auto base = [](const std::string& props, const std::string& coords = "[121.47,31.23,5.0]") {
    return photon_feature_to_place(feature(R"({"geometry":{"coordinates":)" + coords +
                                           R"(},"properties":{"osm_type":"N","osm_id":7,"name":"x",)" + props + "}}"));
  };
  struct Case {
    std::string props;
    std::optional<std::string> category;  // none: no place
  };
  const Case cases[] = {
      {R"("osm_key":"tourism","osm_value":"hotel")", {}},    {R"("osm_key":"tourism","osm_value":"zoo")", "city"},
      {R"("osm_key":"amenity","osm_value":"hospital")", {}}, {R"("osm_key":"amenity","osm_value":"theatre")", "city"},
      {R"("osm_key":"place","osm_value":"hamlet")", "city"}, {R"("osm_key":"shop","osm_value":"mall")", "city"},
      {R"("osm_key":"shop","osm_value":"bakery")", {}},      {R"("osm_key":"natural","osm_value":"water")", "water"},
      {R"("osm_key":"  ","osm_value":"water")", {}},         {R"("osm_key":"historic","osm_value":"ruins")", "old"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.props);
    auto place = base(c.props);
    ASSERT_EQ(place.has_value(), c.category.has_value());
    if (place) {
      EXPECT_EQ(place->category, *c.category);
      EXPECT_EQ(place->lat, 31.23);
      EXPECT_EQ(place->providerId, "node/7");
    }
  }
  EXPECT_FALSE(base(R"("osm_key":"place","osm_value":"city")", "[200,10]"));
  EXPECT_FALSE(base(R"("osm_key":"place","osm_value":"city")", "[10]"));
  EXPECT_FALSE(photon_feature_to_place(feature(R"({"geometry":{"coordinates":[1,2]}})")));  // no properties
  EXPECT_FALSE(photon_feature_to_place(feature(
      R"({"geometry":{"coordinates":[1,2]},"properties":{"osm_type":"X","osm_id":1,"osm_key":"place","osm_value":"city","name":"a"}})")));
  EXPECT_FALSE(photon_feature_to_place(feature(
      R"({"geometry":{"coordinates":[1,2]},"properties":{"osm_type":"R","osm_key":"place","osm_value":"city","name":"a"}})")));
  auto admin = photon_feature_to_place(feature(
      R"({"geometry":{"coordinates":[1,2]},"properties":{"osm_type":"relation","osm_id":1,"osm_key":"place","osm_value":"city","name":"a","state":"上海市","city":"上海"}})"));
  ASSERT_TRUE(admin);
  EXPECT_EQ(admin->admin, "上海市");
  EXPECT_EQ(admin->providerId, "relation/1");
}

TEST(TravelReplies, PhotonReaderStrictness) {
  EXPECT_TRUE(read_photon_reply("{}"));
  EXPECT_TRUE(read_photon_reply(" {\"features\":[],\"type\":\"FeatureCollection\"} \n"));
  for (const char* bad : {"<html></html>", "{} {}", R"({"features":[{"properties":{"osm_id":-1}}]})",
                          R"({"features":[{"properties":{"osm_id":1.5}}]})",
                          R"({"features":[{"geometry":{"coordinates":["1",2]}}]})", R"({"features":[],"features":[]})",
                          R"({"features":[{"properties":{"name":"a","name":"b"}}]})", "5", "\"text\""})
    EXPECT_FALSE(read_photon_reply(bad)) << bad;
}

TEST(TravelReplies, HomeCandidatesFromPhoton) {
  auto reply = read_photon_reply(R"({"features":[
    {"geometry":{"coordinates":[121.5,31.23]},"properties":{"name":"陆家嘴","state":"上海市","district":"浦东新区","country":"中国"}},
    {"geometry":{"coordinates":[120.16,30.27]},"properties":{"name":"西湖","state":"浙江省","city":"杭州市"}},
    {"geometry":{"coordinates":[120.16,30.27]},"properties":{"locality":"小区"}},
    {"geometry":{"coordinates":[120.16,30.27]},"properties":{"name":"   ","locality":"用不上"}},
    {"geometry":{"coordinates":[120.161,30.271]},"properties":{"name":"西湖"}},
    {"geometry":{"coordinates":[120.18,30.27]},"properties":{"name":"西湖"}},
    {"geometry":{"coordinates":[190,30]},"properties":{"name":"远方"}},
    {"properties":{"name":"无坐标"}}
  ]})");
  ASSERT_TRUE(reply);
  auto homes = home_candidates_from_photon(reply->features, 99);
  ASSERT_EQ(homes.size(), 4u);
  EXPECT_EQ(homes[0].label, "陆家嘴");
  EXPECT_EQ(homes[0].city, "上海市");
  EXPECT_EQ(homes[0].region, "上海市");
  EXPECT_EQ(homes[0].country, "中国");
  EXPECT_EQ(homes[0].lat, 31.23);
  EXPECT_EQ(homes[0].lon, 121.5);
  EXPECT_EQ(homes[0].source, "manual");
  EXPECT_EQ(homes[0].updatedAt, 99);
  EXPECT_EQ(homes[1].city, "杭州市");
  EXPECT_EQ(homes[1].region, "浙江省");
  EXPECT_FALSE(homes[1].country);
  EXPECT_EQ(homes[2].label, "小区");
  EXPECT_EQ(homes[2].city, "");
  EXPECT_EQ(homes[3].label, "西湖");  // two hundredths away: a second candidate
  EXPECT_EQ(homes[3].lon, 120.18);
}

TEST(TravelReplies, HomeCandidatesFromNominatim) {
  auto reply = read_nominatim_search_reply(R"([
    {"display_name":"外滩, 黄浦区, 上海市, 中国","lat":"31.23456","lon":"121.47449","address":{"state":"上海市","city":"黄浦区","country":"中国"}},
    {"name":"西湖","lat":"30.25","lon":"120.14","address":{"state":"浙江省","town":"西湖街道","county":"西湖区"}},
    {"name":"坏纬度","lat":"abc","lon":"120"},
    {"name":"太北","lat":"91","lon":"120"},
    {"name":"","display_name":"空名, x","lat":"1","lon":"2"},
    {"display_name":"无逗号","lat":"1","lon":"2"},
    {"lat":"1","lon":"2"}
  ])");
  ASSERT_TRUE(reply);
  auto homes = home_candidates_from_nominatim(*reply, 5);
  ASSERT_EQ(homes.size(), 3u);
  EXPECT_EQ(homes[0].label, "外滩");
  EXPECT_EQ(homes[0].city, "上海市");
  EXPECT_EQ(homes[0].lat, 31.23);
  EXPECT_EQ(homes[0].lon, 121.47);
  EXPECT_EQ(homes[1].city, "西湖街道");
  EXPECT_EQ(homes[1].region, "浙江省");
  EXPECT_EQ(homes[2].label, "无逗号");
  EXPECT_EQ(homes[2].city, "");
  EXPECT_FALSE(homes[2].region);
  EXPECT_FALSE(read_nominatim_search_reply(R"([{"lat":31.2,"lon":"121"}])"));
  EXPECT_FALSE(read_nominatim_search_reply(R"({"lat":"1"})"));
  EXPECT_FALSE(read_nominatim_search_reply(R"([{"name":"a","name":"b"}])"));
}

TEST(TravelReplies, IpReplies) {
  auto ipip = [](const std::string& body) {
    auto r = read_ipip_reply(body);
    EXPECT_TRUE(r) << body;
    return located_from_ipip(*r);
  };
  auto sh = ipip(R"({"ret":"ok","data":{"ip":"1.2.3.4","location":["中国","上海","上海","","电信"]}})");
  ASSERT_TRUE(sh);
  EXPECT_EQ(sh->city, "上海");
  EXPECT_EQ(sh->region, "上海");
  EXPECT_EQ(sh->country, "中国");
  EXPECT_FALSE(sh->lat);
  auto gd = ipip(R"({"ret":"ok","data":{"location":["中国","广东"]}})");
  ASSERT_TRUE(gd);
  EXPECT_EQ(gd->city, "广东");
  EXPECT_EQ(ipip(R"({"ret":"err"})").error(), "国内网络定位没有给出位置");
  EXPECT_EQ(ipip(R"({"ret":"ok","data":null})").error(), "国内网络定位没有给出城市");
  EXPECT_EQ(ipip(R"({"ret":"ok","data":{"location":["中国"," ","  "]}})").error(), "国内网络定位没有给出城市");
  EXPECT_FALSE(read_ipip_reply(R"({"ret":"ok","ret":"ok"})"));
  EXPECT_FALSE(read_ipip_reply(R"({"ret":"ok","data":{"location":[1]}})"));

  auto who = [](const std::string& body) {
    auto r = read_ipwho_reply(body);
    EXPECT_TRUE(r) << body;
    return located_from_ipwho(*r);
  };
  EXPECT_TRUE(who(R"({"success":true,"city":"Shanghai","latitude":31.2,"longitude":121.4})"));
  EXPECT_TRUE(who(R"({"success":null,"city":"Shanghai"})"));
  EXPECT_TRUE(who(R"({"city":"Shanghai","latitude":120})"));  // one coordinate alone is not checked
  EXPECT_EQ(who(R"({"success":false})").error(), "网络定位没给出可用位置，可以改用搜索或手动坐标");
  EXPECT_EQ(who(R"({"latitude":120,"longitude":1})").error(), "网络定位返回的坐标不可用");
  EXPECT_FALSE(read_ipwho_reply(R"({"success":"yes"})"));
  EXPECT_FALSE(read_ipwho_reply(R"({"city":"a","city":"b"})"));
}

}  // namespace
}  // namespace tide
