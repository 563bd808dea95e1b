// The record engine for the records of travel_records.h, compiled once.
#include "store/travel_records.h"

TIDE_RECORD_INSTANTIATE(tide::TravelSettings);
TIDE_RECORD_INSTANTIATE(tide::HomeFix);
TIDE_RECORD_INSTANTIATE(tide::PlaceSnapshot);
TIDE_RECORD_INSTANTIATE(tide::VitalitySpend);
TIDE_RECORD_INSTANTIATE(tide::Collectible);
TIDE_RECORD_INSTANTIATE(tide::Experience);
TIDE_RECORD_INSTANTIATE(tide::ReceiptSnapshot);
TIDE_RECORD_INSTANTIATE(tide::Receipt);
TIDE_RECORD_INSTANTIATE(tide::RoutePoint);
TIDE_RECORD_INSTANTIATE(tide::RouteLandmark);
TIDE_RECORD_INSTANTIATE(tide::RouteInfo);
TIDE_RECORD_INSTANTIATE(tide::Trip);
TIDE_RECORD_INSTANTIATE(tide::TravelState);
