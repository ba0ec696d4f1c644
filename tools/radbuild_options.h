// radbuild's command line: its options, declared once for the parsing, the help, the man page
// and the completion.
#pragma once

#include <string>

#include "host/command_line.h"

struct RadbuildOptions {
  std::string score_path;  // "-": standard input
  std::string cpp_path, rad_path;
  bool print_stats = false, help = false, version = false;
};

// The options, or the fault in one line ("--name: reason", or what is missing).
std::string parse_radbuild(int argc, const char* const* argv, RadbuildOptions& options);
host::cli::Command radbuild_command();
