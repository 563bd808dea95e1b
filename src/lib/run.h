#pragma once
// The process entry's routine: assembles the desktop application and runs its event
// loop on the main thread until the process ends.

namespace tide {

[[noreturn]] void run();

}  // namespace tide
