// The DOS side of the programs' start: what dos_main runs, supplied by each program's main file.
#pragma once

namespace dos {

// The program's own start-up (its globals and library units), then its main procedure. The
// runtime runs the exit chain and ends with exit code 0 when main returns.
struct ProgramEntry {
  void (*reset_globals)();
  void (*main)();
};
extern const ProgramEntry program;

// Writes text to standard error through DOS (a run-time error's message).
void write_error(const char* text);

}  // namespace dos
