#pragma once
// Context statistics kept per logical day and time-of-day slot, the learned
// prompt-timing weights and the temporary policy bias.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/record.h"

namespace tide {

struct ContextSlotAggregate {
  std::string date;
  std::string slot;
  uint32_t activeSec = 0;
  uint32_t maxUnbrokenSec = 0;
  uint32_t microPauseCount = 0;
  uint32_t bucketCreateSec = 0;
  uint32_t bucketReadSec = 0;
  uint32_t bucketCommSec = 0;
  uint32_t bucketMediaSec = 0;
  uint32_t bucketOtherSec = 0;
  uint32_t appSwitches = 0;
  uint32_t micSec = 0;
  uint32_t camSec = 0;
  uint32_t audioOutSec = 0;
  uint32_t meetingSec = 0;
  uint32_t longMeetings = 0;
  uint32_t batterySec = 0;
  uint32_t builtinOnlySec = 0;
  uint32_t darkModeSec = 0;
  uint32_t lightModeSec = 0;
  uint32_t afterSunsetSec = 0;
  uint32_t cpuIdleGaps = 0;
  uint32_t careConfirmed = 0;
  uint32_t careSnoozed = 0;
  uint32_t careDismissed = 0;
  friend bool operator==(const ContextSlotAggregate&, const ContextSlotAggregate&) = default;
};

struct FeedbackWeights {
  float onAppSwitch = 0.0f;
  float onMicroPause = 0.0f;
  float onPostMeeting = 0.0f;
  float onCpuGap = 0.0f;
  float mobileMovementBias = 0.0f;
  float eveningEyesBias = 0.0f;
  uint32_t samples = 0;
  friend bool operator==(const FeedbackWeights&, const FeedbackWeights&) = default;
};

struct ContextPolicyBias {
  float visualBias = 0.0f;
  float cognitiveBias = 0.0f;
  float bodyBias = 0.0f;
  float opennessShift = 0.0f;
  bool preferSeatedMicro = false;
  bool preferGentleRest = false;
  std::string reason;
  int64_t updatedAt = 0;
  int64_t expiresAt = 0;
  friend bool operator==(const ContextPolicyBias&, const ContextPolicyBias&) = default;
};

struct ContextState {
  std::vector<ContextSlotAggregate> slots;
  FeedbackWeights weights;
  std::optional<ContextPolicyBias> policyBias;
  friend bool operator==(const ContextState&, const ContextState&) = default;
};

template <>
struct RecordInfo<ContextSlotAggregate> {
  static constexpr std::string_view name = "ContextSlotAggregate";
  static constexpr auto fields = field_list(defaulted_field("date", &ContextSlotAggregate::date),
                                            defaulted_field("slot", &ContextSlotAggregate::slot),
                                            defaulted_field("activeSec", &ContextSlotAggregate::activeSec),
                                            defaulted_field("maxUnbrokenSec", &ContextSlotAggregate::maxUnbrokenSec),
                                            defaulted_field("microPauseCount", &ContextSlotAggregate::microPauseCount),
                                            defaulted_field("bucketCreateSec", &ContextSlotAggregate::bucketCreateSec),
                                            defaulted_field("bucketReadSec", &ContextSlotAggregate::bucketReadSec),
                                            defaulted_field("bucketCommSec", &ContextSlotAggregate::bucketCommSec),
                                            defaulted_field("bucketMediaSec", &ContextSlotAggregate::bucketMediaSec),
                                            defaulted_field("bucketOtherSec", &ContextSlotAggregate::bucketOtherSec),
                                            defaulted_field("appSwitches", &ContextSlotAggregate::appSwitches),
                                            defaulted_field("micSec", &ContextSlotAggregate::micSec),
                                            defaulted_field("camSec", &ContextSlotAggregate::camSec),
                                            defaulted_field("audioOutSec", &ContextSlotAggregate::audioOutSec),
                                            defaulted_field("meetingSec", &ContextSlotAggregate::meetingSec),
                                            defaulted_field("longMeetings", &ContextSlotAggregate::longMeetings),
                                            defaulted_field("batterySec", &ContextSlotAggregate::batterySec),
                                            defaulted_field("builtinOnlySec", &ContextSlotAggregate::builtinOnlySec),
                                            defaulted_field("darkModeSec", &ContextSlotAggregate::darkModeSec),
                                            defaulted_field("lightModeSec", &ContextSlotAggregate::lightModeSec),
                                            defaulted_field("afterSunsetSec", &ContextSlotAggregate::afterSunsetSec),
                                            defaulted_field("cpuIdleGaps", &ContextSlotAggregate::cpuIdleGaps),
                                            defaulted_field("careConfirmed", &ContextSlotAggregate::careConfirmed),
                                            defaulted_field("careSnoozed", &ContextSlotAggregate::careSnoozed),
                                            defaulted_field("careDismissed", &ContextSlotAggregate::careDismissed));
};

template <>
struct RecordInfo<FeedbackWeights> {
  static constexpr std::string_view name = "FeedbackWeights";
  static constexpr auto fields = field_list(defaulted_field("onAppSwitch", &FeedbackWeights::onAppSwitch),
                                            defaulted_field("onMicroPause", &FeedbackWeights::onMicroPause),
                                            defaulted_field("onPostMeeting", &FeedbackWeights::onPostMeeting),
                                            defaulted_field("onCpuGap", &FeedbackWeights::onCpuGap),
                                            defaulted_field("mobileMovementBias", &FeedbackWeights::mobileMovementBias),
                                            defaulted_field("eveningEyesBias", &FeedbackWeights::eveningEyesBias),
                                            defaulted_field("samples", &FeedbackWeights::samples));
};

template <>
struct RecordInfo<ContextPolicyBias> {
  static constexpr std::string_view name = "ContextPolicyBias";
  static constexpr auto fields = field_list(defaulted_field("visualBias", &ContextPolicyBias::visualBias),
                                            defaulted_field("cognitiveBias", &ContextPolicyBias::cognitiveBias),
                                            defaulted_field("bodyBias", &ContextPolicyBias::bodyBias),
                                            defaulted_field("opennessShift", &ContextPolicyBias::opennessShift),
                                            defaulted_field("preferSeatedMicro", &ContextPolicyBias::preferSeatedMicro),
                                            defaulted_field("preferGentleRest", &ContextPolicyBias::preferGentleRest),
                                            defaulted_field("reason", &ContextPolicyBias::reason),
                                            defaulted_field("updatedAt", &ContextPolicyBias::updatedAt),
                                            defaulted_field("expiresAt", &ContextPolicyBias::expiresAt));
};

template <>
struct RecordInfo<ContextState> {
  static constexpr std::string_view name = "ContextState";
  static constexpr auto fields =
      field_list(defaulted_field("slots", &ContextState::slots), defaulted_field("weights", &ContextState::weights),
                 optional_field("policyBias", &ContextState::policyBias));
};

}  // namespace tide

// Compiled once, in context_records_instances.cpp.
TIDE_RECORD_EXTERN(tide::ContextSlotAggregate);
TIDE_RECORD_EXTERN(tide::FeedbackWeights);
TIDE_RECORD_EXTERN(tide::ContextPolicyBias);
TIDE_RECORD_EXTERN(tide::ContextState);
