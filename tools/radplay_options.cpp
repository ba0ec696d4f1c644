/*
 * Turns radplay's command line into a RadplayOptions and supplies the description of the command.
 * One option table serves both entry points: parse_radplay hands it to the shared parser along
 * with the caller's struct, and radplay_command joins it with the program text. Rules about a
 * single value sit in that option's setter, while rules that span options or operands are checked
 * in parse_radplay after parsing. Faults travel back as text, and an empty string means success.
 */
#include "tools/radplay_options.h"

#include <string_view>

namespace {

using Option = host::cli::Option<RadplayOptions>;
using host::cli::Complete;
using host::cli::quote;
using host::cli::Stream;
using host::cli::Takes;

// Each row pairs an option's description with the setter that stores its value. The 12 hours
// quoted for --wav follow from the format: 49716 samples of 2 bytes are 99432 bytes a second, so 4
// GiB fills in about 43195 s.
const Option kOptions[] = {
    {{.name = "wav",
      .takes = Takes::value,
      .value_name = "OUT",
      .help = "render 16-bit mono PCM at 49716 Hz, as fast as the host can (RF64, the WAV for "
              "large files, past 4 GiB: about 12 hours)",
      .complete = Complete::file,
      .stream = Stream::output},
     host::cli::file_name<RadplayOptions, &RadplayOptions::wav_path>},
    {{.name = "opl-log",
      .takes = Takes::value,
      .value_name = "LOG",
      .help = "the chip's register writes, one \"SAMPLE REG VAL\" a line, then \"END SAMPLE\"",
      .man = "The form that loader --opl-log writes and opl2render reads.",
      .complete = Complete::file,
      .stream = Stream::output},
     host::cli::file_name<RadplayOptions, &RadplayOptions::opl_log_path>},
    {{.name = "opl-bus-log",
      .takes = Takes::value,
      .value_name = "LOG",
      .help = "every access to the chip's ports, one \"CLOCK a|d|r VAL\" a line, then \"END "
              "SAMPLE\"; opl2render makes the render's own sound of it",
      .man = "The form that loader --opl-bus-log writes and opl2render reads: CLOCK in cycles of "
             "the chip's 3.579545 MHz clock from power-on, a for the address port, d for the "
             "data port, r for a status read.",
      .complete = Complete::file,
      .stream = Stream::output},
     host::cli::file_name<RadplayOptions, &RadplayOptions::opl_bus_log_path>},
    {{.name = "vgm",
      .takes = Takes::value,
      .value_name = "OUT",
      .help = "the chip's register writes as a VGM file",
      .complete = Complete::file,
      .stream = Stream::output},
     host::cli::file_name<RadplayOptions, &RadplayOptions::vgm_path>},
    {{.name = "seconds",
      .takes = Takes::value,
      .value_name = "N",
      .help = "length of the render or the live play, in decimal seconds above 0"},
     [](RadplayOptions& o, std::string_view v) {
       double s = 0;
       // Zero must be refused, because a stored 0 means the option was not given.
       if (!host::cli::parse_decimal(v, s) || s <= 0)
         return "needs a number of seconds above 0, not " + quote(v);
       // The limit itself is accepted; only a longer time is refused. The field is written after
       // both tests, so a refused value leaves it as it was.
       if (s > host::cli::kLongestRunSeconds)
         return std::string(host::cli::kLongestRunLine) + ", not " + quote(v);
       o.seconds = s;
       // Spelled as a std::string because the lambda's return type is deduced, and every return
       // must agree on it.
       return std::string();
     }},
    {{.name = "loops",
      .takes = Takes::value,
      .value_name = "N",
      .help = "passes through the order list, a whole number from 1 to 10000 (default for a "
              "render: 1), however long they last (past 24 hours, refused at once)"},
     [](RadplayOptions& o, std::string_view v) {
       long n = 0;
       // The range check also makes the narrowing to int below lossless. It bounds only the count
       // of passes, not how long they last.
       if (!host::cli::parse_whole(v, n) || n < 1 || n > 10000)
         return "needs a whole number from 1 to 10000, not " + quote(v);
       o.loops = static_cast<int>(n);
       return std::string();
     }},
    {{.name = "info", .help = "print what the module holds and exit"},
     host::cli::flag<RadplayOptions, &RadplayOptions::info>},
};

// The 24 hours and 86400 s are literal text, so a change to kLongestRunSeconds has to be repeated
// here and in the --loops help.
const host::cli::Section kSections[] = {
    {"FILES",
     "A FILE of - is read from standard input. A render or play lasts at most 24 hours "
     "(86400 s), by --seconds or by --loops. Each output is written under a temporary name "
     "beside it and takes its name when the render has ended well; a render that fails or is "
     "stopped leaves the files that were there; none may name the module. A FIFO or a pipe is "
     "waited for until it is written or read, or until a signal comes. The WAV and VGM files "
     "are finished by filling in their headers, so they need a file, not a pipe (the register "
     "and bus logs may go to standard output: - names them)."},
    {"EXIT STATUS",
     "Exit code 0 on success (also when a key stops the live play), 1 when the file cannot be "
     "read or is not a valid module, 2 on a bad command line (also --loops that last longer "
     "than a render may, two outputs of one file, or an output of the module), 3 when the sound "
     "device or an output file "
     "fails, 128 + the signal's number when a signal stops it (130: Ctrl-C)."},
};

const host::cli::Program kProgram{
    .name = "radplay",
    .summary = "play a RAD version 1 module on an emulated OPL2, or render it to a file",
    .usage = "FILE [options]",
    .about =
        "Plays a RAD version 1 module on the emulated PC's OPL2, through the player of "
        "loader: live through the sound device until a key or Ctrl-C when no output is "
        "named, else rendered as fast as the host can. A module is checked before it "
        "plays; a fault is one line naming it and its offset.",
    .operands = Complete::file,
    .sections = kSections,
};

}  // namespace

host::cli::Command radplay_command() { return host::cli::command(kProgram, kOptions); }

// Expects a freshly constructed o: nothing here resets it, so a leftover seconds or loops value
// would count as given.
std::string parse_radplay(int argc, const char* const* argv, RadplayOptions& o) {
  const host::cli::Parsed p = host::cli::parse(kOptions, argc, argv, o);
  // Leaves before help and version are copied, so o is not to be relied on after a fault.
  if (!p.error.empty()) return p.error;
  o.help = p.help;
  o.version = p.version;
  // Comes before the operand checks so that --help works without a module. The file name is not
  // set on this path, so callers must look at help and version first.
  if (o.help || o.version) return "";
  if (p.operands.empty()) return "no module file given (try --help)";
  if (p.operands.size() > 1) return "more than one file: " + p.operands[1];
  o.file = p.operands[0];
  // Since the setters refuse 0, two positive values mean both options were given, in whichever
  // order: --seconds 30 --loops 2 is refused. Giving neither is accepted and leaves both at 0.
  if (o.seconds > 0 && o.loops > 0) return "--loops: excludes --seconds";
  return "";
}
