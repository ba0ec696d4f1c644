// The terminal host: the program drawn in the terminal it was started from (or the caller's
// connection, as a board's door), with keys from standard input and the music through the sound
// device where there is one, paced to the wall clock.
#pragma once

#include "host/options.h"
#include "pc/host.h"

namespace host {

// Runs the program with standard output as its screen and standard input as its keyboard, and
// puts the terminal back as it was on every ending. Returns the program's exit code; 0 when
// standard input ended (a dropped connection); 128 + the signal's number when a signal ended
// the run, 129 (as SIGHUP) when the terminal hung up; 1 when the terminal could not be written.
// With BBSADS_HOST_STATS set, prints its figures on standard error at the end.
int run_terminal(const pc::Program& program, const Options& options);

}  // namespace host
