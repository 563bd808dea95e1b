#include "core/travel/receipt_lines.h"

#include <charconv>
#include <cstdio>

#include "core/day_key.h"
#include "core/growth.h"
#include "core/saturating.h"
#include "core/text.h"
#include "core/travel/bands.h"

namespace tide {

namespace {

constexpr std::string_view kSeparator = "- - - - - - - - - - - - - -";
constexpr std::string_view kFooter = "它替你去看看 · 非你本人行程";
constexpr std::string_view kCompass[8] = {"北", "东北", "东", "东南", "南", "西南", "西", "西北"};

std::string two(int v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", v);
  return b;
}

// Four decimals from the exact double, sign kept.
std::string coord4(double v) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4);
  if (ec != std::errc{}) return "0.0000";
  return std::string(buf, end);
}

std::string_view origin_source_label(const Trip& trip) {
  if (trip.origin && trip.origin->source == "ip") return "网络大致位置";
  if (trip.origin && trip.origin->source == "system") return "当前位置";
  return "手动设定 · 大致位置";
}

std::optional<std::string> region_text(const PlaceSnapshot& place) {
  const std::string_view c = place.country ? trim_unicode(*place.country) : std::string_view{};
  const std::string_view a = place.admin ? trim_unicode(*place.admin) : std::string_view{};
  if (c.empty() && a.empty()) return std::nullopt;
  if (c.empty()) return std::string(a);
  if (a.empty()) return std::string(c);
  if (c == "中国" || c == "中华人民共和国" || a.find(c) != a.npos) return std::string(a);
  return std::string(c) + " · " + std::string(a);
}

}  // namespace

std::string clock_label(int64_t ms) {
  const auto t = local_from_ms(ms);
  if (!t) return "";
  return two(t->hour) + ":" + two(t->minute);
}

std::vector<std::string> compose_trip_receipt_lines(const Trip& trip, uint32_t receiptNo,
                                                    const std::vector<std::string>& experience,
                                                    const std::optional<Collectible>& souvenir, int64_t todayLeft,
                                                    int64_t growth) {
  std::vector<std::string> out;
  out.reserve(21 + experience.size());
  out.emplace_back("TideMark");
  char no[16];
  std::snprintf(no, sizeof no, "%04u", static_cast<unsigned>(receiptNo));
  out.push_back("TRIP RECEIPT" + std::string(14, ' ') + "No. " + no);
  out.push_back(date_key(trip.endsAt) + "  " + clock_label(trip.startedAt) + " → " + clock_label(trip.endsAt));
  out.emplace_back();
  const std::string originLabel = trip.origin ? trip.origin->label : "上次的出发地";
  out.push_back("FROM   " + originLabel + " · " + std::string(origin_source_label(trip)));
  out.push_back("TO     " + trip.place.name + " · " + trip.place.category);
  if (auto region = region_text(trip.place))
    out.push_back("AREA   " + *region + " (" + coord4(trip.place.lat) + " N " + coord4(trip.place.lon) + " E)");
  else
    out.push_back("LOC    " + coord4(trip.place.lat) + " N  " + coord4(trip.place.lon) + " E");
  const std::size_t sector = ((static_cast<uint32_t>(trip.bearingDeg) * 2 + 45) / 90) % 8;
  out.push_back("DIST   " + format_distance_text(trip.distanceM) + " · " + std::string(kCompass[sector]));
  const int64_t span = sat_sub(trip.endsAt, trip.startedAt);
  out.push_back("TIME   " + std::to_string(span / 60'000) + " min");
  const bool hasWeather = trip.weather && !trim_unicode(*trip.weather).empty();
  out.push_back("WX     " + (hasWeather ? *trip.weather : std::string("—")));
  out.emplace_back();
  out.emplace_back(kSeparator);
  for (const auto& line : experience) out.push_back(line);
  out.emplace_back(kSeparator);
  out.emplace_back("COLLECTIBLE");
  if (souvenir) out.push_back(souvenir->name + " / 第 " + std::to_string(souvenir->visitCount) + " 次");
  out.emplace_back(kSeparator);
  out.push_back("TRIP COST" + std::string(8, ' ') + "-" + std::to_string(trip.cost));
  out.push_back("VITALITY AT RETURN  " + std::to_string(todayLeft));
  const StageInfo stage = stage_for_energy(growth);
  const std::string next = growth >= 3000 ? " / MAX" : " / " + std::to_string(stage.nextThreshold);
  out.push_back("GROWTH" + std::string(11, ' ') + std::to_string(growth) + next);
  out.emplace_back(kFooter);
  return out;
}

}  // namespace tide
