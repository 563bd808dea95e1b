#include "core/misc.h"

#include <algorithm>

namespace tide {
namespace {

struct CompanionText {
  std::string_view action;
  std::string_view shortName;
  std::string_view echo;
};

CompanionText companion_text(CareType t) {
  switch (t) {
    case CareType::water:
      return {"喝了口水", "喝水", "给自己倒了杯水"};
    case CareType::eyes:
      return {"看了看远处", "远眺", "趴到窗边望了望"};
    case CareType::movement:
      return {"起身活动了", "活动", "跟着伸了个懒腰"};
  }
  return {};
}

}  // namespace

std::string companion_line_for_care(const std::vector<CareType>& types) {
  if (types.empty()) return "伙伴在旁边安静待了会儿。";
  const CompanionText first = companion_text(types.front());
  if (types.size() == 1) {
    return "你" + std::string(first.action) + "，伙伴也" + std::string(first.echo) + "。";
  }
  std::string names;
  for (std::size_t i = 0; i < types.size(); ++i) {
    if (i > 0) names += "、";
    names += companion_text(types[i]).shortName;
  }
  return "你完成了" + names + "，伙伴也" + std::string(first.echo) + "。";
}

PetState push_pet_daily_line(const PetState& pet, DailyEvent line) {
  PetState out = pet;
  std::erase_if(out.daily, [&](const DailyEvent& e) { return e.id == line.id; });
  out.daily.push_back(std::move(line));
  if (out.daily.size() > kMaxPetDailyLines) {
    out.daily.erase(out.daily.begin(),
                    out.daily.begin() + static_cast<std::ptrdiff_t>(out.daily.size() - kMaxPetDailyLines));
  }
  return out;
}

std::string care_daily_line_id(std::string_view event_id) { return "care_" + std::string(event_id); }

PetState remove_event_daily_line(const PetState& pet, std::string_view event_id) {
  PetState out = pet;
  const std::string id = care_daily_line_id(event_id);
  std::erase_if(out.daily, [&](const DailyEvent& e) { return e.id == id; });
  return out;
}

void init_pet_life(PetState& pet, int64_t now_ms) {
  if (pet.life.version != 0) return;
  pet.life = idle_activity_pick(now_ms, pet.life.lastReturnedTripId);
}

}  // namespace tide
