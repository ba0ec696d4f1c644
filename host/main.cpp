#include "host/main.h"

#include <cstdio>

#include "host/headless/headless_host.h"
#include "host/options.h"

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
  if (o.headless) return run_headless(program, o);
#ifdef WITH_WINDOW_HOST
  return run_window(program, o);
#else
  std::fprintf(stderr, "%s: this build has no window host; run it with --headless\n", program.name);
  return 2;
#endif
}

}  // namespace host
