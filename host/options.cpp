// Parsing of the hosts' command line: every option is checked before anything runs.
#include "host/options.h"

#include <string_view>

#include "host/video_writer.h"

namespace host {
namespace {

// Reads a whole number within an inclusive range, so both min and max are accepted. `out` is
// assigned only on success, which lets callers keep their previous value when the text is refused.
// The range check is also what makes the callers' later casts to int or std::uint32_t fit.
bool parse_int(std::string_view text, long min, long max, long& out) {
  long v = 0;
  if (!cli::parse_whole(text, v) || v < min || v > max) return false;
  out = v;
  return true;
}

// Times in seconds, comma-separated; false with the reason.
bool parse_times(std::string_view text, std::vector<double>& out, std::string& reason) {
  // Each turn takes the text up to the next comma and cuts it off. For "1,2.5" the first turn
  // appends 1 and leaves "2.5"; the second finds no comma, appends 2.5 and returns true. Times are
  // kept in the order typed, neither sorted nor freed of duplicates.
  while (true) {
    const std::size_t comma = text.find(',');
    double t = 0;
    // With no comma left, `comma` is npos and substr(0, npos) is the whole remaining text, so the
    // last time needs no case of its own.
    if (!cli::parse_decimal(text.substr(0, comma), t) || t < 0) {
      reason = "needs comma-separated times in seconds";
      return false;
    }
    // A time past the limit gets a reason of its own rather than the general one; the --png-at
    // handler compares against this text to choose its wording. A time of exactly the limit
    // passes.
    if (t > cli::kLongestRunSeconds) {
      reason = cli::kLongestRunLine;
      return false;
    }
    // Appends to what `out` already holds, which is how several --key-at options add up to one
    // list. The times before a bad one stay in `out` after a failure, so the result counts only
    // when true is returned.
    out.push_back(t);
    if (comma == std::string_view::npos) return true;
    text.remove_prefix(comma + 1);
  }
}

// Accepts a pattern with one bare %d or with none, the latter naming a single file. Widths such as
// %05d are refused, since the character right after the % has to be d or another %.
bool valid_png_pattern(const std::string& p) {
  // Exactly one %d and no other conversion, so the pattern cannot read arguments it lacks.
  int conversions = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p[i] != '%') continue;
    // %% stands for a literal percent sign. Skipping its second character keeps that one from
    // starting a conversion: in "a%%d.png" the d is plain text and the count stays 0.
    if (i + 1 < p.size() && p[i + 1] == '%') {
      ++i;
    } else if (i + 1 < p.size() && p[i + 1] == 'd') {
      ++conversions;
      ++i;
    } else {
      // Reached for any other character after the %, and for a % that ends the pattern, where
      // there is no next character to look at.
      return false;
    }
  }
  return conversions <= 1;
}

// "WIDTHxHEIGHT", both even (the video's colour is sampled in 2x2 blocks).
bool parse_video_size(std::string_view text, int& width, int& height) {
  // The first x divides the text, and both halves then have to pass parse_int by themselves.
  const std::size_t x = text.find('x');
  long w = 0, h = 0;
  // The npos test has to come first. Without it, x + 1 would wrap round to 0 and both substr calls
  // would give the whole text, so "640" would pass as 640x640. An odd side such as 641 is in range
  // but fails the remainder test.
  if (x == std::string_view::npos || !parse_int(text.substr(0, x), 16, 7680, w) ||
      !parse_int(text.substr(x + 1), 16, 4320, h) || w % 2 != 0 || h % 2 != 0)
    return false;
  // Both sides are stored only after both have passed, so a refused size leaves the caller's width
  // and height as they were.
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

// "COLUMNSxROWS" of a terminal.
bool parse_terminal_size(std::string_view text, int& columns, int& rows) {
  // Split and checked as in parse_video_size, but odd numbers are allowed. The lower bound of 2
  // also keeps 0 out of the result, and parse_options relies on that: it takes a column count
  // above 0 to mean that --terminal-size was given.
  const std::size_t x = text.find('x');
  long c = 0, r = 0;
  if (x == std::string_view::npos || !parse_int(text.substr(0, x), 2, 1000, c) ||
      !parse_int(text.substr(x + 1), 2, 1000, r))
    return false;
  columns = static_cast<int>(c);
  rows = static_cast<int>(r);
  return true;
}

using Option = cli::Option<Options>;
using cli::Complete;
using cli::quote;
using cli::Stream;
using cli::Takes;

// One table serves both parsing and documentation: parse_options runs its handlers, and
// program_command passes the same entries on for the help, man page and completion. A handler
// stores the value in Options and returns an empty string, or returns the reason for refusing it.
// Limits and words stand in several places, for example 7680x4320 in the --video-size help, its
// message and parse_video_size, so they have to be changed together.
const Option kOptions[] = {
    {{.name = "headless", .help = "virtual clock, no window, no sound device"},
     cli::flag<Options, &Options::headless>},
    {{.name = "key-at",
      .takes = Takes::value,
      .value_name = "SECONDS",
      .help = "press a key at that emulated time (headless default: 20); a comma-separated list "
              "or several options press several keys",
      .man = "Times are decimal seconds of the emulated clock, at most 86400 (24 hours)."},
     [](Options& o, std::string_view v) {
       std::string reason;
       if (!parse_times(v, o.key_at_seconds, reason)) return reason + ", not " + quote(v);
       return std::string();
     }},
    {{.name = "png",
      .takes = Takes::value,
      .value_name = "PATTERN",
      .help = "write frames as indexed PNG; PATTERN holds %d for the refresh number",
      .man = "The palette of each picture is the VGA DAC's. A pattern without %d names one file, "
             "which holds one frame; - is standard output.",
      .complete = Complete::file,
      .stream = Stream::output},
     [](Options& o, std::string_view v) {
       // The literal is wrapped in std::string because a lambda's return type is deduced from its
       // return statements, and these must all agree.
       if (v.empty()) return std::string("needs a file name pattern");
       // Stored before it is checked, since valid_png_pattern takes a std::string. A refused
       // pattern therefore stays in the options, and ParseResult::error has to be looked at before
       // they are used.
       o.png_pattern = v;
       if (!valid_png_pattern(o.png_pattern))
         return "may hold one %d and no other % code, not " + quote(v);
       return std::string();
     }},
    {{.name = "png-at",
      .takes = Takes::value,
      .value_name = "LIST",
      .help = "emulated times in seconds, comma-separated, or \"all\" (default: the refresh at "
              "the first key press)",
      .complete = Complete::words,
      .words = "all"},
     [](Options& o, std::string_view v) {
       // Only the whole value "all" counts here. It sets a flag and leaves the list of times
       // alone, so after one --png-at with "all" and another with times both are set.
       if (v == "all") {
         o.png_all = true;
         return std::string();
       }
       std::string reason;
       // The hint about 'all' is added only to the general reason; it would make no sense after
       // the line about the longest run.
       if (!parse_times(v, o.png_at_seconds, reason))
         return (reason == cli::kLongestRunLine ? reason : reason + " or 'all'") + ", not " +
                quote(v);
       return std::string();
     }},
    {{.name = "wav",
      .takes = Takes::value,
      .value_name = "FILE",
      .help = "the sound chip's output, 16-bit mono PCM at 49716 Hz (RF64, the WAV for large "
              "files, past 4 GiB: about 12 hours)",
      .complete = Complete::file,
      .stream = Stream::output},
     cli::file_name<Options, &Options::wav_path>},
    {{.name = "opl-log",
      .takes = Takes::value,
      .value_name = "FILE",
      .help = "one line per sound chip register write: \"SAMPLE REG VAL\", then \"END SAMPLE\"",
      .man = "SAMPLE is decimal: how many samples at 49716 Hz the chip had made when the write "
             "was made; REG and VAL are hexadecimal. The last line gives the total made. "
             "opl2render reads the same form, each write seen by the whole chip from its sample "
             "on, as DRO and VGM files mean it; the chip itself takes each write a little later, "
             "at its slots' own moments, so it is the bus log (--opl-bus-log) that renders to the "
             "run's own WAV.",
      .complete = Complete::file,
      .stream = Stream::output},
     cli::file_name<Options, &Options::opl_log_path>},
    {{.name = "opl-bus-log",
      .takes = Takes::value,
      .value_name = "FILE",
      .help = "one line per access to the sound chip's ports: \"CLOCK a|d|r VAL\", then \"END "
              "SAMPLE\"; opl2render makes the run's own sound of it",
      .man = "CLOCK is decimal: the chip's clock cycles (3.579545 MHz, 72 to a sample) from "
             "power-on to the access; a is a write of the address port, d of the data port, r a "
             "read of the status port, VAL is hexadecimal (the status read). Each write reaches "
             "the chip's slots at its own moment inside its sample, so this log, not the "
             "register log, renders to the run's WAV byte for byte.",
      .complete = Complete::file,
      .stream = Stream::output},
     cli::file_name<Options, &Options::opl_bus_log_path>},
    {{.name = "vgm",
      .takes = Takes::value,
      .value_name = "FILE",
      .help = "the sound chip's writes as a VGM file, for any VGM player",
      .complete = Complete::file,
      .stream = Stream::output},
     cli::file_name<Options, &Options::vgm_path>},
    {{.name = "text",
      .takes = Takes::value,
      .value_name = "FILE",
      .help = "the final text screen, 25 lines of UTF-8",
      .complete = Complete::file,
      .stream = Stream::output},
     cli::file_name<Options, &Options::text_path>},
    {{.name = "text-raw",
      .takes = Takes::value,
      .value_name = "FILE",
      .help = "the final text screen, 4000 bytes of character/attribute pairs",
      .complete = Complete::file,
      .stream = Stream::output},
     cli::file_name<Options, &Options::text_raw_path>},
    {{.name = "video",
      .takes = Takes::value,
      .value_name = "FILE",
      .help = "every refresh and the sound as one video file: .mp4 (H.264, AAC), .mkv (H.264, "
              "FLAC) or .webm (VP9, Opus), at 70.086 frames a second",
      .man = "The encoder is a module of its own, bbsads_video.so, loaded only for a run that "
             "records a video; a build without FFmpeg's libraries has none, and --video then "
             "fails with exit code 3.",
      .complete = Complete::file},
     [](Options& o, std::string_view v) {
       if (v.empty()) return std::string("needs a file name");
       o.video_path = v;
       // The file name alone decides the container, so a name that video_format_for has no format
       // for is refused while the command line is read, before a run begins.
       if (video_format_for(o.video_path) == nullptr)
         return "makes .mp4, .mkv or .webm files, not " + quote(v);
       return std::string();
     }},
    {{.name = "video-size",
      .takes = Takes::value,
      .value_name = "WxH",
      .help = "the video's picture size (default 1600x1200), shown at 4:3; even numbers from "
              "16x16 to 7680x4320"},
     [](Options& o, std::string_view v) {
       if (!parse_video_size(v, o.video_width, o.video_height))
         return "needs WIDTHxHEIGHT, even numbers from 16x16 to 7680x4320, not " + quote(v);
       // The size by itself cannot show whether the option was used, as 1600x1200 may be typed
       // too. This flag lets parse_options insist on --video.
       o.video_size_given = true;
       return std::string();
     }},
    {{.name = "advert",
      .takes = Takes::value,
      .value_name = "FILE",
      .help = "show and play an advert file's content in place of the board's own (see "
              "docs/advert.md; the advert tool makes a starting file); - reads standard input",
      .complete = Complete::file},
     [](Options& o, std::string_view v) {
       if (v.empty()) return std::string("needs an advert file");
       o.advert_path = v;
       return std::string();
     }},
    {{.name = "heap",
      .takes = Takes::value,
      .value_name = "BYTES",
      .help = "free heap of the emulated PC (default 512000)"},
     [](Options& o, std::string_view v) {
       long n = 0;
       // The message takes its upper limit from the same constant as the check, so those two
       // cannot drift apart.
       if (!parse_int(v, 0, pc::kMaxHeapBytes, n))
         return "needs a byte count from 0 to " + std::to_string(pc::kMaxHeapBytes) + ", not " +
                quote(v);
       o.pc.heap_bytes = static_cast<std::uint32_t>(n);
       return std::string();
     }},
    {{.name = "no-sound-chip", .help = "no OPL2 behind ports 388h/389h"},
     [](Options& o, std::string_view) {
       o.pc.sound_chip = false;
       return std::string();
     }},
    {{.name = "quiet", .help = "no closing text on standard output"},
     cli::flag<Options, &Options::quiet>},
    {{.name = "fullscreen", .help = "borderless full screen (Alt+Enter toggles); window only"},
     cli::flag<Options, &Options::fullscreen>},
    {{.name = "scale",
      .takes = Takes::value,
      .value_name = "N",
      .help = "window size N times 320x240, N from 1 to 16 (default: as the display allows); "
              "window only"},
     [](Options& o, std::string_view v) {
       long n = 0;
       // Since 0 is refused, the field's default of 0 is left free to mean a size chosen from the
       // display.
       if (!parse_int(v, 1, 16, n)) return "needs a whole number from 1 to 16, not " + quote(v);
       o.scale = static_cast<int>(n);
       return std::string();
     }},
    {{.name = "filter",
      .takes = Takes::value,
      .value_name = "F",
      .help = "nearest, sharp (default) or linear scaling; window only",
      .complete = Complete::words,
      .words = "nearest sharp linear"},
     [](Options& o, std::string_view v) {
       // The words are matched exactly, including case. A new filter needs a branch here, an
       // enumerator in Filter, and its name in the help, the completion words and the message
       // below.
       if (v == "nearest") {
         o.filter = Filter::nearest;
       } else if (v == "sharp") {
         o.filter = Filter::sharp;
       } else if (v == "linear") {
         o.filter = Filter::linear;
       } else {
         return "needs nearest, sharp or linear, not " + quote(v);
       }
       return std::string();
     }},
    {{.name = "volume",
      .takes = Takes::value,
      .value_name = "N",
      .help = "0 to 100 percent (default 100); window and terminal"},
     [](Options& o, std::string_view v) {
       long n = 0;
       if (!parse_int(v, 0, 100, n)) return "needs a percentage from 0 to 100, not " + quote(v);
       o.volume = static_cast<int>(n);
       return std::string();
     }},
    {{.name = "nosound", .help = "no sound device; window and terminal"},
     cli::flag<Options, &Options::nosound>},
    {{.name = "terminal",
      .takes = Takes::optional_value,
      .value_name = "MODE",
      .help = "draw in this terminal (standard input and output), two pixel rows a cell in half "
              "blocks; MODE: auto (the default: 24-bit colour where COLORTERM says so, else "
              "256), truecolor, 256, or cp437 (a board's terminal: code page 437 bytes, 16 "
              "colours, 80x25); --key-at ends it",
      .man = "MODE is given only as --terminal=MODE, since the option alone is usual.",
      .complete = Complete::words,
      .words = "auto truecolor 256 cp437"},
     [](Options& o, std::string_view v) {
       o.terminal = true;
       // The value is empty when the option stands alone. The mode is set even though automatic is
       // the field's default, so that this use replaces a mode chosen by an earlier one.
       if (v.empty() || v == "auto") {
         o.terminal_mode = TerminalMode::automatic;
       } else if (v == "truecolor") {
         o.terminal_mode = TerminalMode::truecolor;
       } else if (v == "256") {
         o.terminal_mode = TerminalMode::xterm256;
       } else if (v == "cp437") {
         o.terminal_mode = TerminalMode::cp437;
       } else {
         return "takes auto, truecolor, 256 or cp437, not " + quote(v);
       }
       return std::string();
     }},
    {{.name = "terminal-size",
      .takes = Takes::value,
      .value_name = "CxR",
      .help = "the terminal's columns and rows (default: as the terminal says, else 80x25; 80x25 "
              "for cp437)"},
     [](Options& o, std::string_view v) {
       if (!parse_terminal_size(v, o.terminal_columns, o.terminal_rows))
         return "needs COLUMNSxROWS, from 2x2 to 1000x1000, not " + quote(v);
       return std::string();
     }},
    {{.name = "terminal-rate",
      .takes = Takes::value,
      .value_name = "B",
      .help = "at most B bytes a second to the terminal (default 131072), 0 for no limit: a "
              "slower link shows fewer pictures, never a slower program"},
     [](Options& o, std::string_view v) {
       long n = 0;
       // 0 is a valid value here, meaning no limit, so it cannot also mean "not given".
       if (!parse_int(v, 0, 1'000'000'000, n))
         return "needs bytes a second, 0 for no limit, not " + quote(v);
       o.terminal_rate = n;
       // Notes that the option was used, whatever its value: both 0 and the default 131072 can be
       // typed, and parse_options refuses the option without --terminal in either case.
       o.terminal_rate_given = true;
       return std::string();
     }},
};

// Shared by both programs, so the wording has to hold for each. Adjacent literals are joined with
// nothing between them, hence the space at the end of each continued line. The exit codes and the
// list of options that take - are written out by hand and have to follow the code.
const cli::Section kSections[] = {
    {"FILES",
     "Each file is written under a temporary name beside it and takes its name when the run has "
     "ended well; a run that fails (the closing text on standard output too) or is stopped by a "
     "signal leaves the files that were there. No output may name a file the run reads (the "
     "advert file, its tune). A FIFO or a pipe is waited for until it is written or read, or "
     "until a signal comes. The WAV, VGM and video files are finished by filling in their "
     "headers, so they need a file, not a pipe or a terminal (the register and bus logs and "
     "the text screens may go to standard output). - names standard output for --png, --wav, "
     "--opl-log, --opl-bus-log, --vgm, --text and --text-raw, and standard input for --advert."},
    {"EXIT STATUS",
     "Exit codes: the program's own (0 when it ends as it should); 1 when a file cannot be read "
     "or written or a --png-at time gives no frame; 2 for a bad command line, two outputs of "
     "one file or an output of an input; 3 when the video cannot be made; 128 + the signal's "
     "number when a signal ends the "
     "run (130 for Ctrl-C: in a window the first Ctrl-C is a key press, a second one ends the "
     "program at once). In a terminal every key ends the program, Ctrl-C too; the end of "
     "standard input (a dropped connection) ends the run with 0, the terminal's hang-up with "
     "129, as SIGHUP does."},
};

// Stands in both program descriptions below, which is why it speaks of "the program" and names
// neither.
constexpr const char* kAbout =
    "With no options the program runs in a window with sound, as it always has: it ends when a "
    "key is pressed, and its closing text is printed in the terminal. The options belong to the "
    "host that runs it: another host (--headless), captures of the run, the content it shows "
    "and the emulated PC.";

// Also the description that program_command falls back on for a name it does not know.
const cli::Program kLoader{
    .name = "loader",
    .summary =
        "a bulletin board's advertisement: shaded balls turning over noise, a text strip "
        "and FM music",
    .usage = "[options]",
    .about = kAbout,
    .sections = kSections,
};

// Differs from kLoader only in its name and summary; the options are common to both and are joined
// to the description in program_command.
const cli::Program kScroller{
    .name = "scroller",
    .summary =
        "a bulletin board's advertisement: a message in a big shaded font scrolling "
        "through a band of coloured lines",
    .usage = "[options]",
    .about = kAbout,
    .sections = kSections,
};

}  // namespace

// Pairs a program's description with the common option table. The name has to be exactly
// "scroller" to select that program; anything else, a path such as "./scroller" included, gives
// the loader's description.
cli::Command program_command(const char* program_name) {
  // The string_view makes the comparison below one of characters rather than of pointers. It reads
  // up to the terminating zero, so program_name must not be null.
  const std::string_view name = program_name;
  return cli::command(name == "scroller" ? kScroller : kLoader, kOptions);
}

// Works in two stages: the table's handlers check each value by itself, then the rules between
// options are checked here. Those rules wait until the whole line has been read, so the order of
// the options does not matter: --png-at may come before --png. The first fault found is the one
// reported.
ParseResult parse_options(int argc, const char* const* argv) {
  ParseResult r;
  // A reference into the result, so what the handlers store is already in what is returned.
  Options& o = r.options;
  const cli::Parsed parsed = cli::parse(kOptions, argc, argv, o);
  // Returns a copy of the result with the message set, so each check below can refuse the command
  // line in one return statement. The options read so far go along with it.
  auto fail = [&](std::string message) {
    r.error = std::move(message);
    return r;
  };
  // Comes before the other checks, because options that were only partly read could break a rule
  // between them and hide the real fault.
  if (!parsed.error.empty()) return fail(parsed.error);
  // Help and version are only noted here for the caller to act on; they do not skip the checks
  // that follow.
  o.help = parsed.help;
  o.version = parsed.version;
  // Neither program takes operands. Only the first one is named in the message.
  if (!parsed.operands.empty())
    return fail("unexpected argument " + quote(parsed.operands[0]) + " (try --help)");
  if (o.terminal && o.headless)
    return fail("--terminal: cannot run with --headless: they are two hosts");
  // The terminal host reads its keys from standard input, which an advert read there would end.
  if (o.terminal && o.advert_path == "-")
    return fail("--advert: - is standard input, where --terminal reads the keys");
  // 0 columns means the option was not given, as parse_terminal_size accepts nothing below 2.
  if (o.terminal_columns > 0 && !o.terminal) return fail("--terminal-size: needs --terminal");
  if (o.terminal_rate_given && !o.terminal) return fail("--terminal-rate: needs --terminal");
  // Either form of --png-at, times or "all", needs a pattern to name the files. An empty pattern
  // can only mean that --png is absent, since its handler refuses an empty value.
  if ((!o.png_at_seconds.empty() || o.png_all) && o.png_pattern.empty())
    return fail("--png-at: needs --png");
  if (o.video_size_given && o.video_path.empty()) return fail("--video-size: needs --video");
  return r;
}

}  // namespace host
