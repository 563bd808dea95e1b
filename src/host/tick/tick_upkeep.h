#pragma once
// The tick's daily upkeep: the pet's day (life lines, wish, life activity),
// journey unlocks, archiving of stale goals, the due trip, and the receipts
// the tick puts on the desktop by itself. Plain functions over the runtime
// and the document; the tick calls them in this order with both host locks
// held and shows the receipt window after releasing them.

#include <cstdint>
#include <optional>
#include <string>

#include "core/rewards.h"
#include "host/runtime.h"
#include "store/store_data.h"

namespace tide {

// Life lines every 45 minutes (three slots at most per tick), the wish of
// the local date and the life activity. Returns whether the document changed.
bool tick_pet_day(StoreData& doc, int64_t now);

// Unlocks journeys whose conditions are met. Returns whether one was unlocked.
// With the host's ledger tally (under the runtime lock) the ledger is not
// summed again.
bool tick_unlock_journeys(StoreData& doc, int64_t now, LedgerTally* tally = nullptr);

// Archives open goals whose period ended 15 days or more before today.
// Returns whether one was archived.
bool tick_archive_goals(StoreData& doc, int64_t now);

// The due trip: settling it belongs to the travel work, which fills this in.
// Answers the id of the trip settled in this tick, or none.
std::optional<std::string> tick_settle_due_trip(StoreData& doc, int64_t now);

struct ReceiptTickInputs {
  int64_t now = 0;
  ActivityState state = ActivityState::unknown;  // adopted this tick
  bool guideActive = false;                      // the stored guide is awaiting or running
  bool mainShown = false;                        // for the cloud's away note
  std::optional<std::string> settledTripId;      // from tick_settle_due_trip
};

struct ReceiptTickOutcome {
  bool changed = false;  // the document changed
  bool showNow = false;  // put the receipt window on screen after the locks
};

// The tick offers a week's receipt only for a week the user had days in: a first start on a
// Friday or at the weekend (logical days) leaves that week without one. Answers the week to
// mark as offered when onboarding completes at now, or none.
std::optional<std::string> week_closed_by_first_start(const StoreData& doc, int64_t now);

// Trip receipt, yesterday's receipt, the weekly receipt and a queued receipt,
// in that order.
ReceiptTickOutcome tick_automatic_receipts(HostRuntime& rt, StoreData& doc, const ReceiptTickInputs& in);

}  // namespace tide
