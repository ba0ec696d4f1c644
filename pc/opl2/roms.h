// The chip's ROMs, made once by their formulas, and the tables drawn from them: the log-sine and
// exponent ROMs, the key-scale levels, the four waveforms as offsets into one output look-up.
#pragma once

#include <cstdint>

namespace pc::opl2 {

inline constexpr unsigned kZeroAtt = 3072;  // an attenuation so large the output is 0

// The output look-up: a waveform entry is an offset into `out`, the log-sine attenuation of its
// phase plus kRegion for the negative half; adding 8 x the total attenuation gives the signed
// output. The negative region holds the bitwise NOT of the magnitude (so "-0" is -1). A carrier
// whose envelope is off adds kGated instead, which lands on zeros in both regions.
inline constexpr unsigned kGated = 7168;
inline constexpr unsigned kRegion = kZeroAtt + kGated + 64;

struct Roms {
  std::uint16_t log_sin[256];
  std::uint16_t exp[256];
  std::uint8_t ksl[16];
  std::uint16_t wave[4][1024];
  std::int16_t out[2 * kRegion];

  Roms();
};

// Made at start-up (a look-up on the hot paths then needs no check that they are made); nothing
// makes samples before main.
extern const Roms kRoms;

}  // namespace pc::opl2
