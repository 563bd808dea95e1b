#include "host/diary/journey_ops.h"

#include <algorithm>

#include "core/growth.h"
#include "core/journeys.h"
#include "core/misc.h"

namespace tide {

OpResult journey_start_apply(Host& host, const std::string& id) {
  const int64_t now = host.now();
  return emit_after(host, mutate(host.store(), [&](StoreData& d) -> std::expected<void, std::string> {
                      unlock_journeys(d, now);
                      const JourneyDefinition* def = find_journey_definition(id);
                      if (!def) return std::unexpected(std::string("找不到这段体验"));
                      const JourneyState* known = find_journey_state(d.journeys, id);
                      if (!journey_requirements_met(def->minStage, def->minCares, d) && !(known && known->unlockedAt))
                        return std::unexpected(std::string("还没有满足进入条件"));
                      JourneyState& s = get_or_add_journey_state(d, *def);
                      if (s.completedAt) return std::unexpected(std::string("这段回忆已经读完，可以在收藏里回看"));
                      if (!s.startedAt) {
                        s.startedAt = now;
                        s.step = 0;
                        s.choices.clear();
                      }
                      if (def->kind != "stage") {
                        d.activeJourneyId.reset();
                        d.journeyIdentityResolved = true;
                      }
                      return {};
                    }));
}

OpResult journey_advance_apply(Host& host, const std::string& id, std::optional<uint64_t> choice) {
  const int64_t now = host.now();
  return emit_after(host, mutate(host.store(), [&](StoreData& d) -> std::expected<void, std::string> {
                      const JourneyDefinition* def = find_journey_definition(id);
                      if (!def) return std::unexpected(std::string("找不到这段体验"));
                      JourneyState& s = get_or_add_journey_state(d, *def);
                      if (!s.startedAt) return std::unexpected(std::string("还没开始这段体验"));
                      if (s.completedAt) return std::unexpected(std::string("这段体验已经完成"));
                      const size_t i = static_cast<size_t>(s.step);
                      if (i >= def->steps.size()) return std::unexpected(std::string("这段体验的步骤不完整"));
                      const auto& options = def->steps[i].choices;
                      if (!options.empty()) {
                        if (!choice) return std::unexpected(std::string("先做一个选择"));
                        if (*choice >= options.size()) return std::unexpected(std::string("选择超出范围"));
                        s.choices.push_back(static_cast<usize>(*choice));
                      } else if (choice) {
                        return std::unexpected(std::string("这一步不需要选择"));
                      }
                      s.step = static_cast<usize>(i + 1);
                      if (i + 1 >= def->steps.size()) {
                        s.step = static_cast<usize>(def->steps.size());
                        s.completedAt = now;
                        record_journey_completion(*def, d, now);
                        if (d.activeJourneyId == id) d.activeJourneyId.reset();
                        if (def->kind != "stage") d.journeyIdentityResolved = true;
                      }
                      return {};
                    }));
}

OpResult journey_resolve_apply(Host& host) {
  return emit_after(host, mutate(host.store(), [&](StoreData& d) {
                      d.activeJourneyId.reset();
                      d.journeyIdentityResolved = true;
                    }));
}

OpResult set_display_item_apply(Host& host, const std::optional<std::string>& id) {
  return emit_after(host, mutate(host.store(), [&](StoreData& d) -> std::expected<void, std::string> {
                      if (!id) {
                        d.displayCollectionId.reset();
                        return {};
                      }
                      const bool owned = std::any_of(d.discoveries.begin(), d.discoveries.end(),
                                                     [&](const Discovery& x) { return x.id == *id; });
                      if (!owned) return std::unexpected(std::string("这件物件还没有真正获得"));
                      if (!id->starts_with("souv_")) return std::unexpected(std::string("只有纪念物可以摆到垫边"));
                      d.displayCollectionId = *id;
                      return {};
                    }));
}

OpResult wish_respond_apply(Host& host, bool respond) {
  const int64_t now = host.now();
  return emit_after(
      host, mutate(host.store(), [&](StoreData& d) {
        PetState pet = d.pet;
        pet.wishAnswered = respond ? "responded" : "ignored";
        pet.wishAnsweredAt = now;
        if (respond) {
          const std::string lineId = "wish_" + (pet.wishDate.empty() ? std::to_string(now) : pet.wishDate);
          pet = push_pet_daily_line(pet, DailyEvent{lineId, now, "你陪伙伴一起回应了愿望：" + pet.wish, "wish"});
        }
        d.pet = std::move(pet);
      }));
}

}  // namespace tide
