// A write to the sound chip at its sample, and an access to its ports at its moment: what the
// captures hold and what the chip is fed from them.
#pragma once

#include <cstdint>

#include "pc/host.h"

namespace host {

struct OplWrite {
  std::uint64_t sample;
  std::uint8_t reg, value;
};

// An access to the chip's ports, as the bus made it: its moment in cycles of the chip's clock
// (3.579545 MHz) from power-on, which is the start of the sum of sample 0.
struct OplBusAccess {
  std::uint64_t clock;
  pc::OplAccess access;
  std::uint8_t value;
};

}  // namespace host
