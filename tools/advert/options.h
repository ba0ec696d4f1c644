// The advert tool's command line: its options, declared once for the parsing, the help, the man
// page and the completion.
#pragma once

#include <string>

#include "host/command_line.h"

struct AdvertOptions {
  std::string advert;
  std::string dos_dir, web_dir, ansi_dir, page_dir, site_url, video, video_size, key_at, new_file;
  bool with_score = false, help = false, version = false;
};

// The options, or the fault in one line ("--name: reason").
std::string parse_advert(int argc, const char* const* argv, AdvertOptions& options);
host::cli::Command advert_command();
