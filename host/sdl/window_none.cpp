// The window host of a build without SDL: there is none, and a run that asks for it says so.
#include <cstdio>

#include "host/sdl/window_host.h"

namespace host {

int run_window(const pc::Program& program, const Options&) {
  std::fprintf(stderr, "%s: this build has no window host; run it with --terminal or --headless\n",
               program.name);
  return 2;
}

}  // namespace host
