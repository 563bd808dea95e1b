#include "core/travel/settle.h"

#include <limits>

#include "core/growth.h"
#include "core/saturating.h"
#include "core/travel/geo.h"
#include "core/travel/receipt_lines.h"
#include "core/travel/trip_lines.h"
#include "core/variant.h"

namespace tide {

namespace {

struct SouvenirRow {
  std::string_view family;
  std::string_view names[4];
};

constexpr SouvenirRow kSouvenirs[] = {
    {"city", {"一枚街角的小铜片", "手绘咖啡杯垫", "街角邮戳小卡", "晴天便利贴"}},
    {"museum", {"一张看展票根", "展厅折页书签", "美术馆纪念明信片", "画框边的小卡片"}},
    {"old", {"一张旧城票根", "老巷铜铃拓片", "青砖门牌小签", "古街茶票存根"}},
    {"high", {"一根风带来的羽毛", "山顶的云纹小石", "高处吹来的松针", "观景台铜片"}},
    {"green", {"一片压平的叶子", "松林里的小松果", "带露水的三叶草", "梧桐叶书签"}},
    {"water", {"河边的圆石子", "一枚贝壳碎片", "折好的小纸船", "水岸芦苇穗"}},
};

bool is_ascii_alnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Length of the UTF-8 sequence starting with this byte (1 for a stray byte).
std::size_t utf8_len(unsigned char c) {
  if (c < 0x80) return 1;
  if ((c & 0xE0) == 0xC0) return 2;
  if ((c & 0xF0) == 0xE0) return 3;
  if ((c & 0xF8) == 0xF0) return 4;
  return 1;
}

bool id_taken(const std::vector<Collectible>& list, std::string_view id) {
  for (const auto& c : list)
    if (c.id == id) return true;
  return false;
}

}  // namespace

std::string_view souvenir_name(std::string_view placeKey, std::string_view family) {
  const std::size_t index = fnv1a64(placeKey) % 4;
  for (const auto& row : kSouvenirs)
    if (row.family == family) return row.names[index];
  return kSouvenirs[0].names[index];
}

std::string souvenir_id(std::string_view placeKey) {
  std::string id = "col_";
  for (std::size_t i = 0; i < placeKey.size();) {
    const auto c = static_cast<unsigned char>(placeKey[i]);
    if (is_ascii_alnum(c)) {
      id += static_cast<char>(c);
      ++i;
      continue;
    }
    id += '_';
    // One "_" per character, not per byte; a truncated sequence ends here.
    i += std::min(utf8_len(c), placeKey.size() - i);
  }
  return id;
}

Collectible record_souvenir(std::vector<Collectible>& collectibles, const PlaceSnapshot& place, int64_t endsAt,
                            const std::optional<std::string>& draftText) {
  const std::string key = place_key(place);
  for (auto& c : collectibles) {
    if (c.placeId != key) continue;
    if (c.visitCount < std::numeric_limits<uint32_t>::max()) ++c.visitCount;
    if (draftText) c.text = *draftText;
    return c;
  }
  const std::string_view family = place_family(place.category);
  Collectible c;
  c.id = souvenir_id(key);
  if (id_taken(collectibles, c.id)) {
    const std::string base = c.id;
    for (uint64_t n = 2;; ++n) {
      c.id = base + "_" + std::to_string(n);
      if (!id_taken(collectibles, c.id)) break;
    }
  }
  c.placeId = key;
  c.name = std::string(souvenir_name(key, family));
  c.family = std::string(family);
  c.text = draftText ? *draftText : std::string(kDefaultSouvenirText);
  c.firstAt = endsAt;
  c.visitCount = 1;
  collectibles.push_back(c);
  return c;
}

int64_t growth_total_at(const std::vector<RewardEntry>& ledger, int64_t at) {
  int64_t sum = 0;
  for (const auto& e : ledger)
    if (e.kind == RewardKind::energy && e.createdAt <= at) sat_accumulate(sum, e.amount);
  return sum;
}

std::expected<bool, std::string> settle_trip(StoreData& doc, std::string_view tripId, int64_t now) {
  auto& travel = doc.travel;
  const uint64_t stage = current_stage(doc);
  if (travel.maxStage < stage) travel.maxStage = stage;
  if (!travel.active) return false;
  if (travel.active->id != tripId) return std::unexpected(std::string(kTripNotFound));
  if (now < travel.active->endsAt) return std::unexpected(std::string(kTripNotDue));

  Trip trip = std::move(*travel.active);
  travel.active.reset();
  const int64_t todayLeft = today_vitality(doc, trip.endsAt);
  const int64_t growth = growth_total_at(doc.ledger, trip.endsAt);

  std::optional<TravelAiDraft> draft;
  if (auto it = doc.ai.travelDrafts.find(trip.id); it != doc.ai.travelDrafts.end()) {
    draft = std::move(it->second);
    doc.ai.travelDrafts.erase(it);
  }

  Experience exp;
  if (draft && !draft->lines.empty()) {
    exp.lines = draft->lines;
    exp.templateVersion = "ai_v1";
  } else {
    exp.lines = compose_trip_lines(doc, trip);
    exp.templateVersion = std::string(kTripLinesTemplate);
  }
  exp.inputs = trip.place.category + "|" + std::to_string(trip.band) + "|" + std::to_string(trip.distanceM) + "|" +
               std::to_string(trip.visitNo);

  const Collectible souvenir =
      record_souvenir(travel.collectibles, trip.place, trip.endsAt, draft ? draft->collectibleText : std::nullopt);

  const uint32_t no = travel.nextReceiptNo == 0 ? 1 : travel.nextReceiptNo;
  travel.nextReceiptNo = no == std::numeric_limits<uint32_t>::max() ? no : no + 1;

  Receipt receipt;
  receipt.no = no;
  receipt.printedAt = now;
  auto& s = receipt.snapshot;
  s.lines = compose_trip_receipt_lines(trip, no, exp.lines, souvenir, todayLeft, growth);
  s.place = trip.place;
  s.distanceM = trip.distanceM;
  s.bearingDeg = trip.bearingDeg;
  s.cost = trip.cost;
  s.todayLeft = todayLeft;
  s.growth = growth;
  s.startedAt = trip.startedAt;
  s.endsAt = trip.endsAt;
  s.originLabel = trip.origin ? trip.origin->label : "上次的出发地";
  s.originSource = trip.origin ? trip.origin->source : "manual";
  s.experience = exp.lines;
  s.collectible = souvenir;
  s.visitNo = trip.visitNo;
  s.band = trip.band;
  s.durationMs = sat_sub(trip.endsAt, trip.startedAt);
  s.weather = trip.weather;

  trip.status = "settled";
  trip.experience = std::move(exp);
  trip.collectible = souvenir;
  trip.receipt = std::move(receipt);
  trip.todayLeftAtReturn = todayLeft;
  trip.growthAtReturn = growth;
  doc.pet.life.lastReturnedTripId = trip.id;
  travel.trips.push_back(std::move(trip));
  return true;
}

void tear_trip_receipt(std::vector<Trip>& trips, std::string_view tripId, int64_t now) {
  for (auto& trip : trips) {
    if (trip.id != tripId) continue;
    if (trip.receipt && !trip.receipt->tornAt) trip.receipt->tornAt = now;
    return;
  }
}

}  // namespace tide
