#pragma once
// How often WebKit's allocator hands free memory back, in the program and in its page's process.
// No GTK here.

namespace tide {

// WebKit's allocator gives free memory back from a thread that wakes every 100 ms for as long
// as anything allocates. A page that repaints a few times a second (the otter's breath) and
// receives a snapshot every second keeps that thread awake for good: about a sixth of the idle
// main window's CPU, in the page's process and in the program. Once a second gives the same
// memory back a little later.
inline constexpr double kAllocatorScavengePeriodMs = 1000.0;

// Sets the period in this process; false when the allocator has no such setting (another
// WebKit build), and nothing changes.
bool pace_allocator_scavenger(double periodMs);

}  // namespace tide
