// radplay's command line: its options, declared once for the parsing, the help, the man page and
// the completion.
#pragma once

#include <string>

#include "host/command_line.h"

struct RadplayOptions {
  std::string file;
  std::string wav_path, opl_log_path, opl_bus_log_path, vgm_path;
  double seconds = 0;  // 0: not given
  int loops = 0;       // 0: not given
  bool info = false, help = false, version = false;
};

// The options, or the fault in one line ("--name: reason", or what is missing).
std::string parse_radplay(int argc, const char* const* argv, RadplayOptions& options);
host::cli::Command radplay_command();
