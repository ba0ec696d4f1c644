/*
 * Computes the log-sine, exponent and key-scale tables by formula, then derives from the first two
 * a signed output table and four waveforms of offsets into it. Order matters: the output loop
 * reads finished exponents, the waveform loop finished log-sines. Two accessors read single
 * entries, wrapping the index.
 */
#include "pc/opl2/roms.h"

#include <cmath>

#include "pc/opl2.h"

namespace pc {

namespace opl2 {

Roms::Roms() {
  const double pi = std::acos(-1.0);
  for (int x = 0; x < 256; ++x) {
    log_sin[x] = static_cast<std::uint16_t>(
        std::lround(-std::log2(std::sin((x + 0.5) * pi / 512.0)) * 256.0));
    exp[x] = static_cast<std::uint16_t>(std::lround((std::exp2(x / 256.0) - 1.0) * 1024.0));
  }
  // Kept out of the loop, as log2(0) is minus infinity.
  ksl[0] = 0;
  for (int i = 1; i < 16; ++i)
    ksl[i] = static_cast<std::uint8_t>(std::ceil(64.0 + 8.0 * std::log2(i / 16.0)));
  for (unsigned a = 0; a < kRegion; ++a) {
    // Attenuation a (1/256 octave units): ((1024 + EX[255 - (a & 255)]) * 2) >> (a >> 8).
    const int magnitude = a >= 13 * 256 ? 0 : ((1024 + exp[255 - (a & 255)]) * 2) >> (a >> 8);
    out[a] = static_cast<std::int16_t>(a < kGated ? magnitude : 0);
    // Attenuation 0 gives 2042 * 2 = 4084 above and -4085 here; from 3328 up to kGated this half
    // holds -1.
    out[kRegion + a] = static_cast<std::int16_t>(a < kGated ? ~magnitude : 0);
  }
  for (unsigned p = 0; p < 1024; ++p) {
    // Odd quarters run backwards: p = 256 reads entry 255, p = 511 entry 0.
    const unsigned q = (p & 256) ? 255 - (p & 255) : (p & 255);
    const auto s = static_cast<std::uint16_t>(log_sin[q]);
    const bool second_half = p & 512, odd_quarter = p & 256;
    wave[0][p] = static_cast<std::uint16_t>(s + (second_half ? kRegion : 0));  // sine
    // The silent half omits kRegion, so it yields 0, not -1.
    wave[1][p] = second_half ? std::uint16_t{kZeroAtt} : s;                    // half-sine
    wave[2][p] = s;                                                            // abs-sine
    wave[3][p] = odd_quarter ? std::uint16_t{kZeroAtt} : s;                    // quarter pulses
  }
}

const Roms kRoms;

}  // namespace opl2

std::uint16_t Opl2::log_sin_rom(unsigned index) { return opl2::kRoms.log_sin[index & 255]; }
std::uint16_t Opl2::exp_rom(unsigned index) { return opl2::kRoms.exp[index & 255]; }

}  // namespace pc
