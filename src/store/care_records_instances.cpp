// The record engine for the records of care_records.h, compiled once.
#include "store/care_records.h"

TIDE_RECORD_INSTANTIATE(tide::CareItemState);
TIDE_RECORD_INSTANTIATE(tide::CareState);
TIDE_RECORD_INSTANTIATE(tide::RuntimeState);
