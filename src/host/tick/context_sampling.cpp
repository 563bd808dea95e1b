#include "host/tick/context_sampling.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>
#include <utility>

#include "core/saturating.h"
#include "core/text.h"
#include "host/tick/presence.h"

namespace tide {

namespace {

struct CategoryTable {
  AppCategory category;
  std::initializer_list<std::string_view> keywords;
};

// Checked in this order; the first table with a hit wins.
const std::array<CategoryTable, 4>& category_tables() {
  static const std::array<CategoryTable, 4> tables{{
      {AppCategory::comm,
       {"wechat", "weixin", "qq", "slack", "feishu", "lark", "dingtalk", "teams", "zoom", "wemeet", "tencentmeeting",
        "webex", "discord", "telegram", "mail", "outlook", "messages"}},
      {AppCategory::create,
       {"code",     "cursor",    "windsurf",    "zed",       "xcode",         "intellij", "pycharm",
        "webstorm", "goland",    "clion",       "rustrover", "androidstudio", "sublime",  "neovim",
        "vim",      "terminal",  "iterm",       "warp",      "alacritty",     "kitty",    "ghostty",
        "figma",    "photoshop", "illustrator", "blender"}},
      {AppCategory::media,
       {"music", "spotify", "qqmusic", "netease", "vlc", "iina", "quicktime", "bilibili", "youtube", "netflix", "tv",
        "steam", "epicgames", "podcasts"}},
      {AppCategory::read,
       {"safari", "chrome", "firefox", "edge", "arc", "brave", "opera", "vivaldi", "notion", "obsidian", "typora",
        "word", "excel", "powerpoint", "pages", "keynote", "preview"}},
  }};
  return tables;
}

std::uint64_t fnv1a64(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

std::int64_t add_sat(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out))
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  return out;
}

void add_sat(std::uint32_t& counter, std::uint32_t amount) {
  if (__builtin_add_overflow(counter, amount, &counter)) counter = std::numeric_limits<std::uint32_t>::max();
}

// Local hour and minute of a time; none when the time cannot be placed.
std::optional<std::tm> local_time(std::int64_t now) {
  std::int64_t seconds = now / 1000 - (now % 1000 < 0 ? 1 : 0);
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return std::nullopt;
  return tm;
}

float clampf(float x, float lo, float hi) { return std::min(std::max(x, lo), hi); }

}  // namespace

AppCategory app_category_for(std::string_view identity) {
  const std::string lower = ascii_lower(identity);
  for (const CategoryTable& table : category_tables())
    for (std::string_view keyword : table.keywords)
      if (lower.find(keyword) != std::string::npos) return table.category;
  return AppCategory::other;
}

ContextReadings read_context_probes(Probes& probes) {
  ContextReadings r;
  r.cpu = probes.read_cpu_load_ticks();
  r.frontApp = probes.frontmost_app_identity();
  r.onBattery = probes.power_source_is_battery();
  r.lowPower = probes.is_low_power_mode();
  r.displays = probes.online_display_summary();
  r.micInUse = probes.is_microphone_in_use();
  r.camInUse = probes.is_camera_in_use();
  r.audioOutInUse = probes.is_audio_output_active();
  r.dark = probes.is_dark_appearance();
  return r;
}

bool take_context_sample(HostRuntime& rt, const ContextReadings& r) {
  ContextSample sample;

  if (r.cpu) {
    std::uint64_t total = 0;
    for (std::uint64_t part : {r.cpu->user, r.cpu->system, r.cpu->idle, r.cpu->nice})
      if (__builtin_add_overflow(total, part, &total)) total = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t idle = r.cpu->idle;
    if (rt.cpuPrevTotal == 0 || rt.cpuPrevTotal >= total) {
      sample.cpuBusy = false;
    } else {
      const double idleDelta = idle > rt.cpuPrevIdle ? static_cast<double>(idle - rt.cpuPrevIdle) : 0.0;
      const double busy = 1.0 - idleDelta / static_cast<double>(total - rt.cpuPrevTotal);
      sample.cpuBusy = busy >= 0.65;
    }
    rt.cpuPrevTotal = total;
    rt.cpuPrevIdle = idle;
  }

  std::uint64_t hash = 0;
  if (r.frontApp && !r.frontApp->empty()) {
    sample.appCategory = app_category_for(*r.frontApp);
    hash = fnv1a64(*r.frontApp);
  }
  sample.onBattery = r.onBattery;
  sample.lowPower = r.lowPower;
  sample.displayCount = r.displays.count;
  sample.builtinOnly = r.displays.builtinOnly;
  sample.micInUse = r.micInUse;
  sample.camInUse = r.camInUse;
  sample.audioOutInUse = r.audioOutInUse;
  sample.dark = r.dark ? TriState::yes : TriState::no;

  bool switched = false;
  if (hash != 0) {
    switched = rt.lastKnownAppHash != 0 && hash != rt.lastKnownAppHash;
    rt.lastKnownAppHash = hash;
  }
  rt.frontAppHash = hash;
  rt.contextSample = sample;
  return switched;
}

bool is_after_sunset(std::optional<double> home_lat, std::int64_t now) {
  auto tm = local_time(now);
  if (!tm) return false;
  constexpr double kPi = 3.14159265358979323846;
  const double lat = std::clamp(home_lat.value_or(32.0), -60.0, 60.0);
  const int doy = tm->tm_yday + 1;
  const double decl = 0.40910517666747087 * std::sin(0.01721420632103996 * (doy - 81));
  const double x = std::clamp(-std::tan(lat * kPi / 180.0) * std::tan(decl), -0.98, 0.98);
  const double halfDay = std::acos(x) * 180.0 / kPi / 15.0;
  const double sunrise = std::clamp(12.0 - halfDay, 4.5, 8.5);
  const double sunset = std::clamp(12.0 + halfDay, 16.5, 21.0);
  const double clock = tm->tm_hour + tm->tm_min / 60.0;
  return clock >= sunset || clock < sunrise;
}

MomentEvents update_moment_trackers(MomentState& m, const ContextSample& sample, const TrackerInputs& in) {
  MomentEvents events;
  const std::int64_t now = in.now;
  const std::int64_t idle = in.idleMs.value_or(0);

  while (!m.appSwitchTimes.empty() && sat_sub(now, m.appSwitchTimes.front()) > 600'000) m.appSwitchTimes.pop_front();
  while (!m.microPauseTimes.empty() && sat_sub(now, m.microPauseTimes.front()) > 1'800'000)
    m.microPauseTimes.pop_front();

  if (is_gone(in.state)) {
    m.inMicroPause = false;
    m.inCpuGap = false;
    m.momentWaitSince.reset();
    m.unbrokenMs = 0;
    m.activeSinceAwayMs = 0;
  } else if (in.state != ActivityState::active) {  // idle or unknown
    m.unbrokenMs = std::max<std::int64_t>(0, m.unbrokenMs - in.w);
    m.inMicroPause = false;
    m.inCpuGap = false;
  } else {
    m.activeSinceAwayMs = add_sat(m.activeSinceAwayMs, in.w);
    if (idle < 6'000) {
      m.inMicroPause = false;
      m.unbrokenMs = add_sat(m.unbrokenMs, in.w);
    } else if (idle >= 15'001) {
      m.inMicroPause = false;
      m.unbrokenMs /= 2;
    } else if (!m.inMicroPause && m.unbrokenMs >= 180'000) {
      m.inMicroPause = true;
      m.microPauseTimes.push_back(now);
      events.microPause = true;
    }
    if (in.switched) {
      m.appSwitchTimes.push_back(now);
      m.lastAppSwitchAt = now;
    }
    if (!sample.cpuBusy || idle < 2'000) {
      m.inCpuGap = false;
    } else if (idle >= 4'000 && !m.inCpuGap) {
      m.inCpuGap = true;
      m.lastCpuGapAt = now;
      events.cpuGap = true;
    }
  }

  const bool device = sample.micInUse || sample.camInUse || sample.audioOutInUse;
  events.inCall = in.meetingFlag || (sample.camInUse && (sample.micInUse || sample.audioOutInUse));
  if (events.inCall) {
    if (!m.callStartedAt) {
      m.callStartedAt = now;
      m.callAudioMs = 0;
    }
    if (device) m.callAudioMs = add_sat(m.callAudioMs, in.w);
  } else if (m.callStartedAt) {
    const std::int64_t d = sat_sub(now, *m.callStartedAt);
    m.callStartedAt.reset();
    if (d >= 1'200'000 && static_cast<double>(m.callAudioMs) / static_cast<double>(d) >= 0.3) {
      m.lastLongMeetingEndAt = now;
      events.longMeetingEnd = true;
    }
    m.callAudioMs = 0;
  }
  return events;
}

std::optional<SlotCredit> take_slot_credit(MomentState& m, const ContextSample& sample, std::int64_t w,
                                           ActivityState state, bool switched, bool after_sunset,
                                           const MomentEvents& events) {
  if (w > 0 && state == ActivityState::active) {
    m.sliceMs = add_sat(m.sliceMs, w);
    if (m.sliceMs < 1'000 && !events.longMeetingEnd && !events.cpuGap && !switched && !events.microPause)
      return std::nullopt;
    SlotCredit c;
    const std::int64_t seconds = m.sliceMs / 1'000;
    m.sliceMs %= 1'000;
    c.seconds = static_cast<std::uint32_t>(std::min<std::int64_t>(seconds, UINT32_MAX));
    c.unbrokenSec = static_cast<std::uint32_t>(std::clamp<std::int64_t>(m.unbrokenMs / 1'000, 0, UINT32_MAX));
    c.category = sample.appCategory;
    c.microPause = events.microPause;
    c.appSwitch = switched;
    c.longMeetingEnd = events.longMeetingEnd;
    c.cpuGap = events.cpuGap;
    c.inCall = events.inCall;
    c.mic = sample.micInUse;
    c.cam = sample.camInUse;
    c.audioOut = sample.audioOutInUse;
    c.battery = sample.onBattery == TriState::yes;
    c.builtinOnly = sample.builtinOnly == TriState::yes;
    c.dark = sample.dark;
    c.afterSunset = after_sunset;
    return c;
  }
  if (!events.longMeetingEnd) return std::nullopt;
  SlotCredit c;
  c.activity = false;
  c.longMeetingEnd = true;
  return c;
}

void apply_slot_credit(ContextSlotAggregate& slot, const SlotCredit& c) {
  if (!c.activity) {
    if (c.longMeetingEnd) add_sat(slot.longMeetings, 1);
    return;
  }
  const std::uint32_t s = c.seconds;
  add_sat(slot.activeSec, s);
  slot.maxUnbrokenSec = std::max(slot.maxUnbrokenSec, c.unbrokenSec);
  if (c.microPause) add_sat(slot.microPauseCount, 1);
  if (c.appSwitch) add_sat(slot.appSwitches, 1);
  switch (c.category) {
    case AppCategory::create:
      add_sat(slot.bucketCreateSec, s);
      break;
    case AppCategory::read:
      add_sat(slot.bucketReadSec, s);
      break;
    case AppCategory::comm:
      add_sat(slot.bucketCommSec, s);
      break;
    case AppCategory::media:
      add_sat(slot.bucketMediaSec, s);
      break;
    case AppCategory::other:
      add_sat(slot.bucketOtherSec, s);
      break;
  }
  if (c.mic) add_sat(slot.micSec, s);
  if (c.cam) add_sat(slot.camSec, s);
  if (c.audioOut) add_sat(slot.audioOutSec, s);
  if (c.inCall) add_sat(slot.meetingSec, s);
  if (c.longMeetingEnd) add_sat(slot.longMeetings, 1);
  if (c.battery) add_sat(slot.batterySec, s);
  if (c.builtinOnly) add_sat(slot.builtinOnlySec, s);
  if (c.dark == TriState::yes) add_sat(slot.darkModeSec, s);
  if (c.dark == TriState::no) add_sat(slot.lightModeSec, s);
  if (c.afterSunset) add_sat(slot.afterSunsetSec, s);
  if (c.cpuGap) add_sat(slot.cpuIdleGaps, 1);
}

void update_context_vector(HostRuntime& rt, const ContextVectorInputs& in) {
  MomentState& m = rt.moment;
  const ContextSample& s = rt.contextSample;
  const FeedbackWeights& wt = in.weights;
  const bool biasOn = in.policyBias && in.now < in.policyBias->expiresAt;
  const bool builtinYes = s.builtinOnly == TriState::yes;
  const bool idleKnown = in.idleMs.has_value();
  const std::int64_t idle = in.idleMs.value_or(0);

  const float U = static_cast<float>(m.unbrokenMs) / 60'000.0f;
  const float A = static_cast<float>(m.activeSinceAwayMs) / 60'000.0f;
  const float F = clampf(U / std::max(in.medianUnbrokenMin, 15.0f), 0.0f, 2.0f);
  const float P = clampf(1.0f - 0.25f * static_cast<float>(m.microPauseTimes.size()), 0.0f, 1.0f);
  const float S = std::min(static_cast<float>(m.appSwitchTimes.size()) / std::max(in.normalSwitchPer10m, 2.0f), 3.0f);
  auto need = [](double meter) { return clampf(static_cast<float>((100.0 - meter) / 100.0), 0.0f, 1.0f); };
  const float dW = need(in.meters[0]);
  const float dE = need(in.meters[1]);
  const float dM = need(in.meters[2]);

  float visual = 0.36f * clampf(0.65f * F, 0.0f, 1.0f) + 0.16f * P + (builtinYes ? 0.14f : 0.035f) +
                 (in.afterSunset ? (s.dark == TriState::no ? 0.16f : 0.072f) : 0.0f) + 0.18f * dE -
                 ((s.displayCount >= 2 && !builtinYes) ? 0.08f : 0.0f) +
                 (in.afterSunset ? 0.35f * wt.eveningEyesBias : 0.0f);

  float categoryBase = 0.08f;
  switch (s.appCategory) {
    case AppCategory::create:
      categoryBase = 0.17f;
      break;
    case AppCategory::read:
      categoryBase = 0.12f;
      break;
    case AppCategory::comm:
      categoryBase = 0.156f;
      break;
    case AppCategory::media:
      categoryBase = 0.06f;
      break;
    case AppCategory::other:
      categoryBase = 0.08f;
      break;
  }
  float cognitive = categoryBase + 0.32f * clampf(0.6f * F, 0.0f, 1.0f) + 0.2f * clampf((S - 0.8f) / 1.7f, 0.0f, 1.0f) +
                    (in.inCall ? 0.126f : (s.audioOutInUse ? 0.049f : 0.0f)) + 0.08f * P + 0.06f * dW;

  const bool mobile = s.onBattery == TriState::yes && s.builtinOnly != TriState::no;
  float body = (builtinYes ? 0.18f : 0.063f) + 0.44f * clampf(A / 65.0f, 0.0f, 1.0f) +
               (s.onBattery == TriState::no ? 0.102f : 0.048f) + 0.26f * dM +
               (mobile ? 0.3f * wt.mobileMovementBias : 0.0f);

  if (biasOn) {
    visual += in.policyBias->visualBias;
    cognitive += in.policyBias->cognitiveBias;
    body += in.policyBias->bodyBias;
  }

  float openness = 0.0f;
  if (in.inCall || in.fullscreen) {
    openness = -0.28f;
  } else {
    openness = (s.micInUse || s.camInUse) ? -0.03f : 0.42f;
    if (s.audioOutInUse && s.appCategory == AppCategory::media) openness -= 0.22f;
  }
  if (s.lowPower) openness -= 0.08f;
  if (in.recentSnoozes > 0) openness -= std::min(0.12f * static_cast<float>(in.recentSnoozes), 0.3f);
  if (U >= 8.0f && (idle < 2'000 || !idleKnown) &&
      (s.appCategory == AppCategory::create || s.appCategory == AppCategory::comm))
    openness -= 0.16f;

  std::string cue = "steady";
  float cueWeight = 0.0f;
  auto offer = [&](bool present, const char* name, float weight) {
    if (!present) return;
    openness += weight;
    if (cue == "steady" || weight > cueWeight) {
      cue = name;
      cueWeight = weight;
    }
  };
  const std::int64_t now = in.now;
  offer(m.lastLongMeetingEndAt && sat_sub(now, *m.lastLongMeetingEndAt) >= 15'000 &&
            sat_sub(now, *m.lastLongMeetingEndAt) <= 120'000,
        "post_meeting", clampf(0.42f + 0.5f * wt.onPostMeeting, 0.1f, 0.6f));
  offer(m.inCpuGap || (m.lastCpuGapAt && sat_sub(now, *m.lastCpuGapAt) <= 12'000), "cpu_gap",
        clampf(0.34f + 0.5f * wt.onCpuGap, 0.08f, 0.55f));
  offer(idleKnown && idle >= 6'000 && idle <= 15'000, "micro_pause",
        clampf(0.3f + 0.5f * wt.onMicroPause, 0.06f, 0.5f));
  offer(m.lastAppSwitchAt && sat_sub(now, *m.lastAppSwitchAt) <= 8'000, "app_switch",
        clampf(0.24f + 0.5f * wt.onAppSwitch, 0.04f, 0.45f));
  if (biasOn) openness += in.policyBias->opennessShift;

  const auto tm = local_time(now);
  const int h = tm ? tm->tm_hour : 12;
  const float drift = (h < 4 || h >= 22 ? 0.2125f : (h == 21 ? 0.1f : 0.0f)) +
                      0.35f * clampf(static_cast<float>(h - 20) / 3.0f, 0.0f, 1.0f) +
                      (in.afterSunset ? (s.dark == TriState::no ? 0.2f : 0.07f) : 0.0f) +
                      (in.highDays >= 3 ? 0.2f : 0.0f);

  m.visualLoad = clampf(visual, 0.0f, 1.0f);
  m.cognitiveLoad = clampf(cognitive, 0.0f, 1.0f);
  m.bodyLoad = clampf(body, 0.0f, 1.0f);
  m.windowOpenness = clampf(openness, 0.0f, 1.0f);
  m.rhythmDrift = clampf(drift, 0.0f, 1.0f);
  rt.mobile = mobile;
  rt.afterSunset = in.afterSunset;
  m.timingCue = std::move(cue);

  const bool gentle = biasOn && in.policyBias->preferGentleRest;
  const bool seated = biasOn && in.policyBias->preferSeatedMicro;
  if (gentle && m.cognitiveLoad >= 0.55f)
    m.restHint = "breathe";
  else if ((in.afterSunset && m.visualLoad >= 0.55f) || m.rhythmDrift >= 0.65f)
    m.restHint = "eyes_dim";
  else if (m.cognitiveLoad >= 0.72f && m.cognitiveLoad >= m.bodyLoad + 0.12f)
    m.restHint = "breathe";
  else if (mobile)
    m.restHint = "seated_micro";
  else if (seated)
    m.restHint = "seated_micro";
  else if (m.visualLoad >= m.bodyLoad + 0.1f)
    m.restHint = "eyes_dim";
  else
    m.restHint = "stretch";
}

}  // namespace tide
