// The vector table and the BIOS data area as the BIOS keeps them in memory: the fields the PC
// reads and writes, and the little-endian words they are made of.
#pragma once

#include <cstdint>

#include "pc/pc.h"

namespace pc {

constexpr Addr kBdaMode = 0x449, kBdaColumns = 0x44A, kBdaCursor = 0x450, kBdaRows = 0x484;
constexpr Addr kBdaKeyHead = 0x41A, kBdaKeyTail = 0x41C, kBdaTicks = 0x46C, kBdaMidnight = 0x470;
// The keyboard buffer: 16 words from 41Eh, its head and tail kept as offsets from 400h.
constexpr std::uint16_t kKeyBufferStart = 0x1E, kKeyBufferEnd = 0x3E;

inline std::uint16_t word_at(const std::uint8_t* mem, Addr a) {
  return static_cast<std::uint16_t>(mem[a] | mem[a + 1] << 8);
}
inline void set_word(std::uint8_t* mem, Addr a, std::uint16_t v) {
  mem[a] = static_cast<std::uint8_t>(v);
  mem[a + 1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace pc
