#include "host/main/main.h"

#include <cstdio>
#include <string>
#include <vector>

#include "advert/advert_file.h"
#include "host/advert_input.h"
#include "host/headless/headless_host.h"
#include "host/options.h"
#include "host/printable.h"
#include "host/sdl/window_host.h"
#include "host/signals.h"
#include "host/terminal/terminal_host.h"

namespace host {
namespace {

// The hosts that run a program from its command line: the first that the command line asks for
// runs it. A new host is one line here, with the option that asks for it.
struct ProgramHost {
  bool (*asked)(const Options& options);
  int (*run)(const pc::Program& program, const Options& options);
};
constexpr ProgramHost kHosts[] = {
    {[](const Options& o) { return o.headless; }, run_headless},
    {[](const Options& o) { return o.terminal; }, run_terminal},
    {[](const Options&) { return true; }, run_window},  // the default (a build without SDL says so)
};

}  // namespace

int main(const pc::Program& program, int argc, char** argv) {
  // From the start, so that a closed pipe is a write error like any other and a signal during
  // the start-up is not lost.
  const SignalWatch signals;
  const ParseResult parsed = parse_options(argc, argv);
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "%s: %s\n", program.name, printable(parsed.error).c_str());
    return 2;
  }
  const Options& o = parsed.options;
  if (o.help || o.version) return cli::answer(program_command(program.name), o.help);
  // The advert's block holds what the content records point into, for the whole run.
  static std::vector<std::uint8_t> advert_block;
  if (!o.advert_path.empty()) {
    const advert::ReadResult r =
        advert::read_advert_file(o.advert_path, advert::default_advert(), read_advert_input);
    for (const std::string& w : r.warnings)
      std::fprintf(stderr, "%s: %s\n", program.name, printable(w).c_str());
    if (!r.ok()) {
      // A signal that ended the wait for the file (a FIFO, a pipe) ends the run, as it would.
      if (const int signal = SignalWatch::first(); signal != 0) return exit_code_of_signal(signal);
      std::fprintf(stderr, "%s: %s\n", program.name, printable(r.error).c_str());
      return 1;
    }
    advert::use_advert(r.advert, advert_block);
  }
  for (const ProgramHost& host : kHosts)
    if (host.asked(o)) return host.run(program, o);
  return 2;  // not reached: the last host is the default
}

}  // namespace host
