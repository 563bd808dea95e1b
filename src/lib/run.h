#pragma once
// The process entry's routine: assembles the desktop application and runs its event
// loop on the main thread until the process ends. The command line only tells a start
// at login (the autostart entry's argument) from a launch by the user.

namespace tide {

[[noreturn]] void run(int argc, char** argv);

}  // namespace tide
