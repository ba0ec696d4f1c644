// The command line's parser over getopt_long, and the help, the man page and the completion
// made from the same table.
#include "host/command_line.h"

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace host::cli {
namespace {

constexpr std::size_t kWidth = 79;   // the help's lines at most
constexpr std::size_t kColumn = 24;  // where an option's help begins
// Each option's code is this plus its index in the table: option 3 is 0x103. Starting above every
// char value keeps the codes apart from the letters and from getopt_long's own results 1, '?' and
// ':'.
constexpr int kFirstOption = 0x100;  // getopt_long's code of the program's first long option
constexpr int kVersion = 0x0FF;      // and of --version

// The syntax every program takes, as its man page states it.
constexpr const char* kSyntax =
    "An option's value is the next argument (--name VALUE, -x VALUE) or follows an '=' "
    "(--name=VALUE); an optional value only follows an '='. Options and operands come in any "
    "order, and -- ends the options. A long name is matched whole, never by its start. A fault "
    "in the command line is one line naming the option, and the exit code 2.";

// all_options hands out the addresses of these two, so they must have static storage.
const Doc kHelp{.name = "help", .letter = 'h', .help = "show this help and exit"};
const Doc kVersionDoc{.name = "version", .help = "show the program's name and version and exit"};

// The program's options with the two that every program has.
std::vector<const Doc*> all_options(const Command& command) {
  std::vector<const Doc*> all = command.options;
  all.push_back(&kHelp);
  all.push_back(&kVersionDoc);
  return all;
}

std::string dashed(const Doc& d) {
  // Faults name an option by its long name and fall back to the letter, so a Doc needs at least
  // one of the two.
  return d.name != nullptr ? std::string("--") + d.name : std::string("-") + d.letter;
}

// "-o, --out FILE", "--terminal[=MODE]": the option as the help and the man page show it.
std::string label(const Doc& d) {
  std::string s;
  if (d.letter != 0) s = std::string("-") + d.letter;
  if (d.name != nullptr) s += (s.empty() ? "--" : ", --") + std::string(d.name);
  // value_name must be set for every option that takes a value: appending a null pointer to a
  // std::string is undefined.
  if (d.takes == Takes::value) s += std::string(" ") + d.value_name;
  if (d.takes == Takes::optional_value) s += std::string("[=") + d.value_name + "]";
  return s;
}

// The lines of a text that are not empty.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    // The last line may have no '\n'; find then gives npos, which min turns into the end of the
    // text.
    const std::size_t end = std::min(text.find('\n'), text.size());
    if (end > 0) out.push_back(text.substr(0, end));
    // Clamped because remove_prefix past the end is undefined: without a final '\n', end + 1 is
    // one more than the size.
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return out;
}

// The paragraphs of a text: separated by blank lines, each line's break a blank.
std::vector<std::string> paragraphs(std::string_view text) {
  std::vector<std::string> out;
  std::string current;
  std::size_t at = 0;
  // Equality is let in on purpose: after a final '\n' one more, empty line is read, which closes
  // the paragraph. The next step puts at beyond the size and ends the loop.
  while (at <= text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    if (line.empty()) {
      if (!current.empty()) out.push_back(std::move(current));
      // A moved-from string has an unspecified content, so it is cleared before the next paragraph
      // gathers in it.
      current.clear();
    } else {
      current += (current.empty() ? "" : " ") + std::string(line);
    }
    at = end + 1;
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

// A paragraph in lines of at most kWidth, the first after `first` (already `first_used` wide),
// the others after `indent` blanks.
std::string wrap(const std::string& text, std::size_t first_used, std::size_t indent) {
  std::string out;
  std::size_t used = first_used;
  bool line_empty = true;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string_view word(text.data() + at, end - at);
    at = end + 1;
    // Runs of blanks give empty words; skipping them leaves one blank between words.
    if (word.empty()) continue;
    // The 1 is the blank before the word. With 70 columns used, a word of 8 just fits in 79 and
    // one of 9 goes to the next line. A word too long for any line stands alone and sticks out,
    // since an empty line is never broken.
    if (!line_empty && used + 1 + word.size() > kWidth) {
      out += "\n" + std::string(indent, ' ');
      used = indent;
      line_empty = true;
    }
    if (!line_empty) {
      out += ' ';
      ++used;
    }
    out += word;
    used += word.size();
    line_empty = false;
  }
  // Even an empty text gives its line break, so an option without help still ends its line.
  return out + "\n";
}

// Text for roff: backslashes and dashes escaped, and no line taken for a request.
std::string roff(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  // roff reads a line that starts with a dot or a quote as a request; \& has no width and hides
  // it. Looking at the start alone is enough for text from lines() and paragraphs(), which holds
  // no line breaks.
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

std::string roff_paragraphs(std::string_view text) {
  std::string out;
  bool first = true;
  for (const std::string& p : paragraphs(text)) {
    // The macro goes only between paragraphs, so the first one follows its heading or its option's
    // tag directly.
    if (!first) out += ".PP\n";
    out += roff(p) + "\n";
    first = false;
  }
  return out;
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// A word of a shell script in single quotes.
std::string quoted(std::string_view text) {
  std::string out = "'";
  // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'.
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The shell's completion of a value or an operand of this kind.
std::string completion_of(Complete kind, const char* words) {
  // The result is a piece of shell that relies on the calling function's cur and leaves its answer
  // in COMPREPLY. _bbsads_files takes no cur argument: it sees the caller's local through bash's
  // dynamic scope.
  switch (kind) {
    case Complete::file:
      return "_bbsads_files -f";
    case Complete::folder:
      return "_bbsads_files -d";
    case Complete::words:
      return "COMPREPLY=($(compgen -W " + quoted(words ? words : "") + " -- \"$cur\"))";
    case Complete::nothing:
      break;
  }
  return "COMPREPLY=()";
}

}  // namespace

// The form is checked by hand before strtod, which by itself would also take leading blanks, a
// plus, hexadecimal, inf and nan. On failure out keeps its value.
bool parse_decimal(std::string_view text, double& out) {
  std::size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  std::size_t digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  }
  // Digits are counted on both sides of the point together: "5." and ".5" pass, "." and "-" do
  // not.
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++exponent_digits;
    // "1e" and "1e+" are refused; strtod would read just the 1 and stop.
    if (exponent_digits == 0) return false;
  }
  if (i != text.size()) return false;
  // A string_view need not end in a null byte, which strtod needs.
  const std::string s(text);
  // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
  // refuse a good number.
  errno = 0;
  const double v = std::strtod(s.c_str(), nullptr);
  if (errno == ERANGE || !std::isfinite(v)) return false;
  out = v;
  return true;
}

bool parse_whole(std::string_view text, long& out) {
  std::size_t i = text.size() > 0 && text[0] == '-' ? 1 : 0;
  // Refuses both "" (0 == 0) and "-" (1 == 1), for which the digit loop below would find nothing
  // wrong.
  if (i == text.size()) return false;
  for (std::size_t k = i; k < text.size(); ++k)
    if (text[k] < '0' || text[k] > '9') return false;
  const std::string s(text);
  errno = 0;
  // Base 10 is fixed, so "010" is ten and not an octal eight.
  const long v = std::strtol(s.c_str(), nullptr, 10);
  if (errno == ERANGE) return false;
  out = v;
  return true;
}

// Options reach take while the line is still being read, so those before a fault have already
// changed the target when the error comes back. --help and --version only set their flags; a later
// fault is still found.
Parsed parse_with(std::span<const Doc* const> options, int argc, const char* const* argv,
                  const std::function<std::string(std::size_t, std::string_view)>& take) {
  Parsed p;
  // getopt_long's tables: '-' first returns the operands in their places (argv is never
  // reordered, whatever POSIXLY_CORRECT says), ':' tells a missing value from an unknown option.
  std::vector<option> longs;
  // h is always among the letters and is answered before the table is looked at, so a program's
  // own option with the letter h would never reach take.
  std::string letters = "-:h";
  for (std::size_t i = 0; i < options.size(); ++i) {
    const Doc& d = *options[i];
    const int has_arg = d.takes == Takes::value            ? required_argument
                        : d.takes == Takes::optional_value ? optional_argument
                                                           : no_argument;
    const int code = kFirstOption + static_cast<int>(i);
    if (d.name != nullptr) longs.push_back({d.name, has_arg, nullptr, code});
    if (d.letter != 0) {
      letters += d.letter;
      // A letter whose value is optional gets no colon: it stands alone, and characters right
      // after it are read as further letters.
      if (d.takes == Takes::value) letters += ':';
    }
  }
  // The same code as the letter, so -h and --help end in one branch.
  longs.push_back({"help", no_argument, nullptr, 'h'});
  longs.push_back({"version", no_argument, nullptr, kVersion});
  // getopt_long finds the end of the table by this entry of zeros; is_long_name has to step over
  // its null name.
  longs.push_back({nullptr, 0, nullptr, 0});
  auto is_long_name = [&](std::string_view dashed_name) {
    for (const option& o : longs)
      if (o.name != nullptr && dashed_name.substr(2) == o.name) return true;
    return false;
  };
  auto index_of_letter = [&](int c) -> std::ptrdiff_t {
    for (std::size_t i = 0; i < options.size(); ++i)
      if (options[i]->letter == c) return static_cast<std::ptrdiff_t>(i);
    return -1;
  };

  // getopt_long's arguments are not const, though with '-' first it neither reorders nor writes
  // them.
  std::vector<char*> args;
  // The pointers are argv's own, which lets optarg be compared with argv's elements by address
  // further down.
  for (int i = 0; i < argc; ++i) args.push_back(const_cast<char*>(argv[i]));
  args.push_back(nullptr);
  // Keeps getopt_long from printing its own messages; the fault goes into p.error. These are
  // global variables, so two parses must not run at the same time.
  opterr = 0;
  optind = 0;  // a parse of its own: getopt_long starts afresh
  auto fail = [&](std::string message) {
    p.error = std::move(message);
    return p;
  };
  while (true) {
    // The index of the argument about to be read. optind can be 0 only before the first call, when
    // reading starts at argument 1.
    const int before = optind > 0 ? optind : 1;
    // Set afresh each round, because getopt_long leaves it alone for a letter; below, -1 means
    // that no long option was matched.
    int long_index = -1;
    const int c = getopt_long(argc, args.data(), letters.c_str(), longs.data(), &long_index);
    if (c == -1) {
      // A lone "-" is an operand (standard input or output), where a getopt stops at it.
      if (optind < argc && std::strcmp(argv[optind], "-") == 0 &&
          std::strcmp(argv[optind - 1], "--") != 0) {
        // After "--" this branch must not run: going on with the loop would read the -x of "-- -
        // -x" as an option. There the last loop gathers everything, the "-" included.
        p.operands.emplace_back("-");
        ++optind;
        continue;
      }
      break;
    }
    // The '-' at the start of the letters makes getopt_long return each operand as code 1, with
    // its text in optarg.
    if (c == 1) {
      p.operands.emplace_back(optarg);
      continue;
    }
    // The argument getopt_long read, for the names of faults and the check of abbreviations.
    const char* element = argv[optind > before && optind - 1 < argc ? optind - 1 : before];
    if (c == '?' || c == ':') {
      const bool is_long = std::strncmp(element, "--", 2) == 0;
      // A fault in a cluster names the one letter and not the whole argument: an unknown z in -qz
      // gives "-z".
      std::string name = is_long ? std::string(element) : std::string("-") + char(optopt);
      if (const std::size_t eq = name.find('='); is_long && eq != std::string::npos)
        name.resize(eq);
      // getopt_long takes the start of a name for the name: only a whole one is an option.
      if (is_long && !is_long_name(name)) return fail(name + ": unknown option (try --help)");
      if (c == ':') {
        // optopt holds the code of the option whose value is missing: 0x102 gives index 2, while a
        // letter is looked up in the table.
        const std::size_t at = optopt >= kFirstOption
                                   ? static_cast<std::size_t>(optopt - kFirstOption)
                                   : static_cast<std::size_t>(index_of_letter(optopt));
        return fail(name + ": needs " + options[at]->value_name);
      }
      // A long option that takes no value, given one, or one not known.
      if (optopt != 0 && is_long) return fail(name + ": takes no value");
      return fail(name + ": unknown option (try --help)");
    }
    // A long option given as a separate value's option is the one before it.
    if (long_index >= 0) {
      const option& o = longs[static_cast<std::size_t>(long_index)];
      // With --out at 3 and its value at 4, optind is 5 and optarg is argv[4] itself, so the name
      // is at 5 - 2 = 3. With --out=FILE optarg points into the middle of the argument, the
      // addresses differ and the name is at optind - 1.
      const char* typed = o.has_arg == required_argument && optarg != nullptr &&
                                  optarg == argv[optind - 1] && optind - 2 >= before
                              ? argv[optind - 2]
                              : argv[optind - 1];
      std::string_view name(typed);
      if (const std::size_t eq = name.find('='); eq != std::string_view::npos)
        name = name.substr(0, eq);
      // Turns an abbreviation away: getopt_long matches --vers to version, but the typed name is
      // not a whole one.
      if (!is_long_name(name) || name.substr(2) != o.name)
        return fail(std::string(name) + ": unknown option (try --help)");
    }
    if (c == 'h') {
      p.help = true;
      continue;
    }
    if (c == kVersion) {
      p.version = true;
      continue;
    }
    // The lookup cannot give -1 here: getopt_long returns only letters it was given, and h has
    // been dealt with.
    const std::size_t i = c >= kFirstOption ? static_cast<std::size_t>(c - kFirstOption)
                                            : static_cast<std::size_t>(index_of_letter(c));
    const Doc& d = *options[i];
    // An optional value is named after '=': "--name=" alone names none.
    if (d.takes == Takes::optional_value && optarg != nullptr && *optarg == 0)
      return fail(dashed(d) + ": needs " + d.value_name + " after '='");
    // A flag and an optional value left out both reach take as an empty value. A required value
    // can be empty too, as in --out=, so its take has to refuse that if it matters.
    std::string_view value = optarg != nullptr ? std::string_view(optarg) : std::string_view();
    if (d.stream == Stream::output && value == "-") value = "/dev/stdout";
    if (std::string reason = take(i, value); !reason.empty())
      return fail(dashed(d) + ": " + reason);
  }
  for (int i = optind; i < argc; ++i) p.operands.emplace_back(argv[i]);
  return p;
}

std::string help(const Command& command) {
  const Program& p = *command.program;
  std::string out;
  for (const std::string_view usage : lines(p.usage)) {
    // The blanks are as wide as "usage: ", so every form lines up; wrap gets the head's width
    // twice, which puts continued lines under the first word after the name.
    const std::string head = std::string(out.empty() ? "usage: " : "       ") + p.name + " ";
    out += head + wrap(std::string(usage), head.size(), head.size());
  }
  bool first = true;
  for (const std::string& para : paragraphs(p.about)) {
    out += (first ? "" : "\n") + wrap(para, 0, 0);
    first = false;
  }
  out += "\n";
  for (const Doc* d : all_options(command)) {
    std::string line = "  " + label(*d);
    // At least two blanks must separate label and help: a label of 20 characters gives 2 + 20 + 2
    // = 24 and stays on the line, one of 21 gets a line of its own.
    if (line.size() + 2 > kColumn) {
      out += line + "\n";
      line.clear();
    }
    // Pads the label to the help's column, or makes a full blank indent when the label was printed
    // above and line is empty.
    line.resize(kColumn, ' ');
    out += line;
    out += wrap(d->help, kColumn, kColumn);
  }
  for (const Section& s : p.sections)
    for (const std::string& para : paragraphs(s.text)) out += "\n" + wrap(para, 0, 0);
  return out;
}

std::string version(const Command& command) {
  return std::string(command.program->name) + " " + BBSADS_VERSION + "\n";
}

int answer(const Command& command, bool asked_help) {
  // When both were asked for, only the help is printed.
  const std::string text = asked_help ? help(command) : version(command);
  if (const std::string error = write_standard_output(stdout, text); !error.empty()) {
    std::fprintf(stderr, "%s: %s\n", command.program->name, error.c_str());
    return 1;
  }
  return 0;
}

std::string man_page(const Command& command, std::span<const Command> see_also) {
  const Program& p = *command.program;
  std::string out =
      ".TH " + upper(p.name) + " 1 \"\" \"bbsads " + BBSADS_VERSION + "\" \"User Commands\"\n";
  // The \- between name and summary is the form that whatis and apropos look for in a NAME
  // section.
  out += ".SH NAME\n" + roff(p.name) + " \\- " + roff(p.summary) + "\n";
  out += ".SH SYNOPSIS\n";
  bool first = true;
  for (const std::string_view usage : lines(p.usage)) {
    // Without a break roff would fill the usage lines into one paragraph.
    if (!first) out += ".br\n";
    out += "\\fB" + roff(p.name) + "\\fR " + roff(usage) + "\n";
    first = false;
  }
  out += ".SH DESCRIPTION\n" + roff_paragraphs(p.about);
  out += ".SH OPTIONS\n" + roff_paragraphs(kSyntax);
  for (const Doc* d : all_options(command)) {
    std::string name;
    if (d->letter != 0) name = std::string("\\fB\\-") + d->letter + "\\fR";
    if (d->name != nullptr)
      name += (name.empty() ? "" : ", ") + std::string("\\fB\\-\\-") + roff(d->name) + "\\fR";
    if (d->takes == Takes::value) name += std::string(" \\fI") + d->value_name + "\\fR";
    if (d->takes == Takes::optional_value) name += std::string("[=\\fI") + d->value_name + "\\fR]";
    // .TP takes the one line after it as the tag and indents what follows, so the name must not
    // contain a line break.
    out += ".TP\n" + name + "\n" + roff_paragraphs(d->help);
    // .IP without a tag starts a new paragraph at the indent of the help above it.
    if (d->man != nullptr) out += ".IP\n" + roff_paragraphs(d->man);
  }
  for (const Section& s : p.sections)
    out += ".SH " + roff(s.title) + "\n" + roff_paragraphs(s.text);
  std::string others;
  for (const Command& c : see_also) {
    // Programs are told apart by address, so see_also may hold this command as long as it points
    // to the same Program.
    if (c.program == command.program) continue;
    others +=
        (others.empty() ? "" : ",\n") + std::string("\\fB") + roff(c.program->name) + "\\fR(1)";
  }
  if (!others.empty()) out += ".SH SEE ALSO\n" + others + "\n";
  return out;
}

std::string bash_completion(const Command& command) {
  const Program& p = *command.program;
  const std::string function = "_bbsads_" + std::string(p.name);
  // words lists what can be typed as an option, values the case branches for a value in the next
  // word, attached those for a value after '='.
  std::string words, values, attached;
  for (const Doc* d : all_options(command)) {
    if (d->letter != 0) words += std::string(words.empty() ? "" : " ") + "-" + d->letter;
    if (d->name != nullptr) {
      words += std::string(words.empty() ? "" : " ") + "--" + d->name;
      if (d->takes != Takes::nothing) words += std::string(" --") + d->name + "=";
    }
    if (d->takes == Takes::nothing) continue;
    std::string names;
    if (d->name != nullptr) names = std::string("--") + d->name;
    if (d->letter != 0) names += (names.empty() ? "-" : "|-") + std::string(1, d->letter);
    const std::string complete = completion_of(d->complete, d->words);
    if (d->name != nullptr)
      attached += "      --" + std::string(d->name) + ") " + complete + " ;;\n";
    // Only a required value can be the next word. After an option with an optional value the next
    // word is completed as an operand or another option.
    if (d->takes == Takes::value) values += "    " + names + ") " + complete + "; return ;;\n";
  }
  // The helper is defined only if the shell does not have it yet, so the scripts of several
  // programs share one. Its IFS of a line break keeps file names with blanks whole.
  std::string out = "# bash completion for " + std::string(p.name) +
                    ", made from its table of options\n"
                    "type _bbsads_files &>/dev/null ||\n"
                    "_bbsads_files() {\n"
                    "  local IFS=$'\\n'\n"
                    "  COMPREPLY=($(compgen \"$1\" -- \"$cur\"))\n"
                    "  compopt -o filenames 2>/dev/null\n"
                    "  return 0\n"
                    "}\n";
  out += function + "() {\n";
  out += "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]:-} i\n";
  // A "--" before the current word ends the options, so from there on only operands are offered.
  out += "  for ((i = 1; i < COMP_CWORD; i++)); do\n";
  out += "    if [[ ${COMP_WORDS[i]} == -- ]]; then\n";
  out += "      " + completion_of(p.operands, nullptr) + "\n";
  out += "      return\n";
  out += "    fi\n";
  out += "  done\n";
  out += "  # A value after '=', which the shell splits off or keeps in the word.\n";
  out += "  local option= prefix=\n";
  // Where bash splits words at '=', --out= arrives as --out and =, and with the cursor behind it
  // cur is the '=' itself. It is emptied so that every value matches.
  out += "  if [[ $cur == = && $prev == --* ]]; then\n";
  out += "    option=$prev cur=\n";
  // With part of a value typed the words are --out, = and fi, so the option is two back; the test
  // of COMP_CWORD keeps that index from going below zero.
  out += "  elif [[ $prev == = && $COMP_CWORD -ge 2 ]]; then\n";
  out += "    option=${COMP_WORDS[COMP_CWORD-2]}\n";
  out += "  elif [[ $cur == --*=* ]]; then\n";
  // The unsplit word --out=fi gives option --out, prefix --out= and cur fi. cur has to be assigned
  // last, because the other two are cut from it.
  out += "    option=${cur%%=*} prefix=${cur%%=*}= cur=${cur#*=}\n";
  out += "  fi\n";
  out += "  if [[ $option ]]; then\n";
  out += "    COMPREPLY=()\n";
  out += "    case $option in\n" + attached + "    esac\n";
  // The shell replaces the whole word here, so each match needs the --out= put back in front.
  out += "    if [[ $prefix ]]; then COMPREPLY=(\"${COMPREPLY[@]/#/$prefix}\"); fi\n";
  out += "    return\n";
  out += "  fi\n";
  // Each branch returns; when the word before is no option with a value, control goes on to option
  // names and operands.
  out += "  case $prev in\n" + values + "  esac\n";
  out += "  if [[ $cur == -* ]]; then\n";
  out += "    COMPREPLY=($(compgen -W " + quoted(words) + " -- \"$cur\"))\n";
  out += "    if [[ ${COMPREPLY[0]-} == *= ]]; then compopt -o nospace 2>/dev/null; fi\n";
  out += "    return\n";
  out += "  fi\n";
  out += "  " + completion_of(p.operands, nullptr) + "\n";
  out += "}\n";
  out += "complete -F " + function + " " + p.name + "\n";
  return out;
}

}  // namespace host::cli

namespace host {

std::string write_standard_output(std::FILE* out, std::string_view text) {
  // Cleared so that an errno left by an earlier call is not reported as the reason; if the failure
  // sets none, EIO stands in.
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  // fwrite may only fill the buffer, so a full disk or a closed pipe can first show at the flush.
  if (written && std::fflush(out) == 0 && !std::ferror(out)) return {};
  const int error_number = errno != 0 ? errno : EIO;
  // errno has been saved by now, so clearing the stream's error mark cannot lose the reason.
  std::clearerr(out);
  return std::string("cannot write standard output: ") + std::strerror(error_number);
}

}  // namespace host
