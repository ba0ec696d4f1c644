// The Yamaha YM3812 (OPL2) FM sound chip behind ports 388h/389h: one struct, reset, a port read
// and write, and sample generation at the chip's own rate (3.579545 MHz / 72 = 49716 Hz).
// The chip has no idea what time it is: the PC renders it up to the moment of each access.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc {

struct Opl2 {
  // Power-on / initial-clear state: every register 0, every counter 0.
  void reset();
  // port 0 = address latch (388h), port 1 = data for the latched register (389h).
  void write(unsigned port, std::uint8_t value);
  // port 0 = status (timer flags | 06h); port 1 reads FFh.
  std::uint8_t read(unsigned port) const;
  // Makes the next count samples; out may be null when nobody listens (state still advances).
  void generate(std::int16_t* out, std::size_t count);

  std::uint8_t address = 0;
  std::uint8_t status_flags = 0;
};

}  // namespace pc
