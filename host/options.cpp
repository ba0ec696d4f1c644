// Parsing of the hosts' command line: every option is checked before anything runs.
#include "host/options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "host/video_writer.h"

namespace host {
namespace {

bool parse_number(std::string_view text, double& out) {
  if (text.empty()) return false;
  std::string s(text);
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(s.c_str(), &end);
  if (errno != 0 || end != s.c_str() + s.size() || !std::isfinite(v)) return false;
  out = v;
  return true;
}

bool parse_int(std::string_view text, long min, long max, long& out) {
  double v = 0;
  if (!parse_number(text, v) || v != std::floor(v) || v < min || v > max) return false;
  out = static_cast<long>(v);
  return true;
}

bool parse_times(std::string_view text, std::vector<double>& out) {
  while (true) {
    const std::size_t comma = text.find(',');
    double t = 0;
    if (!parse_number(text.substr(0, comma), t) || t < 0) return false;
    out.push_back(t);
    if (comma == std::string_view::npos) return true;
    text.remove_prefix(comma + 1);
  }
}

bool valid_png_pattern(const std::string& p) {
  // Exactly one %d and no other conversion, so the pattern cannot read arguments it lacks.
  int conversions = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p[i] != '%') continue;
    if (i + 1 < p.size() && p[i + 1] == '%') {
      ++i;
    } else if (i + 1 < p.size() && p[i + 1] == 'd') {
      ++conversions;
      ++i;
    } else {
      return false;
    }
  }
  return conversions <= 1;
}

// "WIDTHxHEIGHT", both even (the video's colour is sampled in 2x2 blocks).
bool parse_video_size(std::string_view text, int& width, int& height) {
  const std::size_t x = text.find('x');
  long w = 0, h = 0;
  if (x == std::string_view::npos || !parse_int(text.substr(0, x), 16, 7680, w) ||
      !parse_int(text.substr(x + 1), 16, 4320, h) || w % 2 != 0 || h % 2 != 0)
    return false;
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

// "COLUMNSxROWS" of a terminal.
bool parse_terminal_size(std::string_view text, int& columns, int& rows) {
  const std::size_t x = text.find('x');
  long c = 0, r = 0;
  if (x == std::string_view::npos || !parse_int(text.substr(0, x), 2, 1000, c) ||
      !parse_int(text.substr(x + 1), 2, 1000, r))
    return false;
  columns = static_cast<int>(c);
  rows = static_cast<int>(r);
  return true;
}

}  // namespace

ParseResult parse_options(int argc, const char* const* argv) {
  ParseResult r;
  Options& o = r.options;
  auto fail = [&](std::string message) {
    r.error = std::move(message);
    return r;
  };
  bool terminal_rate_given = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    std::string_view value;
    bool has_value = false;
    const std::size_t eq = arg.find('=');
    if (arg.rfind("--", 0) == 0 && eq != std::string_view::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      has_value = true;
    }
    const std::string name(arg);
    auto take = [&](std::string_view& out) {
      if (has_value) {
        out = value;
        return true;
      }
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    auto flag = [&](bool& target) {
      if (has_value) return false;
      target = true;
      return true;
    };
    std::string_view v;
    long n = 0;
    if (name == "--headless") {
      if (!flag(o.headless)) return fail(name + " takes no value");
    } else if (name == "--help" || name == "-h") {
      if (!flag(o.help)) return fail(name + " takes no value");
    } else if (name == "--version") {
      if (!flag(o.version)) return fail(name + " takes no value");
    } else if (name == "--quiet") {
      if (!flag(o.quiet)) return fail(name + " takes no value");
    } else if (name == "--fullscreen") {
      if (!flag(o.fullscreen)) return fail(name + " takes no value");
    } else if (name == "--nosound") {
      if (!flag(o.nosound)) return fail(name + " takes no value");
    } else if (name == "--no-sound-chip") {
      bool b = false;
      if (!flag(b)) return fail(name + " takes no value");
      o.pc.sound_chip = false;
    } else if (name == "--key-at") {
      if (!take(v) || !parse_times(v, o.key_at_seconds))
        return fail(name + " needs a time in seconds, not '" + std::string(v) + "'");
    } else if (name == "--png") {
      if (!take(v) || v.empty()) return fail(name + " needs a file name pattern");
      o.png_pattern = v;
      if (!valid_png_pattern(o.png_pattern))
        return fail(name + " pattern may hold one %d and no other % code: '" + o.png_pattern + "'");
    } else if (name == "--png-at") {
      if (!take(v)) return fail(name + " needs times in seconds or 'all'");
      if (v == "all") {
        o.png_all = true;
      } else if (!parse_times(v, o.png_at_seconds)) {
        return fail(name + " needs comma-separated times in seconds or 'all', not '" +
                    std::string(v) + "'");
      }
    } else if (name == "--wav" || name == "--opl-log" || name == "--vgm" || name == "--text" ||
               name == "--text-raw") {
      if (!take(v) || v.empty()) return fail(name + " needs a file name");
      std::string& target = name == "--wav"       ? o.wav_path
                            : name == "--opl-log" ? o.opl_log_path
                            : name == "--vgm"     ? o.vgm_path
                            : name == "--text"    ? o.text_path
                                                  : o.text_raw_path;
      target = v;
    } else if (name == "--advert") {
      if (!take(v) || v.empty()) return fail(name + " needs an advert file");
      o.advert_path = v;
    } else if (name == "--video") {
      if (!take(v) || v.empty()) return fail(name + " needs a file name");
      o.video_path = v;
      if (video_format_for(o.video_path) == nullptr)
        return fail(name + " makes .mp4, .mkv or .webm files, not '" + o.video_path + "'");
    } else if (name == "--video-size") {
      if (!take(v) || !parse_video_size(v, o.video_width, o.video_height))
        return fail(name + " needs WIDTHxHEIGHT, even numbers up to 7680x4320, not '" +
                    std::string(v) + "'");
      o.video_size_given = true;
    } else if (name == "--heap") {
      if (!take(v) || !parse_int(v, 0, pc::kMaxHeapBytes, n))
        return fail(name + " needs a byte count from 0 to " + std::to_string(pc::kMaxHeapBytes) +
                    ", not '" + std::string(v) + "'");
      o.pc.heap_bytes = static_cast<std::uint32_t>(n);
    } else if (name == "--scale") {
      if (!take(v) || !parse_int(v, 1, 16, n))
        return fail(name + " needs a whole number from 1 to 16, not '" + std::string(v) + "'");
      o.scale = static_cast<int>(n);
    } else if (name == "--volume") {
      if (!take(v) || !parse_int(v, 0, 100, n))
        return fail(name + " needs a percentage from 0 to 100, not '" + std::string(v) + "'");
      o.volume = static_cast<int>(n);
    } else if (name == "--filter") {
      if (!take(v)) return fail(name + " needs nearest, sharp or linear");
      if (v == "nearest") {
        o.filter = Filter::nearest;
      } else if (v == "sharp") {
        o.filter = Filter::sharp;
      } else if (v == "linear") {
        o.filter = Filter::linear;
      } else {
        return fail(name + " needs nearest, sharp or linear, not '" + std::string(v) + "'");
      }
    } else if (name == "--terminal") {
      // The terminal host: its colours only as --terminal=MODE, since the flag alone is usual.
      o.terminal = true;
      if (!has_value) {
        o.terminal_mode = TerminalMode::automatic;
      } else if (value == "auto") {
        o.terminal_mode = TerminalMode::automatic;
      } else if (value == "truecolor") {
        o.terminal_mode = TerminalMode::truecolor;
      } else if (value == "256") {
        o.terminal_mode = TerminalMode::xterm256;
      } else if (value == "cp437") {
        o.terminal_mode = TerminalMode::cp437;
      } else {
        return fail(name + " takes auto, truecolor, 256 or cp437, not '" + std::string(value) +
                    "'");
      }
    } else if (name == "--terminal-size") {
      if (!take(v) || !parse_terminal_size(v, o.terminal_columns, o.terminal_rows))
        return fail(name + " needs COLUMNSxROWS, from 2x2 to 1000x1000, not '" + std::string(v) +
                    "'");
    } else if (name == "--terminal-rate") {
      if (!take(v) || !parse_int(v, 0, 1'000'000'000, n))
        return fail(name + " needs bytes a second, 0 for no limit, not '" + std::string(v) + "'");
      o.terminal_rate = n;
      terminal_rate_given = true;
    } else {
      return fail("unknown option '" + std::string(argv[i]) + "' (try --help)");
    }
  }
  if (o.terminal && o.headless) return fail("--terminal and --headless are two hosts: choose one");
  if (o.terminal_columns > 0 && !o.terminal) return fail("--terminal-size needs --terminal");
  if (terminal_rate_given && !o.terminal) return fail("--terminal-rate needs --terminal");
  if ((!o.png_at_seconds.empty() || o.png_all) && o.png_pattern.empty())
    return fail("--png-at needs --png");
  if (o.video_size_given && o.video_path.empty()) return fail("--video-size needs --video");
  return r;
}

std::string usage(const char* program_name) {
  std::string u = std::string("usage: ") + program_name + " [options]\n";
  u += R"(With no options the program runs in a window with sound, as it always has: it ends
when a key is pressed, and its closing text is printed here.

  --headless            virtual clock, no window, no sound device
  --key-at SECONDS      press a key at that emulated time (headless default: 20);
                        a comma-separated list or several options press several keys
  --png PATTERN         write frames as indexed PNG; PATTERN holds %d for the refresh number
  --png-at LIST         emulated times in seconds, comma-separated, or "all"
                        (default: the refresh at the first key press)
  --wav FILE            the sound chip's output, 16-bit mono PCM at 49716 Hz (RF64, the
                        WAV for large files, past 4 GiB: about 12 hours)
  --opl-log FILE        one line per sound chip register write: "SAMPLE REG VAL", then
                        "END SAMPLE"
  --vgm FILE            the sound chip's writes as a VGM file
  --text FILE           the final text screen, 25 lines of UTF-8
  --text-raw FILE       the final text screen, 4000 bytes of character/attribute pairs
  --video FILE          every refresh and the sound as one video file: .mp4 (H.264, AAC),
                        .mkv (H.264, FLAC) or .webm (VP9, Opus), at 70.086 frames a second
  --video-size WxH      the video's picture size (default 1600x1200), shown at 4:3
  --advert FILE         show and play an advert file's content in place of the board's own
                        (see docs/advert.md; the advert tool makes a starting file)
  --heap BYTES          free heap of the emulated PC (default 512000)
  --no-sound-chip       no OPL2 behind ports 388h/389h
  --quiet               no closing text on standard output
  --fullscreen          borderless full screen (Alt+Enter toggles)   window only
  --scale N             window size N times 320x240                  window only
  --filter F            nearest, sharp (default) or linear scaling   window only
  --volume N            0 to 100 percent (default 100)           window, terminal
  --nosound             no sound device                          window, terminal
  --terminal[=MODE]     draw in this terminal (standard input and output), two pixel rows
                        a cell in half blocks; MODE: auto (the default: 24-bit colour where
                        COLORTERM says so, else 256), truecolor, 256, or cp437 (a board's
                        terminal: code page 437 bytes, 16 colours, 80x25); --key-at ends it
  --terminal-size CxR   the terminal's columns and rows (default: as the terminal says,
                        else 80x25; 80x25 for cp437)
  --terminal-rate B     at most B bytes a second to the terminal (default 131072), 0 for no
                        limit: a slower link shows fewer pictures, never a slower program
  --help, --version

Each file is written under a temporary name beside it and takes its name when the run has
ended well; a run that fails (the closing text on standard output too) or is stopped by a
signal leaves the files that were there. No output may name a file the run reads (the advert
file, its tune). The WAV, VGM and video files are finished by filling in their headers, so they
need a file, not a pipe or a terminal (the register log and the text screens may go to
standard output).

Exit codes: the program's own (0 when it ends as it should); 1 when a file cannot be read or
written or a --png-at time gives no frame; 2 for a bad command line, two outputs of one file or
an output of an input; 3 when the video cannot be made; 128 + the signal's number when a signal
ends the run (130 for Ctrl-C: in a window the first Ctrl-C is a key press, a second one ends
the program at once).
In a terminal every key ends the program, Ctrl-C too; the end of standard input (a dropped
connection) ends the run with 0, the terminal's hang-up with 129, as SIGHUP does.
)";
  return u;
}

}  // namespace host
