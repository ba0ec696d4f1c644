// Placeholder chip: silent, status idle. Replaced by the full chip.
#include "pc/opl2.h"

#include <cstring>

namespace pc {

void Opl2::reset() { *this = Opl2{}; }
void Opl2::write(unsigned port, std::uint8_t value) {
  if (port == 0) address = value;
}
std::uint8_t Opl2::read(unsigned port) const { return port == 0 ? (status_flags | 0x06) : 0xFF; }
void Opl2::generate(std::int16_t* out, std::size_t count) {
  if (out) std::memset(out, 0, count * sizeof *out);
}

}  // namespace pc
