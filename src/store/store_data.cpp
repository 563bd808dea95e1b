#include "store/store_data.h"

#include <cstdio>
#include <random>

#include "core/day_key.h"
#include "core/idle_activity.h"

namespace tide {

namespace {

template <class T>
T record_default() {
  if constexpr (requires { RecordInfo<T>::make_default(); })
    return RecordInfo<T>::make_default();
  else
    return T{};
}

}  // namespace

CareState new_care_state(std::int64_t t, const std::map<CareType, CareItemSetting>& care) {
  CareState state;
  for (CareType type : kCareTypes) {
    CareItemState item;
    const auto it = care.find(type);
    item.enabled = it == care.end() ? true : it->second.enabled;
    item.intervalMin = it == care.end() ? 60 : it->second.intervalMin;
    item.elapsedMs = 0;
    item.startedAt = t;
    state.items.emplace(type, item);
  }
  state.repairedElapsed = false;
  return state;
}

StoreData default_store_data(std::int64_t t) {
  StoreData d;
  d.schema = 3;
  d.settings = settings_default();
  d.care = new_care_state(t, d.settings.care);
  d.pet.pose = "calm";
  d.pet.line = "今天也一起慢慢来。";
  d.pet.daily.push_back(DailyEvent{"life_" + std::to_string(t), t, "伙伴搬进了桌面，正在打量新房间。", "life"});
  d.pet.wish = "想找一个有阳光的窗边，发一会儿呆。";
  d.pet.lastLifeTick = t;
  d.pet.wishDate = date_key(t);
  d.pet.life = idle_activity_pick(t, std::nullopt);
  d.createdAt = t;
  d.travel = record_default<TravelState>();
  d.ai = record_default<AiState>();
  d.context = record_default<ContextState>();
  return d;
}

std::string new_telemetry_client_id() {
  std::random_device rd;
  auto draw = [&] { return (static_cast<std::uint64_t>(rd()) << 32) | static_cast<std::uint64_t>(rd()); };
  const std::uint64_t a = draw();
  const std::uint64_t b = draw();
  char buf[40];
  std::snprintf(buf, sizeof buf, "tw_%016llx%016llx", static_cast<unsigned long long>(a),
                static_cast<unsigned long long>(b));
  return buf;
}

}  // namespace tide
