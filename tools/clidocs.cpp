// clidocs: writes the man page and the bash completion of every installed program, each made
// from the program's own table of options (host/command_line.h), so that they name every option
// the program knows, as its --help does.
//
//   clidocs --man DIR --completion DIR
//
// DIR/NAME.1 for the man pages, DIR/NAME for the completions, as bash-completion loads them.
#include <iostream>
#include <string>
#include <vector>

#include "host/command_line.h"
#include "host/options.h"
#include "tools/advert/options.h"
#include "tools/build_file.h"
#include "tools/opl2render_options.h"
#include "tools/radbuild_options.h"
#include "tools/radplay_options.h"

namespace {

struct Options {
  std::string man_dir, completion_dir;
};

using host::cli::Complete;
using host::cli::Takes;

const host::cli::Option<Options> kOptions[] = {
    {{.name = "man",
      .takes = Takes::value,
      .value_name = "DIR",
      .help = "write NAME.1 for each program there",
      .complete = Complete::folder},
     host::cli::file_name<Options, &Options::man_dir>},
    {{.name = "completion",
      .takes = Takes::value,
      .value_name = "DIR",
      .help = "write each program's bash completion there, under its name",
      .complete = Complete::folder},
     host::cli::file_name<Options, &Options::completion_dir>},
};

const host::cli::Program kProgram{
    .name = "clidocs",
    .summary = "write the programs' man pages and bash completions",
    .usage = "--man DIR --completion DIR",
    .about =
        "Writes the man page and the bash completion of loader, scroller, radplay, "
        "opl2render, radbuild and advert from their tables of options.",
};

}  // namespace

int main(int argc, char** argv) {
  Options o;
  const host::cli::Parsed parsed = host::cli::parse(kOptions, argc, argv, o);
  std::string error = parsed.error;
  if (error.empty() && !parsed.operands.empty())
    error = "unexpected argument " + host::cli::quote(parsed.operands[0]) + " (try --help)";
  if (!error.empty()) {
    std::cerr << "clidocs: " << error << '\n';
    return 2;
  }
  if (parsed.help || parsed.version)
    return host::cli::answer(host::cli::command(kProgram, kOptions), parsed.help);
  const std::vector<host::cli::Command> commands = {
      host::program_command("loader"),
      host::program_command("scroller"),
      radplay_command(),
      opl2render_command(),
      radbuild_command(),
      advert_command(),
  };
  for (const host::cli::Command& c : commands) {
    const std::string name = c.program->name;
    const std::pair<std::string, std::string> files[] = {
        {o.man_dir.empty() ? "" : o.man_dir + "/" + name + ".1", host::cli::man_page(c, commands)},
        {o.completion_dir.empty() ? "" : o.completion_dir + "/" + name,
         host::cli::bash_completion(c)},
    };
    for (const auto& [path, text] : files) {
      if (path.empty()) continue;
      if (!tools::write_built_file(path, text)) {
        std::cerr << "clidocs: cannot write " << path << '\n';
        return 1;
      }
    }
  }
  return 0;
}
