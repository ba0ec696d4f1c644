// The sound chip alone: nine channels sounding (FM and additive, some with vibrato or tremolo,
// some sustained, some decaying), notes struck again every quarter second, as a tune would.
// Prints samples per host second and the multiple of real time, listening and not listening.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "pc/opl2.h"

namespace {

void w(pc::Opl2& opl, unsigned reg, unsigned value) {
  opl.write(0, static_cast<std::uint8_t>(reg));
  opl.write(1, static_cast<std::uint8_t>(value));
}

void setup(pc::Opl2& opl) {
  opl.reset();
  w(opl, 0x01, 0x20);
  w(opl, 0xBD, 0xC0);  // deep tremolo and vibrato
  for (unsigned ch = 0; ch < 9; ++ch) {
    const unsigned m = ch % 3 + 8 * (ch / 3), k = m + 3;
    const bool sustained = ch % 2 == 0;
    const unsigned lfo = ch % 3 == 1 ? 0x40 : ch % 3 == 2 ? 0x80 : 0x00;
    w(opl, 0x20 + m, lfo | (sustained ? 0x20 : 0) | (1 + ch % 4));
    w(opl, 0x20 + k, lfo | (sustained ? 0x20 : 0) | 0x01);
    w(opl, 0x40 + m, 0x10 + ch);
    w(opl, 0x40 + k, 0x04);
    w(opl, 0x60 + m, 0xE4);
    w(opl, 0x60 + k, sustained ? 0xF3 : 0xD2);
    w(opl, 0x80 + m, 0x34);
    w(opl, 0x80 + k, sustained ? 0x45 : 0x24);
    w(opl, 0xE0 + m, ch % 4);
    w(opl, 0xE0 + k, (ch / 2) % 4);
    w(opl, 0xC0 + ch, (ch % 4) << 1 | (ch % 3 == 2 ? 1 : 0));
  }
}

constexpr unsigned kFNumbers[12] = {363, 385, 408, 432, 458, 485, 514, 544, 577, 611, 647, 686};

double run(bool listen, std::size_t samples, std::uint64_t& checksum) {
  pc::Opl2 opl;
  setup(opl);
  std::vector<std::int16_t> buffer(1024);
  const std::size_t kStrike = 12000;  // about a quarter second
  const auto start = std::chrono::steady_clock::now();
  std::size_t done = 0, strike = 0;
  while (done < samples) {
    // Strike every channel again: key off, new note, key on (the player's order of writes).
    for (unsigned ch = 0; ch < 9; ++ch) {
      const unsigned f = kFNumbers[(strike + ch * 5) % 12], block = 2 + (ch + strike) % 4;
      w(opl, 0xB0 + ch, 0x00);
      w(opl, 0xA0 + ch, f & 0xFF);
      w(opl, 0xB0 + ch, 0x20 | block << 2 | f >> 8);
    }
    ++strike;
    for (std::size_t n = 0; n < kStrike && done < samples;) {
      const std::size_t chunk = std::min<std::size_t>(buffer.size(), kStrike - n);
      opl.generate(listen ? buffer.data() : nullptr, chunk);
      if (listen)
        for (std::size_t i = 0; i < chunk; ++i)
          checksum = checksum * 31 + static_cast<std::uint16_t>(buffer[i]);
      n += chunk;
      done += chunk;
    }
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return took.count();
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
  const auto samples = static_cast<std::size_t>(seconds * pc::Opl2::kSampleHz);
  for (bool listen : {true, false}) {
    std::uint64_t checksum = 0;
    const double took = run(listen, samples, checksum);
    const double rate = samples / took;
    std::printf("%-13s %.0f s of sound in %.3f s: %.1f million samples/s, %.0fx real time",
                listen ? "listening:" : "not listening:", seconds, took, rate / 1e6,
                rate / pc::Opl2::kSampleHz);
    if (listen) std::printf(", checksum %016llx", static_cast<unsigned long long>(checksum));
    std::printf("\n");
  }
  return 0;
}
