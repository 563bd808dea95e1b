// The three lines a settled trip brings home without an AI draft.
#include <gtest/gtest.h>

#include "core/travel/trip_lines.h"
#include "core/variant.h"
#include "doc_builders.h"
#include "time_helpers.h"
#include "tz_guard.h"

namespace tide {
namespace {

constexpr uint64_t kAbc = 0xe71fa2190541574bULL;  // FNV-1a 64 of "abc"

LocalDateTime at(int weekday, int hour, int minute = 0) {
  LocalDateTime t;
  t.date = {2025, 12, 3};
  t.weekday = weekday;
  t.hour = hour;
  t.minute = minute;
  return t;
}

TripLineInputs inputs(uint64_t hash, std::optional<LocalDateTime> local, std::string_view category,
                      uint32_t visitNo = 1, uint32_t distanceM = 5'000) {
  TripLineInputs in;
  in.hash = hash;
  in.local = local;
  in.category = category;
  in.visitNo = visitNo;
  in.distanceM = distanceM;
  in.profile = Profile::minimal;
  return in;
}

TEST(TripLines, HashOfAbcPicksThePublishedIndices) {
  EXPECT_EQ(fnv1a64("abc"), kAbc);
  // Day scene index 3, night and evening index 1.
  EXPECT_EQ(choose_trip_lines(inputs(kAbc, at(6, 12), "city"))[0], "路口的小报亭和花店都开着门，烟火气暖融融的。");
  EXPECT_EQ(choose_trip_lines(inputs(kAbc, at(6, 22), "old"))[0], "老墙在夜色里显得更稳重，远处隐约有归家的脚步声。");
  EXPECT_EQ(choose_trip_lines(inputs(kAbc, at(6, 18), "water"))[0], "黄昏时水岸风正好，归巢的水鸟低低掠过河面。");
  // Reflection 0 at hour 8 (visit 1), 1 at hour 14 (visit 1), 3 at hour 22 (visit 2); green has no work words.
  EXPECT_EQ(choose_trip_lines(inputs(kAbc, at(6, 8), "green"))[1],
            "日子不是每一段都要有结果；有些下午，长出来就够了。");
  EXPECT_EQ(choose_trip_lines(inputs(kAbc, at(6, 14), "green"))[1], "草木不问今天有没有产出，它们只是长。");
  EXPECT_EQ(choose_trip_lines(inputs(kAbc, at(6, 22), "green", 2))[1],
            "哪怕只是片刻发呆，也是在悄悄给自己的根系浇水。");
  // Closing index 1 of three (near by day), 0 of two (near at night).
  EXPECT_EQ(choose_trip_lines(inputs(kAbc, at(6, 12), "city"))[2], "它替你把那儿的一小块晴朗打包好，轻轻放在桌边。");
  EXPECT_EQ(choose_trip_lines(inputs(kAbc, at(6, 23), "city"))[2],
            "它替你在夜色里逛了一圈，回来时提着一盏温温的小灯。");
}

TEST(TripLines, TimeBandsFallBackToTheDefaultLists) {
  // hash 0: index 0 everywhere.
  EXPECT_EQ(choose_trip_lines(inputs(0, at(3, 18, 30), "green"))[0],
            "斜阳把影子拉得很长，空气里飘着傍晚刚出炉的晚饭香。");
  EXPECT_EQ(choose_trip_lines(inputs(0, at(3, 2), "high"))[0], "夜风比白天轻柔许多，街角的暖灯还安安静静亮着。");
  EXPECT_EQ(choose_trip_lines(inputs(0, at(3, 20), "high"))[0], "高处能看到更远的楼和云，下面的声音变小了。");
  EXPECT_EQ(choose_trip_lines(inputs(0, at(3, 17), "other"))[0], "斜阳把影子拉得很长，空气里飘着傍晚刚出炉的晚饭香。");
  // Unplaceable time: day band, hour 12.
  EXPECT_EQ(choose_trip_lines(inputs(0, std::nullopt, "museum"))[0], "展厅里很安静，灯光落在画框边上。");
  // (0 + 7) mod 3 = 1 of the near-day group.
  EXPECT_EQ(choose_trip_lines(inputs(0, std::nullopt, "city", 1, 100))[2],
            "它替你把那儿的一小块晴朗打包好，轻轻放在桌边。");
}

TEST(TripLines, WorkTimeSteersTheReflection) {
  // hash 3 at 10:00, first visit: e = (3 + 3 + 0 + 1) mod 5 = 2.
  auto office = inputs(3, at(3, 10), "city");
  office.profile = Profile::office;
  EXPECT_EQ(choose_trip_lines(office)[1], "每个人都在赶路；偶尔停一下，不算掉队。");
  auto student = office;
  student.profile = Profile::student;
  EXPECT_EQ(choose_trip_lines(student)[1], "街角的风把紧绷吹松了一点。");
  auto evening = office;
  evening.local = at(3, 18);  // 18:00 is no longer work time
  // e = (3 + 3 + 0 + 3) mod 5 = 4, no desk word: kept.
  EXPECT_EQ(choose_trip_lines(evening)[1], "路过人间烟火的时候，别忘了顺手照顾好眼前这个自己。");
  // Saturday 10:00: water line 0 holds 工作 and gives way to line 1.
  auto saturday = inputs(1, at(6, 10), "water");
  saturday.profile = Profile::office;
  EXPECT_EQ(choose_trip_lines(saturday)[1], "水面一直在动，却没有一件事需要马上完成。");
}

TEST(TripLines, ClosingLineGroups) {
  // hash 2: (2 + 7) mod 3 = 0, mod 2 = 1.
  EXPECT_EQ(choose_trip_lines(inputs(2, at(3, 12), "city", 2, 40'000))[2],
            "它又替你走了一趟；路还是那条路，今天不是昨天。");
  EXPECT_EQ(choose_trip_lines(inputs(2, at(3, 12), "city", 1, 30'000))[2],
            "它替你去了远一点的地方，回来时把远处的一小片安静放在桌上。");
  EXPECT_EQ(choose_trip_lines(inputs(2, at(3, 22), "city", 1, 29'999))[2], "夜深风凉，它替你把晚安折进了这张小票里。");
  EXPECT_EQ(choose_trip_lines(inputs(2, at(3, 5), "city", 0, 29'999))[2], "它替你在这儿待了一会儿，没带任务回来。");
}

TEST(TripLines, ContextLinesFromTheDaysSlots) {
  auto slot = [](std::string day, std::string name) {
    ContextSlotAggregate s;
    s.date = std::move(day);
    s.slot = std::move(name);
    return s;
  };
  std::vector<ContextSlotAggregate> slots;
  EXPECT_FALSE(context_line_for_day(context_slots_of_day(slots, "2025-12-03")));
  slots.push_back(slot("2025-12-02", "morning"));
  slots.back().longMeetings = 3;
  slots.push_back(slot("2025-12-03", "night"));
  slots.back().activeSec = 1'499;
  EXPECT_FALSE(context_line_for_day(context_slots_of_day(slots, "2025-12-03")));
  slots.back().activeSec = 1'500;
  EXPECT_EQ(context_line_for_day(context_slots_of_day(slots, "2025-12-03")),
            "路过巷口时灯已经暗了一半，你也快把手头的事放下歇歇吧。");
  EXPECT_EQ(context_line_for_day(context_slots_of_day(slots, "2025-12-02")),
            "外面风很轻、听不见人声，我把那会儿的安静悄悄带回桌边了。");

  std::vector<ContextSlotAggregate> day = {slot("d", "morning"), slot("d", "afternoon")};
  day[0].activeSec = 1'000;
  day[1].activeSec = 800;
  day[0].batterySec = 900;  // twice 900 = 1,800 ≥ 1,800
  EXPECT_EQ(context_line_for_day(context_slots_of_day(day, "d")),
            "今天在外面也走了好一段路，回来见你还亮着灯，辛苦眼睛了。");
  day[0].batterySec = 899;
  EXPECT_FALSE(context_line_for_day(context_slots_of_day(day, "d")));
  day[1].maxUnbrokenSec = 3'300;
  EXPECT_EQ(context_line_for_day(context_slots_of_day(day, "d")),
            "河湾那里的水流走得慢慢的，石头晒得暖暖的，你也松松肩吧。");
  day[1].meetingSec = 2'700;
  EXPECT_EQ(context_line_for_day(context_slots_of_day(day, "d")),
            "外面风很轻、听不见人声，我把那会儿的安静悄悄带回桌边了。");
}

TEST(TripLines, ComposeReadsTheDocumentAndThePrivacySwitches) {
  testing::TzGuard tz("Asia/Shanghai");
  StoreData doc = testing::empty_doc();
  Trip trip;
  trip.place.name = "西湖";
  trip.place.category = "water";
  trip.endsAt = testing::sh(2025, 12, 3, 15, 0);
  trip.visitNo = 2;
  trip.distanceM = 40'000;
  ContextSlotAggregate s;
  s.date = "2025-12-03";
  s.slot = "afternoon";
  s.longMeetings = 1;
  doc.context.slots.push_back(s);
  const auto lines = compose_trip_lines(doc, trip);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], "外面风很轻、听不见人声，我把那会儿的安静悄悄带回桌边了。");  // even on a revisit

  const std::string seed = "西湖|" + std::to_string(trip.endsAt) + "|2|40000";
  auto in = inputs(fnv1a64(seed), local_from_ms(trip.endsAt), "water", 2, 40'000);
  in.profile = doc.settings.profile;
  doc.settings.privacy.contextSignalsEnabled = false;
  EXPECT_EQ(compose_trip_lines(doc, trip), choose_trip_lines(in));
  doc.settings.privacy.contextSignalsEnabled = true;
  doc.settings.privacy.detectionEnabled = false;
  EXPECT_EQ(compose_trip_lines(doc, trip), choose_trip_lines(in));
}

}  // namespace
}  // namespace tide
