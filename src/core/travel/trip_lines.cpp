#include "core/travel/trip_lines.h"

#include <algorithm>
#include <array>

#include "core/schedule.h"
#include "core/variant.h"

namespace tide {

namespace {

// Night scene lines: default (city, high, museum), old, green, water.
constexpr std::string_view kNightDefault[2] = {"夜风比白天轻柔许多，街角的暖灯还安安静静亮着。",
                                               "这座地方在晚间卸下了白天的喧闹，只剩一格温柔的灯火。"};
constexpr std::string_view kNight_old[2] = {"旧巷的灯笼刚亮起暖光，石板路比白天宽敞许多。",
                                            "老墙在夜色里显得更稳重，远处隐约有归家的脚步声。"};
constexpr std::string_view kNight_green[2] = {"夜里的树影沉沉的，草地透着一股微凉的青草味。",
                                              "长椅旁落着一圈柔和的路灯光，林间安静得像合上了书。"};
constexpr std::string_view kNight_water[2] = {"夜色落进水面，岸边的路灯被河波晃成一串碎金。",
                                              "晚上的水边格外安静，只有风吹过岸草的沙沙声。"};
// Evening scene lines: default (city, old, green, museum), high, water.
constexpr std::string_view kEveningDefault[2] = {"斜阳把影子拉得很长，空气里飘着傍晚刚出炉的晚饭香。",
                                                 "黄昏的光线落得极柔和，连路人的脚步都慢了半拍。"};
constexpr std::string_view kEvening_high[2] = {"站在高处正好撞见半边晚霞，城市一盏盏亮起小灯。",
                                               "日落把远处的云镶了一道金边，风吹得人眉心发松。"};
constexpr std::string_view kEvening_water[2] = {"傍晚的霞光铺在水面上，连波纹都染成温温的橘色。",
                                                "黄昏时水岸风正好，归巢的水鸟低低掠过河面。"};
// Day scene lines, index = family (city, museum, old, high, green, water).
constexpr std::string_view kDay[6][4] = {
    {"街角有人等车，有人拎着菜，城市照常运转。", "橱窗里透出刚煮好的咖啡香，斑马线上行人不疾不徐。",
     "阳光沿着楼宇间隙斜斜照下来，把人行道切出明暗两半。", "路口的小报亭和花店都开着门，烟火气暖融融的。"},
    {"展厅里很安静，灯光落在画框边上。", "洁白的展墙隔开了外面的车声，空气里有纸页与木地板的清香。",
     "一束柔和的射灯打在展品一角，连脚步声都不自觉轻了下来。", "长椅面对着一幅大片留白的画，坐一会儿心就沉静下来。"},
    {"旧墙和门牌都还在，时间在这里走得很慢。", "青砖缝里冒出几丛小苔藓，屋檐下的旧匾安静晒着太阳。",
     "转角老店的木门半掩着，街巷里留着一股踏实的旧时光味道。", "石板路被岁月磨出温润的光泽，每一步都踩得不慌不忙。"},
    {"高处能看到更远的楼和云，下面的声音变小了。", "风从开阔处迎面吹来，视线一下子舒展到了天边。",
     "俯瞰下去，刚才觉得很近的街道都变成了安静的小模型。", "云层在眼皮底下慢慢移动，连呼吸也跟着深了几分。"},
    {"树影落在一条长椅上，草叶比街边更密。", "林间漏下斑驳的碎光，风穿过枝叶像在翻一本厚书。",
     "草坪边缘开着几朵不起眼的小野花，空气里满是清冽草木香。", "茂密的树冠把喧闹挡在外面，这里只听得见鸟鸣和风声。"},
    {"水边比街上安静，河面把光揉得很慢。", "岸边石阶还留着太阳的温度，水波一圈圈推得很匀。",
     "水面映着飘过的云影，偶有微风把波纹吹皱又抚平。", "河岸垂着几枝细叶，水流不紧不慢地往远处去。"},
};
// Reflection lines, same family order.
constexpr std::string_view kReflection[6][5] = {
    {"每个人都在赶路；偶尔停一下，不算掉队。", "城市不会因为你慢半拍就停下来。", "街角的风把紧绷吹松了一点。",
     "世界照常热闹运转，你也可以安心缩在自己的节奏里喘口气。", "路过人间烟火的时候，别忘了顺手照顾好眼前这个自己。"},
    {"看展不必都看懂，慢慢逛过去也是一种收获。", "工作之外，留一点看不懂的时间，也是必要的。",
     "有些东西不需要有用，它只需要被看见。", "在一幅画前站久一点，今天的噪音就退后一点。",
     "画面空着的地方，正好留给风穿过。"},
    {"旧东西不催人，它只是提醒你：很多事急不来，也丢不了。", "时间在这里走得很慢，正好让今天也慢一点。",
     "工作再急，旧墙也不催你；很多事有自己的时间。", "旧墙见过很多个忙日子，它没有评价，只是站着。",
     "慢慢打磨出来的日子，才经得住回头多看两眼。"},
    {"站高一点，眼前那件难事就小了一点；不是它变小，是你看见了别处。", "风大的地方，脑子里的声音也会小一些。",
     "工作里卡住的那件事，站高一点看，也许只是一小段路。", "有些路要走到高处，才知道自己已经走了多远。",
     "视线放远三公里，心里那块巴掌大的焦虑自然就散开了。"},
    {"日子不是每一段都要有结果；有些下午，长出来就够了。", "草木不问今天有没有产出，它们只是长。",
     "把今天的忙放在树影里，坐一会儿再走。", "哪怕只是片刻发呆，也是在悄悄给自己的根系浇水。",
     "叶子随风晃来晃去，没谁规定认真生活必须一直紧绷。"},
    {"工作里赶不完的事，放到水声里，好像可以先放一放。", "水面一直在动，却没有一件事需要马上完成。",
     "有些答案不在工位上，走一段水边才浮上来。", "像水波一样顺着流，不必每阵风都非要迎面顶住。",
     "听一会儿水声就会想起：真正重要的事，往往不怕慢半拍。"},
};
constexpr std::string_view kRevisit[3] = {"它又替你走了一趟；路还是那条路，今天不是昨天。",
                                          "它替你重访了这处老地方，把新的风声折进同一段记忆里。",
                                          "熟悉的路标还在，它替你又确认了一次：安静一直都在。"};
constexpr std::string_view kFar[3] = {"它替你去了远一点的地方，回来时把远处的一小片安静放在桌上。",
                                      "跨过这么远的山河，它替你捎回一缕异地的清风压在票角。",
                                      "这一趟走得很远，它替你把远方的天色折好带回来了。"};
constexpr std::string_view kNearDay[3] = {"它替你在这儿待了一会儿，没带任务回来。",
                                          "它替你把那儿的一小块晴朗打包好，轻轻放在桌边。",
                                          "这一圈不赶时间，它替你只带回轻松和一张新票根。"};
constexpr std::string_view kNearNight[2] = {"它替你在夜色里逛了一圈，回来时提着一盏温温的小灯。",
                                            "夜深风凉，它替你把晚安折进了这张小票里。"};
constexpr std::string_view kMeetingsLine = "外面风很轻、听不见人声，我把那会儿的安静悄悄带回桌边了。";
constexpr std::string_view kLateNightLine = "路过巷口时灯已经暗了一半，你也快把手头的事放下歇歇吧。";
constexpr std::string_view kAwayLine = "今天在外面也走了好一段路，回来见你还亮着灯，辛苦眼睛了。";
constexpr std::string_view kLongFocusLine = "河湾那里的水流走得慢慢的，石头晒得暖暖的，你也松松肩吧。";

constexpr std::array<std::string_view, 4> kWorkWords{"工作", "工位", "赶路", "忙"};

// Row of a family in the day and reflection tables.
int family_row(std::string_view family) {
  if (family == "museum") return 1;
  if (family == "old") return 2;
  if (family == "high") return 3;
  if (family == "green") return 4;
  if (family == "water") return 5;
  return 0;
}

bool has_work_word(std::string_view line) {
  return std::ranges::any_of(kWorkWords, [&](std::string_view w) { return line.find(w) != line.npos; });
}

bool has_desk_word(std::string_view line) { return line.find("工作") != line.npos || line.find("工位") != line.npos; }

std::string_view scene_line(std::string_view family, std::optional<int> hour, uint64_t hash) {
  const int h = hour.value_or(12);
  const bool night = h >= 21 || h <= 4;
  const bool evening = h >= 17 && h <= 19;
  if (night) {
    const std::string_view* list = kNightDefault;
    if (family == "old")
      list = kNight_old;
    else if (family == "green")
      list = kNight_green;
    else if (family == "water")
      list = kNight_water;
    return list[hash % 2];
  }
  if (evening) {
    const std::string_view* list = kEveningDefault;
    if (family == "high")
      list = kEvening_high;
    else if (family == "water")
      list = kEvening_water;
    return list[hash % 2];
  }
  return kDay[family_row(family)][hash % 4];
}

bool is_work_time(const TripLineInputs& in) {
  if (in.profile == Profile::student || in.profile == Profile::nightOwl || !in.local) return false;
  if (in.local->weekday < 1 || in.local->weekday > 5) return false;
  return in.local->hour >= 9 && in.local->hour < 18;
}

std::string_view reflection_line(std::string_view family, const TripLineInputs& in) {
  const auto& list = kReflection[family_row(family)];
  const uint64_t v = in.visitNo == 0 ? 0 : in.visitNo - 1;
  const uint64_t hour = in.local ? static_cast<uint64_t>(in.local->hour) : 12;
  const std::size_t e = (in.hash + 3 + v + hour / 6) % 5;
  if (is_work_time(in)) {
    if (!has_work_word(list[e]))
      for (const auto& line : list)
        if (has_work_word(line)) return line;
  } else if (has_desk_word(list[e])) {
    for (const auto& line : list)
      if (!has_desk_word(line)) return line;
  }
  return list[e];
}

std::string_view closing_line(const TripLineInputs& in) {
  const uint64_t k = in.hash + 7;
  if (in.visitNo > 1) return kRevisit[k % 3];
  if (in.distanceM >= 30'000) return kFar[k % 3];
  if (!in.local || (in.local->hour >= 5 && in.local->hour <= 20)) return kNearDay[k % 3];
  return kNearNight[k % 2];
}

}  // namespace

std::string_view place_family(std::string_view category) {
  for (std::string_view f : {"old", "high", "water", "green", "museum"})
    if (category == f) return f;
  return "city";
}

std::vector<std::string> choose_trip_lines(const TripLineInputs& in) {
  const std::string_view family = place_family(in.category);
  std::optional<int> hour;
  if (in.local) hour = in.local->hour;
  std::vector<std::string> out;
  out.reserve(3);
  out.emplace_back(scene_line(family, hour, in.hash));
  out.emplace_back(reflection_line(family, in));
  out.emplace_back(in.contextLine ? *in.contextLine : closing_line(in));
  return out;
}

std::vector<const ContextSlotAggregate*> context_slots_of_day(const std::vector<ContextSlotAggregate>& slots,
                                                              std::string_view dayKey) {
  std::vector<const ContextSlotAggregate*> out;
  for (const auto& s : slots)
    if (s.date == dayKey) out.push_back(&s);
  return out;
}

uint32_t night_active_seconds(const std::vector<const ContextSlotAggregate*>& slots) {
  uint32_t sum = 0;
  for (const auto* s : slots)
    if (s->slot == "night") sum += s->activeSec;
  return sum;
}

std::optional<std::string_view> context_line_for_day(const std::vector<const ContextSlotAggregate*>& slots) {
  if (slots.empty()) return std::nullopt;
  uint32_t longMeetings = 0, meetingSec = 0, activeSec = 0, batterySec = 0, maxUnbroken = 0;
  for (const auto* s : slots) {
    longMeetings += s->longMeetings;
    meetingSec += s->meetingSec;
    activeSec += s->activeSec;
    batterySec += s->batterySec;
    maxUnbroken = std::max(maxUnbroken, s->maxUnbrokenSec);
  }
  if (longMeetings > 0 || meetingSec >= 2'700) return kMeetingsLine;
  if (night_active_seconds(slots) > 1'499) return kLateNightLine;
  // Twice the battery time, counted wide so the doubling cannot wrap.
  if (activeSec >= 1'800 && 2 * static_cast<uint64_t>(batterySec) >= activeSec) return kAwayLine;
  if (maxUnbroken > 3'299) return kLongFocusLine;
  return std::nullopt;
}

std::vector<std::string> compose_trip_lines(const StoreData& doc, const Trip& trip) {
  TripLineInputs in;
  const std::string seed = trip.place.name + "|" + std::to_string(trip.endsAt) + "|" + std::to_string(trip.visitNo) +
                           "|" + std::to_string(trip.distanceM);
  in.hash = fnv1a64(seed);
  in.local = local_from_ms(trip.endsAt);
  in.category = trip.place.category;
  in.visitNo = trip.visitNo;
  in.distanceM = trip.distanceM;
  in.profile = doc.settings.profile;
  const auto& privacy = doc.settings.privacy;
  if (privacy.detectionEnabled && privacy.contextSignalsEnabled) {
    const uint8_t cutoff = std::min<uint8_t>(doc.settings.work.dayCutoffHour, 6);
    const std::string day = logical_day_key(trip.endsAt, cutoff);
    in.contextLine = context_line_for_day(context_slots_of_day(doc.context.slots, day));
  }
  return choose_trip_lines(in);
}

}  // namespace tide
