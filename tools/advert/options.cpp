/*
 * Holds the tool's command line as a table, in which each row pairs an option's description with a
 * function that stores its value in AdvertOptions. parse_advert hands the table to the parser, and
 * advert_command joins it with the program's own texts, so what is accepted and what is described
 * come from the same rows. A storing function returns an empty string for success or the reason
 * for refusing. The values that rows take stay text here and are refused only when empty; their
 * meaning is left to the caller.
 */
#include "tools/advert/options.h"

#include <string_view>

namespace {

using Option = host::cli::Option<AdvertOptions>;
using host::cli::Complete;
using host::cli::Stream;
using host::cli::Takes;

// A folder's or a file's name.
template <std::string AdvertOptions::*field>
std::string name(AdvertOptions& o, std::string_view v) {
  // The fields start out empty, so a stored empty value, as from --dos "", would look the same as
  // an option that was not given.
  if (v.empty()) return "needs a name";
  // The assignment copies the characters, so the field does not depend on the view's storage. A
  // second call for the same field replaces the first value.
  o.*field = v;
  return "";
}

// A field's address is a template argument of name, so each such row gets its own plain function.
// A new option that takes a name needs a string in AdvertOptions and a row here. The designated
// initialisers must keep the order in which the option's members are declared.
const Option kOptions[] = {
    {{.name = "dos",
      .takes = Takes::value,
      .value_name = "DIR",
      .help = "write LOADER.COM and SCROLLER.COM with the advert's content",
      .man = "The tool carries the programs' code and writes each with the advert's content "
             "after it; no compiler is needed.",
      .complete = Complete::folder},
     name<&AdvertOptions::dos_dir>},
    {{.name = "web",
      .takes = Takes::value,
      .value_name = "DIR",
      .help = "write the web page with the advert's content (advert.dat), tune (tune.rad), "
              "preview picture and texts",
      .man = "The page is ready for any static web host: its title, description and heading "
             "name the advert's letters as the board, and its link preview is a frame of the "
             "advert's own loader.",
      .complete = Complete::folder},
     name<&AdvertOptions::web_dir>},
    {{.name = "ansi",
      .takes = Takes::value,
      .value_name = "DIR",
      .help = "write BANNER.ANS and CLOSING.ANS, the text screens the programs leave, for a "
              "board to show its callers",
      .man = "Each is the text screen's characters in code page 437 with ANSI colour sequences "
             "and a SAUCE record, whose title is the advert's name (or its letters and BBS) and "
             "whose date is today's, or that of SOURCE_DATE_EPOCH where it is set.",
      .complete = Complete::folder},
     name<&AdvertOptions::ansi_dir>},
    {{.name = "page",
      .takes = Takes::value,
      .value_name = "DIR",
      .help = "the built page to start from (default: the one installed with the programs, or "
              "in a build tree the one scripts/web builds)",
      .complete = Complete::folder},
     name<&AdvertOptions::page_dir>},
    {{.name = "site-url",
      .takes = Takes::value,
      .value_name = "URL",
      .help = "the address the page will be served at, for its link previews"},
     [](AdvertOptions& o, std::string_view v) {
       if (v.empty()) return std::string("needs an address");
       o.site_url = v;
       // Both returns spell out std::string, because a lambda's return type is deduced and must be
       // the same at each return; a bare "" here would not compile.
       return std::string();
     }},
    {{.name = "video",
      .takes = Takes::value,
      .value_name = "OUT",
      .help = "the whole advert as a video (.mp4, .mkv or .webm): the loader to a key, its "
              "banner, the scroller through its message, its closing lines",
      .complete = Complete::file},
     name<&AdvertOptions::video>},
    {{.name = "video-size",
      .takes = Takes::value,
      .value_name = "WxH",
      .help = "the video's picture size, even numbers, shown at 4:3 (default: 1280x960)"},
     [](AdvertOptions& o, std::string_view v) {
       // Only an empty value is refused: "1280x960" and "big" are both stored as typed, so the
       // reader of video_size has to check the form. The default that the help names is not filled
       // in here either; the field just stays empty.
       if (v.empty()) return std::string("needs a size, WIDTHxHEIGHT");
       o.video_size = v;
       return std::string();
     }},
    {{.name = "key-at",
      .takes = Takes::value,
      .value_name = "SECONDS",
      .help = "the time of the loader's key (default: 30)"},
     [](AdvertOptions& o, std::string_view v) {
       // The time is kept as text, so that "0" can be told from no time given, which is the empty
       // string.
       if (v.empty()) return std::string("needs a time in seconds");
       o.key_at = v;
       return std::string();
     }},
    {{.name = "new",
      .takes = Takes::value,
      .value_name = "FILE",
      .help = "write a starting advert file: the board's own, commented; - writes it to "
              "standard output",
      .complete = Complete::file,
      .stream = Stream::output},
     name<&AdvertOptions::new_file>},
    {{.name = "with-score",
      .help = "with --new: write tune.score beside the new file too, the loader's own tune as a "
              "score to change (radbuild makes a module of it; docs/tune.md)"},
     host::cli::flag<AdvertOptions, &AdvertOptions::with_score>},
};

// Stands before kProgram, which refers to it. The exit codes are promised to users here but not
// set here, so a change to them has to be made in both places.
const host::cli::Section kSections[] = {
    {"ENVIRONMENT",
     "SOURCE_DATE_EPOCH, a whole number of seconds since 1970, is the date of --ansi's SAUCE "
     "records where it is set (that day in UTC), so that a build makes the same files every "
     "day; without it they have today's. NO_COLOR, where set and not empty, keeps the check's "
     "banner plain on a terminal."},
    {"EXIT STATUS",
     "Exit code 0 when the file checks, or every file is written; 1 for a fault in the advert "
     "(in the check, also content that a DOS program has no room for) or a file that cannot be "
     "written (nothing is written then); 2 on a bad command line or a SOURCE_DATE_EPOCH that is "
     "no such number; 128 + the signal's number when a signal stops it."},
};

// The parser is given kOptions and not this, so the combinations in the usage lines, such as
// --page along with --web, are wording and add no check to parse_advert.
const host::cli::Program kProgram{
    .name = "advert",
    .summary =
        "make a board's own loader, scroller, web page, text for callers and video from an "
        "advert file",
    .usage =
        "FILE\n"
        "FILE [--dos DIR] [--web DIR [--page DIR] [--site-url URL]] [--ansi DIR] [--video "
        "OUT [--video-size WxH] [--key-at SECONDS]]\n"
        "--new FILE [--with-score]",
    .about =
        "Makes a board's own loader and scroller from an advert file: the board's name, the "
        "letters of the figure, the strip's lines, the banner, the scroller's message and "
        "closing lines and the tune, in TOML (docs/advert.md describes it). The advert is read "
        "and checked before anything is written: a fault is one line \"FILE:LINE:COL: what is "
        "wrong\". Each file appears under its name only once it is whole. With no output "
        "named, it checks the file and shows what the programs make of it: \"FILE: ok\", the "
        "room the content leaves in LOADER.COM and SCROLLER.COM, and the banner as the loader "
        "leaves it, in its colours on a terminal.",
    .operands = Complete::file,
    .sections = kSections,
};

}  // namespace

host::cli::Command advert_command() { return host::cli::command(kProgram, kOptions); }

std::string parse_advert(int argc, const char* const* argv, AdvertOptions& o) {
  // The rows' functions write into o during this call, so o may be partly filled when an error
  // comes back.
  const host::cli::Parsed p = host::cli::parse(kOptions, argc, argv, o);
  if (!p.error.empty()) return p.error;
  // Help and version have no row in kOptions; the parser reports them in its result, and they are
  // copied only when it found no fault.
  o.help = p.help;
  o.version = p.version;
  if (p.operands.size() > 1) return "more than one advert file: " + p.operands[1] + " (try --help)";
  // No operand is no fault here: advert stays empty, as a command line with --new or --help needs
  // no advert file. The caller decides whether one is missing.
  if (!p.operands.empty()) o.advert = p.operands[0];
  return "";
}
