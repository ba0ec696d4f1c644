// One command line for every program. A program declares its options once, in a table of
// Option: the name, what value it takes, its help line, its man page text, what completes its
// value, and the function that takes the value into the program's options. That table drives
// the parsing, --help, the man page and the bash completion.
//
// The syntax is the GNU one, parsed by getopt_long: --name VALUE and --name=VALUE, short
// letters (-o OUT, -oOUT), options and operands in any order, "--" ends the options, and "-" is
// an operand. An optional value is given only as --name=VALUE. Long names are matched exactly,
// never by abbreviation, so that a command line keeps its meaning when options are added. -h,
// --help and --version are every program's. Every fault is one line, "--name: reason", which
// the program prints after its name and ends with exit code 2.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace host::cli {

enum class Takes { nothing, value, optional_value };

// What the shell's completion offers for a value or an operand.
enum class Complete { nothing, file, folder, words };

// "-" for a file named as a value: the standard stream it stands for. The option's function is
// given /dev/stdout in its place, which every file's writer takes.
enum class Stream { none, output };

// An option as the parser, the help, the man page and the completion see it.
struct Doc {
  const char* name = nullptr;  // the long name without its dashes, or nullptr for a letter alone
  char letter = 0;             // the short form, or 0
  Takes takes = Takes::nothing;
  const char* value_name = nullptr;  // FILE, SECONDS, ...
  const char* help = "";             // one paragraph, wrapped to the help's column
  const char* man = nullptr;         // more for the man page, after the help; paragraphs
  Complete complete = Complete::nothing;
  const char* words = nullptr;  // Complete::words: the values, separated by blanks
  Stream stream = Stream::none;
};

// An option of a program whose options are a T: `take` puts the value (empty for a flag) into
// them and returns "" or the reason the value is refused.
template <class T>
struct Option {
  Doc doc;
  std::string (*take)(T& options, std::string_view value) = nullptr;
};

// The take of an option that sets a flag of the options, and of one that names a file (never
// an empty name): host::cli::flag<Options, &Options::quiet>.
template <class T, bool T::*field>
std::string flag(T& options, std::string_view) {
  options.*field = true;
  return "";
}
template <class T, std::string T::*field>
std::string file_name(T& options, std::string_view value) {
  if (value.empty()) return "needs a file name";
  options.*field = std::string(value);
  return "";
}

// A part of the man page after the options (and of the help, without its title).
struct Section {
  const char* title;  // "EXIT STATUS", ...
  const char* text;   // paragraphs
};

// The text around a program's options.
struct Program {
  const char* name;
  const char* summary;  // the man page's one line: what the program is
  const char* usage;    // what follows the name in each usage line: "FILE [options]\n..."
  const char* about;    // the help's and the man page's description: paragraphs
  Complete operands = Complete::nothing;
  std::span<const Section> sections = {};
};

// A program's whole command line, for the help, the man page and the completion.
struct Command {
  const Program* program;
  std::vector<const Doc*> options;  // the program's own; -h, --help and --version are added
};

template <class T, std::size_t N>
Command command(const Program& program, const Option<T> (&options)[N]) {
  Command c{&program, {}};
  for (const Option<T>& o : options) c.options.push_back(&o.doc);
  return c;
}

struct Parsed {
  std::vector<std::string> operands;
  bool help = false;
  bool version = false;
  std::string error;  // "--name: reason" for the first fault; empty when the line is good
};

// The core of parse(): `take(i, value)` for each option in the order given.
Parsed parse_with(std::span<const Doc* const> options, int argc, const char* const* argv,
                  const std::function<std::string(std::size_t, std::string_view)>& take);

template <class T, std::size_t N>
Parsed parse(const Option<T> (&options)[N], int argc, const char* const* argv, T& target) {
  std::vector<const Doc*> docs;
  for (const Option<T>& o : options) docs.push_back(&o.doc);
  return parse_with(docs, argc, argv, [&](std::size_t i, std::string_view value) {
    return options[i].take(target, value);
  });
}

// "usage: NAME ...", the description, the options and the sections, in 79 columns.
std::string help(const Command& command);
// "NAME VERSION".
std::string version(const Command& command);
// After a good parse that asked for --help (or else --version): prints it on standard output and
// gives the exit code (0, or 1 with a line on standard error when it cannot be written).
int answer(const Command& command, bool help);

// The man page (roff, man macros), and the bash completion script.
std::string man_page(const Command& command, std::span<const Command> see_also);
std::string bash_completion(const Command& command);

// Numbers as the help states them: digits, with a fraction and an exponent for a decimal; no
// sign but a leading minus, no blanks, no hexadecimal, no infinity.
bool parse_decimal(std::string_view text, double& out);
bool parse_whole(std::string_view text, long& out);

// A value as a fault names it: 'VALUE'.
inline std::string quote(std::string_view value) { return "'" + std::string(value) + "'"; }

// The longest run any program makes, by a time or a count, with the one line that says so.
inline constexpr double kLongestRunSeconds = 86400;
inline constexpr const char* kLongestRunLine = "a render or play lasts at most 24 hours (86400 s)";

}  // namespace host::cli

namespace host {

// Writes text to a stream (standard output) and flushes it: "cannot write standard output:
// reason" when that fails (a full disk, a closed pipe, a closed descriptor), else empty.
std::string write_standard_output(std::FILE* out, std::string_view text);

}  // namespace host
