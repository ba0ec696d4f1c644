/*
 * Turns a command line into one run of the given program. Options are parsed first, help or
 * version answers next, then the advert is loaded, and last a host takes over and its result
 * becomes the exit code.
 */
#include "host/main.h"

#include <cstdio>
#include <vector>

#include "host/headless/headless_host.h"
#include "host/options.h"
#include "tools/advert_file.h"

#ifdef WITH_WINDOW_HOST
#include "host/sdl/window_host.h"
#endif

namespace host {

int main(const pc::Program& program, int argc, char** argv) {
  const ParseResult parsed = parse_options(argc, argv);
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "%s: %s\n", program.name, parsed.error.c_str());
    return 2;
  }
  const Options& o = parsed.options;
  if (o.help) {
    std::fputs(usage(program.name).c_str(), stdout);
    return 0;
  }
  if (o.version) {
    std::printf("%s %s\n", program.name, BBSADS_VERSION);
    return 0;
  }
  // The advert's block holds what the content records point into, for the whole run.
  static std::vector<std::uint8_t> advert_block;
  if (!o.advert_path.empty()) {
    const advert::ReadResult r = advert::read_advert_file(o.advert_path, advert::default_advert());
    // Warnings are printed even when the read failed, and alone they do not stop the run.
    for (const std::string& w : r.warnings)
      std::fprintf(stderr, "%s: %s\n", program.name, w.c_str());
    if (!r.ok()) {
      std::fprintf(stderr, "%s: %s\n", program.name, r.error.c_str());
      return 1;
    }
    advert::use_advert(r.advert, advert_block);
  }
  // Headless wins even where a window host is built in; without one, a run that does not ask for
  // it ends with 2.
  if (o.headless) return run_headless(program, o);
#ifdef WITH_WINDOW_HOST
  return run_window(program, o);
#else
  std::fprintf(stderr, "%s: this build has no window host; run it with --headless\n", program.name);
  return 2;
#endif
}

}  // namespace host
