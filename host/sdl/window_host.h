// The window host: the program in a window with sound, paced to the wall clock.
#pragma once

#include "host/options.h"
#include "pc/host.h"

namespace host {

// Runs the program on its own thread while this thread runs the window. Returns the program's
// exit code, or 2 when no window can be opened. At the end, the PC's text screen down to the
// cursor is printed to standard output. With BBSADS_HOST_STATS set in the environment, the host
// prints its figures on stderr at the end (CPU share, refreshes and new pictures per emulated
// second, pacing, the sound queue), for measuring.
int run_window(const pc::Program& program, const Options& options);

}  // namespace host
