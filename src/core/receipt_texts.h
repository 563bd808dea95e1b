#pragma once
// The fixed texts of the off-work, yesterday and weekly receipts, and the
// small text helpers they share. Variants are numbered in table order.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tide {

// "{} 分钟" below an hour, "{} 小时 {} 分" or "{} 小时" from an hour on;
// minutes truncated, negative durations as 0 minutes.
std::string format_duration_zh(int64_t ms);

// Appends when fewer than 3 lines are held and no equal line is there.
void push_unique_line(std::vector<std::string>& lines, std::string line);

// Replaces each "{}" in order with the given arguments.
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> args);

namespace receipt_text {

// Opening lines of the off-work receipt by profile.
inline constexpr std::array<std::string_view, 3> kOpeningStudent = {
    "今天学习已经很努力了，合上电脑去透透气、好好休息吧。", "今天的功课先收尾啦，合上书本和电脑，去吹吹晚风吧。",
    "伏案用功了一整天，合上电脑放过大脑，今晚安心放松吧。"};
inline constexpr std::array<std::string_view, 3> kOpeningNightOwl = {
    "这一轮专注辛苦了，合上屏幕去过自己的时间吧。", "这阵子跑得很投入，合上电脑和屏幕，把安静还给自己吧。",
    "本轮进度已经稳稳落地，合上屏幕去吃点暖的、歇一歇吧。"};
inline constexpr std::array<std::string_view, 3> kOpeningOffice = {
    "今天已经很努力了，合上电脑去过自己的生活吧。", "今天的事务先打包封存，合上电脑去吹吹晚风、吃顿喜欢的饭吧。",
    "忙了一天辛苦啦，合上电脑，把剩下的傍晚和夜晚留给自己吧。"};

inline constexpr std::array<std::string_view, 2> kOffAllThree = {"今天照顾了自己 {} 次{}，喝水、远眺、活动样样没落下！",
                                                                 "今天停下来照顾了自己 {} 次{}，节奏拿捏得刚刚好。"};
inline constexpr std::array<std::string_view, 3> kOffSomeCare = {
    "今天一共停下来照顾了自己 {} 次{}，每一回都让身体缓了缓。",
    "忙碌里还是记下了 {} 次小小照顾{}，身体悄悄记在心里啦。", "今天收好了 {} 枚关怀印记{}，稳稳当当。"};
inline constexpr std::string_view kOffAllThreeWater = "、喝下 {} ml 温水";
inline constexpr std::string_view kOffSomeCareWater = "，喝了 {} ml 水";
inline constexpr std::string_view kOffBusy = "在电脑前忙了 {}，现在起身歇一歇，来得正好。";
inline constexpr std::string_view kOffNothing = "今天还没记下关怀，喝口温水，早点休息。";
inline constexpr std::array<std::string_view, 3> kOffVitality = {
    "duz替你收好了今天的 +{} 活力，垫子边的提灯也点亮了。", "今天攒下的 +{} 活力已经存进小行囊，今晚安心去放松吧。",
    "duz捧着今天的 +{} 活力在草地等你，今晚早点歇息呀。"};
inline constexpr std::array<std::string_view, 2> kOffNoVitality = {
    "duz已经把垫子边的提灯点亮了，今晚好好休息。", "门廊的小灯已经暖暖亮起，剩下的事交给明天的自己吧。"};

inline constexpr std::array<std::string_view, 3> kY0 = {"昨天的页是空的；今天想起喝水时，就从这一口开始。",
                                                        "昨天没来得及记下什么；今天顺手端起杯子就够了。",
                                                        "昨天已经翻过去了；今天按自己的节奏来。"};
inline constexpr std::array<std::string_view, 3> kY1 = {
    "昨天记录了 {} 次关怀，喝水、远眺与活动都顾到了，像给盆栽浇水又晒了太阳。",
    "昨天停下来照顾了自己 {} 次，喝水、远眺、活动都照顾到了，你有好好把自己放在心上。",
    "昨天一共留下 {} 次温柔停顿，身体和眼睛都收到了你的关照。"};
// Y2: variant 0 (waterMl, careCount), 1 (waterMl), 2 (careCount, waterMl).
inline constexpr std::array<std::string_view, 3> kY2 = {
    "昨天喝下 {} ml 水、记录 {} 次关怀，杯子里的水没白倒。",
    "昨天水润满满地喝了 {} ml，清亮的好状态就是这样一口口攒出来的。",
    "昨天一共照顾了自己 {} 次，光温水就补足了 {} ml，真不错。"};
inline constexpr std::array<std::string_view, 3> kY3 = {"昨天记录了 {} 次关怀，你有认真把自己放在心上。",
                                                        "昨天在忙碌里为自己留出 {} 次停顿，身体都实打实地缓了一缓。",
                                                        "昨天一共收下 {} 枚小小关怀印记，今天继续按舒服的步子走。"};
inline constexpr std::array<std::string_view, 3> kY4 = {"昨天每一次停下来，身体都缓了缓。",
                                                        "昨天记下了 {} 次小小照顾，不用多，有想起自己就很好。",
                                                        "昨天忙归忙，还是抽空顾了顾自己，这样挺好。"};
inline constexpr std::array<std::string_view, 3> kY5 = {
    "在电脑前超过 8 小时，辛苦了；今天可以少排一件事，给肩膀留点空隙。",
    "昨天在屏幕前跑了场长途，辛苦啦；今天试着把节奏放轻半拍。",
    "昨天忙了超过 8 小时，今天不用拼满分，先顾好喝水和望远。"};
inline constexpr std::array<std::string_view, 2> kY6 = {"最长连续坐了 {}，今天记得把长专注切小一点。",
                                                        "昨天有一段连着忙了 {}，今天每隔一小时抬头看看窗外吧。"};
inline constexpr std::array<std::string_view, 2> kY7 = {"你离开屏幕休息了 {} 次，这些抬头透气的空档同样重要。",
                                                        "昨天有 {} 次起身离开电脑，眼睛和肩颈一定偷偷松了口气。"};
inline constexpr std::array<std::string_view, 3> kY8 = {"今天不用追赶昨天，慢慢来就好。",
                                                        "新的一页刚铺开，顺手倒杯温水再出发吧。",
                                                        "duz把昨天折好了，今天只管轻轻松松过。"};
inline constexpr std::string_view kYesterdayWater = "喝下的 {} ml 水，也是一份踏实的照顾。";

inline constexpr std::array<std::string_view, 2> kK0 = {"这一周安静地过去了，周末先喘口气。",
                                                        "这一周过得飞快，周末给自己留一点空白。"};
inline constexpr std::array<std::string_view, 3> kK1 = {"这一周你停下来照顾了自己 {} 次，把细小的停顿织成了日常。",
                                                        "七天里一共收下 {} 次关怀，你正在悄悄长出很稳的生活节奏。",
                                                        "本周记录了 {} 次对自己的照顾，这样的耐心本身就很珍贵。"};
inline constexpr std::array<std::string_view, 3> kK2 = {"这一周记下了 {} 次对自己的照顾，每一次停下来，身体都收到了。",
                                                        "忙忙碌碌的七天里，还是为自己留出了 {} 次温柔空档。",
                                                        "本周一共留下 {} 枚照顾印记，慢慢来，已经很好了。"};
inline constexpr std::array<std::string_view, 2> kK3 = {"有 {} 天喝够了每日饮水目标，总共喝下 {} ml 温水。",
                                                        "本周 {} 天喝到满水，累计 {} ml 的水分都在默默撑着你。"};
inline constexpr std::string_view kWeekWater = "这周一共喝下 {} ml 水，下周也可以继续顺手端起杯子。";
// K4: variant 0 (first place, count), 1 (count, first place).
inline constexpr std::array<std::string_view, 2> kK4 = {"duz替你去了 {} 等 {} 处真实风景，把安静带回了桌边。",
                                                        "这一周共攒下 {} 处足迹（去过 {}），票册又厚了一点点。"};
inline constexpr std::string_view kWeekFocus = "本周最长连续专注 {}，下周记得偶尔把长段落切小一点。";
inline constexpr std::array<std::string_view, 2> kK5 = {"辛苦了一周，周末放心合上电脑，好好犒劳自己。",
                                                        "七天已经稳稳折好入册，周末只管去过松弛自在的时间。"};

inline constexpr std::string_view kWeekLateNights = "这周有好几个晚上收工偏晚，下周试着把最后一件事留给明天早上吧。";
inline constexpr std::string_view kWeekLongMeetings = "这一周长谈和沟通不少，辛苦嗓子啦，周末多给自己留些安静空白。";
inline constexpr std::string_view kWeekMobile = "这周有几天在移动中对着小屏奔波，记得多抬头看看窗外、松松肩颈。";
inline constexpr std::string_view kWeekDeepFocus = "这周有好几段沉进去一气呵成的专注，专注之余也别忘了中间歇一口气。";

inline constexpr std::string_view kEveningMeetings =
    "今天讲了不少话、连轴沟通的段落挺长，晚上记得让嗓子和耳朵也一起静下来。";
inline constexpr std::string_view kEveningLateNight = "忙到夜深才慢慢收尾，把灯光和屏幕都调柔一点，早点歇着吧。";
inline constexpr std::string_view kEveningMobile = "今天好像多半是在小屏幕前移动着忙完的，回去记得把肩颈慢慢松一松。";
inline constexpr std::string_view kEveningFocus = "今天有好一段埋头连着没停的专注，现在终于可以抬头看看远处了。";

}  // namespace receipt_text
}  // namespace tide
