#include "host/main/main.h"

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "advert/advert_file.h"
#include "host/advert_input.h"
#include "host/dos_room.h"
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
    // An advert that the program's DOS build (LOADER.COM for loader) could not carry is shown
    // all the same, with one line that says so, before advert --dos refuses it.
    std::string dos_name = program.name;
    for (char& c : dos_name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const DosRoom& dos : dos_rooms())
      if (dos.program == dos_name + ".COM")
        if (const std::string fault = dos_room_fault(dos, r.advert); !fault.empty())
          std::fprintf(stderr, "%s: warning: %s: %s, so advert --dos refuses it\n", program.name,
                       printable(o.advert_path == "-" ? "standard input" : o.advert_path).c_str(),
                       fault.c_str());
    advert::use_advert(r.advert, advert_block);
  }
  for (const ProgramHost& host : kHosts)
    if (host.asked(o)) return host.run(program, o);
  return 2;  // not reached: the last host is the default
}

}  // namespace host
