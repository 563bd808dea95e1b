// The program's own lines on standard error ("[tide] …") for the moments
// when nothing may wait on it: the quit and its watch, the display's loss.
// Standard error may be a pipe nobody reads, a terminal that stopped, or a
// log file on a share gone away, where a write waits for good whatever the
// descriptor's flags say. So the caller never writes: it hands the line to
// one thread of the process's own that does, and a line that thread has no
// room for (it is stuck in such a write) is dropped. The open file behind
// standard error, which the page processes and the parent's terminal share,
// is never changed.
#pragma once

#include <chrono>
#include <string_view>

namespace tide {

// Starts the writing thread (once; later calls do nothing), so that a line
// said later allocates nothing. The first say_without_waiting starts it too.
void start_diagnostics();

// Hands `line` (with its newline) to the writing thread; returns at once.
void say_without_waiting(std::string_view line);

// Gives the lines handed so far up to `limit` to reach standard error, for a
// path about to end the process: true when they did.
bool lines_said_within(std::chrono::milliseconds limit);

}  // namespace tide
