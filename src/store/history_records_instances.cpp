// The record engine for the records of history_records.h, compiled once.
#include "store/history_records.h"

TIDE_RECORD_INSTANTIATE(tide::Goal);
TIDE_RECORD_INSTANTIATE(tide::Reflection);
TIDE_RECORD_INSTANTIATE(tide::JourneyState);
TIDE_RECORD_INSTANTIATE(tide::Discovery);
TIDE_RECORD_INSTANTIATE(tide::RhythmState);
