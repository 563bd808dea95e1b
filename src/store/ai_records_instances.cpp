// The record engine for the records of ai_records.h, compiled once.
#include "store/ai_records.h"

TIDE_RECORD_INSTANTIATE(tide::AiFeatureToggles);
TIDE_RECORD_INSTANTIATE(tide::AiSettings);
TIDE_RECORD_INSTANTIATE(tide::UserMemoryItem);
TIDE_RECORD_INSTANTIATE(tide::RhythmSuggestion);
TIDE_RECORD_INSTANTIATE(tide::PromptOutcome);
TIDE_RECORD_INSTANTIATE(tide::AiRestAction);
TIDE_RECORD_INSTANTIATE(tide::AmbientCopyCache);
TIDE_RECORD_INSTANTIATE(tide::TravelAiDraft);
TIDE_RECORD_INSTANTIATE(tide::AiState);
