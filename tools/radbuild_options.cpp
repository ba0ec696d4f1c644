/*
 * Turns radbuild's arguments into a filled RadbuildOptions, or into one line that says why they
 * cannot be used. One constant table drives both the parse and the command description, so the two
 * share their option names. The parse stores option values through member pointers. The checks
 * that need more than one argument follow: a single score, and outputs that clash neither with it
 * nor with each other.
 */
#include "tools/radbuild_options.h"

#include <filesystem>

namespace {

using Option = host::cli::Option<RadbuildOptions>;
using host::cli::Complete;
using host::cli::Stream;
using host::cli::Takes;

// Each entry pairs what is shown of an option with the setter that stores it. --help and --version
// have no entry: they come back in the parse result.
const Option kOptions[] = {
    {{.name = "rad",
      .takes = Takes::value,
      .value_name = "FILE",
      .help = "write the module's bytes, a RAD 1.0 module for radplay, an advert's tune or any RAD "
              "player",
      .complete = Complete::file,
      .stream = Stream::output},
     host::cli::file_name<RadbuildOptions, &RadbuildOptions::rad_path>},
    {{.name = "cpp",
      .takes = Takes::value,
      .value_name = "FILE",
      .help = "write a C++ source that defines TuneModule and TuneModuleBytes (assets/tune.h), "
              "as the build does for the loader's own tune",
      .complete = Complete::file,
      .stream = Stream::output},
     host::cli::file_name<RadbuildOptions, &RadbuildOptions::cpp_path>},
    {{.name = "stats", .help = "print the size of every part of the module"},
     host::cli::flag<RadbuildOptions, &RadbuildOptions::print_stats>},
};

const host::cli::Section kSections[] = {
    {"FILES",
     "A SCORE of - is read from standard input. Each output is written under a temporary name "
     "beside it and takes its name only once it is whole; neither may name the score, nor both "
     "one file. docs/tune.md describes the score, with an example; advert --new FILE "
     "--with-score writes the loader's own beside a new advert file."},
    {"EXIT STATUS",
     "Exit code 0 when the module is made (and written), 1 for a fault in the score (every one "
     "found is a line) or a file that cannot be read or written, 2 on a bad command line."},
};

// The usage line is written by hand, so a new entry in kOptions must be added here too.
const host::cli::Program kProgram{
    .name = "radbuild",
    .summary = "turn a text score into a RAD version 1 module",
    .usage = "SCORE [--rad FILE] [--cpp FILE] [--stats]",
    .about =
        "Checks a score, a text of instruments, patterns of nine channels and their order, and "
        "assembles it into a RAD version 1 module, the form of the loader's tune. With no "
        "output it only checks. A fault is a line \"SCORE:LINE: message\", one for every fault "
        "found, and then nothing is written.",
    .operands = Complete::file,
    .sections = kSections,
};

// Whether two names lead to one file that is there.
bool same_file(const std::string& a, const std::string& b) {
  // The error_code overload reports a missing file through ec instead of throwing, so an output
  // that does not exist yet counts as different. Links and other spellings of an existing file
  // still match.
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec) && !ec;
}

}  // namespace

host::cli::Command radbuild_command() { return host::cli::command(kProgram, kOptions); }

// Help and version return before the operands are counted, so "--help" alone is not refused for
// want of a score; score_path is then left unset.
std::string parse_radbuild(int argc, const char* const* argv, RadbuildOptions& o) {
  const host::cli::Parsed p = host::cli::parse(kOptions, argc, argv, o);
  if (!p.error.empty()) return p.error;
  o.help = p.help;
  o.version = p.version;
  if (o.help || o.version) return "";
  if (p.operands.empty()) return "no score given (try --help)";
  if (p.operands.size() > 1) return "more than one score: " + p.operands[1] + " (try --help)";
  o.score_path = p.operands[0];
  // An output never replaces the score, nor the other output.
  for (const auto& [option, path] : {std::pair{"--rad", o.rad_path}, {"--cpp", o.cpp_path}})
    if (!path.empty() && o.score_path != "-" && same_file(path, o.score_path))
      return std::string(option) + ": names the score itself, " + path;
  // Both tests are needed: with "--rad out --cpp out" and no such file yet, same_file is false and
  // only the equal strings tell. The empty check comes first because two outputs left out would
  // also compare equal.
  if (!o.rad_path.empty() && (o.rad_path == o.cpp_path || same_file(o.rad_path, o.cpp_path)))
    return "--rad and --cpp name the same file: " + o.rad_path;
  // Empty means no fault, for help and version as well, so a caller looks at those flags before it
  // uses score_path.
  return "";
}
