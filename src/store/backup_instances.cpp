// The record engine for the records of backup.h, compiled once.
#include "store/backup.h"

TIDE_RECORD_INSTANTIATE(tide::BackupData);
TIDE_RECORD_INSTANTIATE(tide::BackupPayload);
