// The record engine for the records of pet_records.h, compiled once.
#include "store/pet_records.h"

TIDE_RECORD_INSTANTIATE(tide::ActivitySegment);
TIDE_RECORD_INSTANTIATE(tide::DailyEvent);
TIDE_RECORD_INSTANTIATE(tide::PetLife);
TIDE_RECORD_INSTANTIATE(tide::PetState);
TIDE_RECORD_INSTANTIATE(tide::GuideSession);
TIDE_RECORD_INSTANTIATE(tide::AwaySession);
