// The DAC as a program leaves it on our PC (a key at 3 seconds ends it), written as 768 bytes
// of 6-bit levels, for the DOSBox test to compare with what TEXTDUMP.COM reads there.
#include <cstdio>
#include <cstring>

#include "loader/loader.h"
#include "pc/host.h"
#include "pc/pc.h"
#include "scroller/scroller.h"
#include "tests/support/pc_test_host.h"

int main(int argc, char** argv) {
  const bool loader = argc == 3 && std::strcmp(argv[1], "loader") == 0;
  if (argc != 3 || (!loader && std::strcmp(argv[1], "scroller") != 0)) {
    std::fprintf(stderr, "usage: final_dac loader|scroller OUT\n");
    return 2;
  }
  test::RecordingHost host;
  bool pressed = false;
  host.tick = [&pressed](pc::Time now) {
    if (!pressed && pc::time_to_seconds(now) >= 3) {
      pc::push_key(0x39, ' ');
      pressed = true;
    }
  };
  const pc::Program program = loader
                                  ? pc::Program{"loader", loader_reset_globals, loader_main}
                                  : pc::Program{"scroller", scroller_reset_globals, scroller_main};
  if (pc::run(program, host, pc::Config{}) != 0) return 1;
  std::uint8_t dac[768];
  pc::read_dac(dac);
  std::FILE* f = std::fopen(argv[2], "wb");
  if (!f) return 1;
  std::fwrite(dac, 1, sizeof dac, f);
  return std::fclose(f) == 0 ? 0 : 1;
}
