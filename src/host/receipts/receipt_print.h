// The receipt window's host operations: printing the off-work receipt of
// today or the receipt of a week, dismissing (and maybe tearing) what is on
// screen, and fronting the window. None of them holds both host locks at once.
#pragma once

#include <optional>
#include <string>

#include "host/emit.h"

namespace tide {

// Composes today's off-work receipt, records the day as printed, makes the
// receipt the only one on screen, places the window and emits.
OpResult print_offwork_receipt(Host& host);

// The receipt of the week starting at weekStart (the current logical week
// when absent or blank); an empty or unreadable week prints the empty-week
// receipt.
SnapshotOut print_weekly_receipt(Host& host, std::optional<std::string> weekStart);

// Clears whatever receipt is on screen, hides the window, emits and gives
// the focus back. With `torn`, a trip receipt shown alone is torn in the
// document.
OpResult dismiss_receipt(Host& host, bool torn);

// Raises the receipt window, when it exists, without activating the program.
void focus_receipt_window(Host& host);

// The receipt printed for a week with nothing to tell.
WeeklyReceipt empty_week_receipt(std::string weekStart, std::string todayKey, int64_t now);

}  // namespace tide
