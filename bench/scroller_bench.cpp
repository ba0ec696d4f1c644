// scroller_bench: runs the scroller headless for a stretch of emulated time and reports the
// frame rate the display showed in emulated time, how many frame-loop passes each refresh got,
// and the host CPU time per refresh.
//
//   scroller_bench [SECONDS]     (default 60: the key is pressed then)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "bench/key_at_host.h"
#include "pc/host.h"
#include "scroller/band.h"
#include "scroller/scroller.h"

namespace {

class BenchHost : public KeyAtHost {
 public:
  using KeyAtHost::KeyAtHost;

  void on_frame(const pc::Frame& f) override {
    ++frames;
    if (band.scroll.message_index == 0 || pressed()) return;  // before and after the scroll
    // Band columns moved so far: 16 a character, the message 254 characters round.
    const int position = (band.scroll.message_index - 1) * 16 + band.scroll.column;
    if (scroll_frames == 0) first_scroll_time = f.time;
    if (scroll_frames > 0) columns += (position - last_position + 254 * 16) % (254 * 16);
    last_position = position;
    last_scroll_time = f.time;
    ++scroll_frames;
  }

  long frames = 0, scroll_frames = 0, columns = 0;
  pc::Time first_scroll_time = 0, last_scroll_time = 0;

 private:
  int last_position = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
  if (seconds <= 2) {
    std::fprintf(stderr, "usage: scroller_bench [SECONDS > 2]\n");
    return 2;
  }
  BenchHost host(seconds);
  const std::clock_t cpu0 = std::clock();
  const auto wall0 = std::chrono::steady_clock::now();
  const int code =
      pc::run(pc::Program{"scroller", scroller_reset_globals, scroller_main}, host, {});
  const double cpu_s = static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC;
  const double wall_s =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  const double emulated_s = pc::time_to_seconds(pc::now());
  const double scroll_s = pc::time_to_seconds(host.last_scroll_time - host.first_scroll_time);

  std::printf("exit code               %d\n", code);
  std::printf("emulated time           %.3f s, %ld refreshes\n", emulated_s, host.frames);
  std::printf("scroll refreshes        %ld in %.3f s: %.3f Hz\n", host.scroll_frames, scroll_s,
              (host.scroll_frames - 1) / scroll_s);
  std::printf("band columns a refresh  %.3f (3 = one frame-loop pass per retrace)\n",
              static_cast<double>(host.columns) / (host.scroll_frames - 1));
  std::printf("host CPU                %.3f s, %.1f us a refresh, %.0fx real time\n", cpu_s,
              1e6 * cpu_s / host.frames, emulated_s / cpu_s);
  std::printf("host wall clock         %.3f s\n", wall_s);
  return code;
}
