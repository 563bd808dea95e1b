// The user's settings: `Settings` and its sub-records, with their defaults.
// No key anywhere in this tree is required.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "store/ai_records.h"
#include "store/care_records.h"
#include "store/record.h"

namespace tide {

enum class Profile : std::uint8_t { office, student, nightOwl, minimal };
template <>
struct EnumInfo<Profile> {
  static constexpr std::array<std::string_view, 4> names{"office", "student", "nightOwl", "minimal"};
};

enum class WorkMode : std::uint8_t { schedule, unlimited, manual };
template <>
struct EnumInfo<WorkMode> {
  static constexpr std::array<std::string_view, 3> names{"schedule", "unlimited", "manual"};
};

enum class CloudPosition : std::uint8_t { topLeft, topRight, bottomLeft, bottomRight };
template <>
struct EnumInfo<CloudPosition> {
  static constexpr std::array<std::string_view, 4> names{"topLeft", "topRight", "bottomLeft", "bottomRight"};
};

struct CareItemSetting {
  bool enabled = true;
  std::uint32_t intervalMin = 60;
  std::uint32_t cupMl = 250;
  std::uint32_t dailyMl = 1700;
  bool operator==(const CareItemSetting&) const = default;
};
template <>
struct RecordInfo<CareItemSetting> {
  static constexpr std::string_view name = "CareItemSetting";
  static constexpr auto fields = field_list(defaulted_field("enabled", &CareItemSetting::enabled),
                                            defaulted_field("intervalMin", &CareItemSetting::intervalMin),
                                            defaulted_field("cupMl", &CareItemSetting::cupMl),
                                            defaulted_field("dailyMl", &CareItemSetting::dailyMl));
};

struct WorkRange {
  std::string start = "09:00";
  std::string end = "18:00";
  bool crossMidnight = false;
  bool operator==(const WorkRange&) const = default;
};
template <>
struct RecordInfo<WorkRange> {
  static constexpr std::string_view name = "WorkRange";
  static constexpr auto fields =
      field_list(defaulted_field("start", &WorkRange::start), defaulted_field("end", &WorkRange::end),
                 defaulted_field("crossMidnight", &WorkRange::crossMidnight));
};

struct WorkSettings {
  WorkMode mode = WorkMode::schedule;
  std::vector<std::uint8_t> days{1, 2, 3, 4, 5};
  std::vector<WorkRange> ranges{WorkRange{}};
  std::uint8_t dayCutoffHour = 0;
  bool eveningRemindEnabled = true;
  std::uint8_t eveningRemindHour = 21;
  std::uint8_t offworkHour = 18;
  bool operator==(const WorkSettings&) const = default;
};
template <>
struct RecordInfo<WorkSettings> {
  static constexpr std::string_view name = "WorkSettings";
  static constexpr auto fields = field_list(
      defaulted_field("mode", &WorkSettings::mode), defaulted_field("days", &WorkSettings::days),
      defaulted_field("ranges", &WorkSettings::ranges), defaulted_field("dayCutoffHour", &WorkSettings::dayCutoffHour),
      defaulted_field("eveningRemindEnabled", &WorkSettings::eveningRemindEnabled),
      defaulted_field("eveningRemindHour", &WorkSettings::eveningRemindHour),
      defaulted_field("offworkHour", &WorkSettings::offworkHour));
};

inline constexpr std::string_view kDefaultTheme = "auto";

struct DesktopSettings {
  bool hideOnFullscreen = false;
  bool launchAtLogin = false;
  bool trayShowStatus = true;
  std::string theme{kDefaultTheme};
  std::uint32_t homeAmbienceVolume = 45;
  std::string receiptTheme{kDefaultTheme};
  bool operator==(const DesktopSettings&) const = default;
};
template <>
struct RecordInfo<DesktopSettings> {
  static constexpr std::string_view name = "DesktopSettings";
  static constexpr auto fields = field_list(defaulted_field("hideOnFullscreen", &DesktopSettings::hideOnFullscreen),
                                            defaulted_field("launchAtLogin", &DesktopSettings::launchAtLogin),
                                            defaulted_field("trayShowStatus", &DesktopSettings::trayShowStatus),
                                            defaulted_field("theme", &DesktopSettings::theme),
                                            defaulted_field("homeAmbienceVolume", &DesktopSettings::homeAmbienceVolume),
                                            defaulted_field("receiptTheme", &DesktopSettings::receiptTheme));
};

struct PrivacySettings {
  bool detectionEnabled = true;
  bool contextSignalsEnabled = true;
  bool telemetryEnabled = true;
  bool operator==(const PrivacySettings&) const = default;
};
template <>
struct RecordInfo<PrivacySettings> {
  static constexpr std::string_view name = "PrivacySettings";
  static constexpr auto fields =
      field_list(defaulted_field("detectionEnabled", &PrivacySettings::detectionEnabled),
                 defaulted_field("contextSignalsEnabled", &PrivacySettings::contextSignalsEnabled),
                 defaulted_field("telemetryEnabled", &PrivacySettings::telemetryEnabled));
};

struct NotifySettings {
  bool system = true;
  bool inApp = true;
  bool meetingMute = true;
  bool sound = false;
  std::uint32_t volume = 60;
  CloudPosition cloudPosition = CloudPosition::bottomRight;
  bool quickConfirmFeedback = false;
  bool operator==(const NotifySettings&) const = default;
};
template <>
struct RecordInfo<NotifySettings> {
  static constexpr std::string_view name = "NotifySettings";
  static constexpr auto fields =
      field_list(defaulted_field("system", &NotifySettings::system), defaulted_field("inApp", &NotifySettings::inApp),
                 defaulted_field("meetingMute", &NotifySettings::meetingMute),
                 defaulted_field("sound", &NotifySettings::sound), defaulted_field("volume", &NotifySettings::volume),
                 defaulted_field("cloudPosition", &NotifySettings::cloudPosition),
                 defaulted_field("quickConfirmFeedback", &NotifySettings::quickConfirmFeedback));
};

struct AccessSettings {
  std::uint32_t fontScale = 100;
  bool reducedMotion = false;
  bool textLabels = true;
  bool operator==(const AccessSettings&) const = default;
};
template <>
struct RecordInfo<AccessSettings> {
  static constexpr std::string_view name = "AccessSettings";
  static constexpr auto fields = field_list(defaulted_field("fontScale", &AccessSettings::fontScale),
                                            defaulted_field("reducedMotion", &AccessSettings::reducedMotion),
                                            defaulted_field("textLabels", &AccessSettings::textLabels));
};

struct Settings {
  std::string nickname;
  Profile profile = Profile::office;
  std::map<CareType, CareItemSetting> care;
  WorkSettings work;
  DesktopSettings desktop;
  PrivacySettings privacy;
  NotifySettings notify;
  AccessSettings access;
  std::uint32_t guideSeconds = 20;
  std::optional<std::string> userCity;
  AiSettings ai;
  bool operator==(const Settings&) const = default;
};

// The defaults of every settings record, the three care entries included.
Settings settings_default();
std::map<CareType, CareItemSetting> default_care_settings();

template <>
struct RecordInfo<Settings> {
  static constexpr std::string_view name = "Settings";
  static constexpr auto fields =
      field_list(defaulted_field("nickname", &Settings::nickname), defaulted_field("profile", &Settings::profile),
                 defaulted_field("care", &Settings::care), defaulted_field("work", &Settings::work),
                 defaulted_field("desktop", &Settings::desktop), defaulted_field("privacy", &Settings::privacy),
                 defaulted_field("notify", &Settings::notify), defaulted_field("access", &Settings::access),
                 defaulted_field("guideSeconds", &Settings::guideSeconds),
                 defaulted_field("userCity", &Settings::userCity), defaulted_field("ai", &Settings::ai));
  static Settings make_default() { return settings_default(); }
};

// One problem found by `validate_settings`.
struct SettingsProblem {
  std::string path;
  std::string message;
  bool operator==(const SettingsProblem&) const = default;
};
template <>
struct RecordInfo<SettingsProblem> {
  static constexpr std::string_view name = "SettingsProblem";
  static constexpr auto fields =
      field_list(required_field("path", &SettingsProblem::path), required_field("message", &SettingsProblem::message));
};

// Every problem of the record, in a fixed order; empty when valid.
std::vector<SettingsProblem> validate_settings(const Settings& s);

}  // namespace tide

// Compiled once, in settings_records_instances.cpp.
TIDE_RECORD_EXTERN(tide::CareItemSetting);
TIDE_RECORD_EXTERN(tide::WorkRange);
TIDE_RECORD_EXTERN(tide::WorkSettings);
TIDE_RECORD_EXTERN(tide::DesktopSettings);
TIDE_RECORD_EXTERN(tide::PrivacySettings);
TIDE_RECORD_EXTERN(tide::NotifySettings);
TIDE_RECORD_EXTERN(tide::AccessSettings);
TIDE_RECORD_EXTERN(tide::Settings);
TIDE_RECORD_EXTERN(tide::SettingsProblem);
