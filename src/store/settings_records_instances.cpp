// The record engine for the records of settings_records.h, compiled once.
#include "store/settings_records.h"

TIDE_RECORD_INSTANTIATE(tide::CareItemSetting);
TIDE_RECORD_INSTANTIATE(tide::WorkRange);
TIDE_RECORD_INSTANTIATE(tide::WorkSettings);
TIDE_RECORD_INSTANTIATE(tide::DesktopSettings);
TIDE_RECORD_INSTANTIATE(tide::PrivacySettings);
TIDE_RECORD_INSTANTIATE(tide::NotifySettings);
TIDE_RECORD_INSTANTIATE(tide::AccessSettings);
TIDE_RECORD_INSTANTIATE(tide::Settings);
TIDE_RECORD_INSTANTIATE(tide::SettingsProblem);
