// The record engine for the records of context_records.h, compiled once.
#include "store/context_records.h"

TIDE_RECORD_INSTANTIATE(tide::ContextSlotAggregate);
TIDE_RECORD_INSTANTIATE(tide::FeedbackWeights);
TIDE_RECORD_INSTANTIATE(tide::ContextPolicyBias);
TIDE_RECORD_INSTANTIATE(tide::ContextState);
