// The record engine for the records of event_records.h, compiled once.
#include "store/event_records.h"

TIDE_RECORD_INSTANTIATE(tide::Revision);
TIDE_RECORD_INSTANTIATE(tide::CareEvent);
TIDE_RECORD_INSTANTIATE(tide::RewardEntry);
