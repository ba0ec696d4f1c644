/*
 * Turns opl2render's argument list into an Opl2renderOptions and describes the program for its
 * help, man page and completion. One table serves both uses: each entry pairs the description of
 * an option with the function that stores its value, so an option added there is parsed and
 * documented together. Parsing fills the caller's struct and returns a fault as text, empty on
 * success; opening files and refusing clashing names is left to main.
 */
#include "tools/opl2render_options.h"

#include <string_view>

namespace {

using Option = host::cli::Option<Opl2renderOptions>;
using host::cli::Complete;
using host::cli::Stream;
using host::cli::Takes;

const Option kOptions[] = {
    {{.letter = 'o',
      .takes = Takes::value,
      .value_name = "OUT",
      .help = "write the sound to OUT; without it (or with -), to standard output unless that "
              "is a terminal",
      .complete = Complete::file},
     [](Opl2renderOptions& o, std::string_view v) {
       // Main takes an empty out_path as standard output, so "-" is stored as empty and not as a
       // file name. Clearing also drops a name already stored there.
       if (v == "-") {
         o.out_path.clear();
         return std::string();
       }
       return host::cli::file_name<Opl2renderOptions, &Opl2renderOptions::out_path>(o, v);
     }},
    {{.name = "raw", .help = "bare 16-bit little-endian samples instead of a WAV"},
     host::cli::flag<Opl2renderOptions, &Opl2renderOptions::raw>},
    {{.name = "opl-log",
      .takes = Takes::value,
      .value_name = "LOG",
      .help = "the writes as a register log, one \"SAMPLE REG VAL\" a line",
      .complete = Complete::file,
      .stream = Stream::output},
     host::cli::file_name<Opl2renderOptions, &Opl2renderOptions::log_path>},
    {{.name = "vgm",
      .takes = Takes::value,
      .value_name = "OUT",
      .help = "the writes as a VGM file",
      .complete = Complete::file,
      .stream = Stream::output},
     host::cli::file_name<Opl2renderOptions, &Opl2renderOptions::vgm_path>},
};

// These limits and codes are plain text, tied to no constant: read_input builds its own message
// from host::kMaxCaptureBytes, and main picks the exit codes. A change there has to be repeated
// here.
const host::cli::Section kSections[] = {
    {"LIMITS",
     "A capture that asks for more than 24 hours of sound is refused, as is one of more than "
     "1024 MiB (inflated). No output may name the capture, standard output included. A FIFO or "
     "a pipe is waited for until it is written or read, or until a signal comes."},
    {"EXIT STATUS",
     "Exit code 0 on success, 1 when the capture cannot be read, is damaged or too long, or an "
     "output cannot be written, 2 on a bad command line or an output that names the capture or "
     "another output, 128 + the signal's number when a signal stops it."},
};

// By the rule given below, a DRO write at 1 ms falls at 0.001 x 3579545 / 72 = 49.72 and so lands
// at chip sample 50.
const host::cli::Program kProgram{
    .name = "opl2render",
    .summary = "render a capture of OPL2 register writes through the emulated YM3812",
    .usage = "[FILE] [-o OUT | --raw] [--opl-log LOG] [--vgm OUT]",
    .about =
        "Renders a capture of OPL2 register writes through the emulated YM3812 into a WAV "
        "(16-bit mono PCM at 49716 Hz). FILE (standard input when it is absent or \"-\") may be "
        "a register log as --opl-log writes it (\"SAMPLE REG VAL\" lines, then \"END SAMPLE\"), "
        "a bus log as --opl-bus-log writes it (\"CLOCK a|d|r VAL\" lines, CLOCK in cycles of the "
        "chip's 3.579545 MHz clock, then \"END SAMPLE\"), DOSBox's raw OPL capture (.dro, versions "
        "0.1 and 2.0), or a VGM file of version 1.51 "
        "or later with YM3812 commands (.vgm, or gzip-compressed .vgz); which one is told by its "
        "first bytes (a bus log by its lines).\n"
        "\n"
        "A register log, DRO or VGM file means each write to be seen by the whole chip from its "
        "sample on. A bus log gives each access its clock cycle, and each write reaches the "
        "chip's slots where the chip itself takes it inside its sample, so that the bus log of "
        "a run renders to that run's own sound, byte for byte.\n"
        "\n"
        "Times in milliseconds (DRO) or in 44100 Hz samples (VGM) become chip samples exactly: "
        "a write at t seconds lands at chip sample ceil(t x 3579545 / 72), the first one at or "
        "after that moment. Writes to a second chip or register bank and other chips' commands "
        "are left out, with a line saying how many.",
    .operands = Complete::file,
    .sections = kSections,
};

}  // namespace

host::cli::Command opl2render_command() { return host::cli::command(kProgram, kOptions); }

std::string parse_opl2render(int argc, const char* const* argv, Opl2renderOptions& o) {
  const host::cli::Parsed p = host::cli::parse(kOptions, argc, argv, o);
  // Leaves before help and version are copied, so a faulty command line reports its fault even
  // when it also asks for help.
  if (!p.error.empty()) return p.error;
  o.help = p.help;
  o.version = p.version;
  // Names the first surplus operand: "a.dro b.dro" gives "more than one capture: b.dro (try
  // --help)", which main turns into exit code 2.
  if (p.operands.size() > 1) return "more than one capture: " + p.operands[1] + " (try --help)";
  // With no operand in_path keeps its empty default, which main reads as standard input, just like
  // "-".
  if (!p.operands.empty()) o.in_path = p.operands[0];
  return "";
}
