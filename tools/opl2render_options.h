// opl2render's command line: its options, declared once for the parsing, the help, the man page
// and the completion.
#pragma once

#include <string>

#include "host/command_line.h"

struct Opl2renderOptions {
  std::string in_path;  // empty or "-": standard input
  std::string out_path, log_path, vgm_path;
  bool raw = false, help = false, version = false;
};

// The options, or the fault in one line ("--name: reason").
std::string parse_opl2render(int argc, const char* const* argv, Opl2renderOptions& options);
host::cli::Command opl2render_command();
