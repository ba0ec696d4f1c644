// The loader in-process on the headless PC: its frame rate in emulated time (the loop is not
// paced, so this is what the emulated video bus allows) and the host time per emulated second.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "bench/key_at_host.h"
#include "loader/loader.h"
#include "pc/host.h"

namespace {

// Frames the loop has run, found by replaying the strip's scroll from its start state to the
// state the run left: the strip moves exactly one step a frame.
long frames_run(const StripScroll& end) {
  StripScroll s = kStripStart;
  for (long frames = 0; frames < 10'000'000; ++frames) {
    if (s.line == end.line && s.first == end.first && s.x == end.x) return frames;
    advance_strip_scroll(s);
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 30;
  KeyAtHost host(seconds);
  const auto t0 = std::chrono::steady_clock::now();
  const int code =
      pc::run(pc::Program{"loader", loader_reset_globals, loader_main}, host, pc::Config{});
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double emulated = pc::time_to_seconds(pc::now());
  const long frames = frames_run(loader.strip);
  std::printf("exit code            %d\n", code);
  std::printf(
      "loader frames        %ld before the key at %.1f s: %.2f frames per emulated second\n",
      frames, pc::time_to_seconds(host.key_time()), frames / pc::time_to_seconds(host.key_time()));
  std::printf("host time            %.3f s for %.2f emulated s: %.0f times real time\n", wall,
              emulated, emulated / wall);
  return code;
}
