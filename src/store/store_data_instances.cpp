// The record engine for the records of store_data.h, compiled once.
#include "store/store_data.h"

TIDE_RECORD_INSTANTIATE(tide::StoreData);
