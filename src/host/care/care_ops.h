// Confirming, back-filling, revising, undoing and deleting care records: the
// host operations behind the diary commands, the tray's water item and guide
// completion.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/care_confirmation.h"
#include "host/emit.h"
#include "host/host.h"

namespace tide {

inline constexpr int64_t kUndoWindowMs = 120'000;

// The state a confirmation starts from: what undo puts back and what the
// prompt's outcome records.
struct CareBefore {
  std::optional<CarePrompt> prompt;
  std::optional<GuideSession> guide;
  std::optional<AwaySession> away;
  bool mobile = false;
  bool afterSunset = false;
};
// The caller holds the runtime lock and then the document lock.
CareBefore read_care_before(const HostRuntime& rt, const StoreData& doc);

// The charge a live confirmation shows.
CareCharge care_charge(const CareConfirmOutcome& outcome, const std::vector<CareType>& types, int64_t now);

// Records a confirmation, or changes nothing when its operation id was seen
// or its new record's id is taken; answers the emitted snapshot.
OpResult confirm_care_apply(Host& host, std::vector<CareType> types, CareConfirmRequest request);

struct BackfillRequest {
  std::optional<std::string> eventId;
  std::vector<CareType> types;
  int64_t startTime = 0;
  int64_t endTime = 0;
  std::optional<uint32_t> amountMl;
  std::optional<std::string> note;
  std::optional<std::string> operationId;
};
OpResult create_backfill_apply(Host& host, BackfillRequest request);

struct ReviseRequest {
  std::string id;
  std::vector<CareType> types;
  int64_t startTime = 0;
  int64_t endTime = 0;
  std::optional<std::string> note;
  std::optional<uint32_t> amountMl;
};
OpResult revise_event_apply(Host& host, ReviseRequest request);

OpResult undo_last_apply(Host& host, const std::optional<std::string>& eventId);
OpResult delete_event_apply(Host& host, const std::string& id);
std::optional<PendingRoute> take_pending_route(Host& host);

// Ledger repair of a corrected record (rewards follow the new types).
void repair_event_rewards(StoreData& doc, const CareEvent& event, int64_t now);

// Clears cloudGuideId when the stored guide is gone or is another one, so a
// stale id never keeps the cloud waiting for a guide that will not come.
void forget_stale_cloud_guide(Host& host);
// The same inside the caller's runtime and document sections.
void forget_stale_cloud_guide(HostRuntime& rt, const StoreData& doc);

}  // namespace tide
