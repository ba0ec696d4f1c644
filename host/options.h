// The command line of both programs. Options belong to the host, never to the program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/command_line.h"
#include "pc/host.h"

namespace host {

enum class Filter { nearest, sharp, linear };

// The colours of --terminal: as COLORTERM says (24-bit or 256), or named.
enum class TerminalMode { automatic, truecolor, xterm256, cp437 };

struct Options {
  bool headless = false;
  bool help = false;
  bool version = false;
  bool quiet = false;  // no closing text on standard output
  // Captures and script (headless).
  std::vector<double> key_at_seconds;  // empty: the headless default of 20 s
  std::string png_pattern;             // holds %d for the refresh number
  std::vector<double> png_at_seconds;  // times; empty with png_all false: the last frame only
  bool png_all = false;
  std::string wav_path;
  std::string opl_log_path;
  std::string opl_bus_log_path;
  std::string vgm_path;
  std::string text_path;
  std::string text_raw_path;
  std::string video_path;  // .mp4, .mkv or .webm
  int video_width = 1600, video_height = 1200;
  bool video_size_given = false;
  // The content: an advert file in place of the board's own (empty: the board's own).
  std::string advert_path;
  // The emulated PC.
  pc::Config pc;
  // The window.
  bool fullscreen = false;
  int scale = 0;  // 0: chosen from the display
  Filter filter = Filter::sharp;
  int volume = 100;  // percent
  bool nosound = false;
  // The terminal host.
  bool terminal = false;
  TerminalMode terminal_mode = TerminalMode::automatic;
  int terminal_columns = 0, terminal_rows = 0;  // 0: as the terminal says
  long terminal_rate = 131072;                  // bytes a second, 0 for no limit
  bool terminal_rate_given = false;
};

struct ParseResult {
  Options options;
  std::string error;  // one line naming the option; empty when the command line is good
};

ParseResult parse_options(int argc, const char* const* argv);
// The command line of loader or scroller, for its help, man page and completion.
cli::Command program_command(const char* program_name);

}  // namespace host
