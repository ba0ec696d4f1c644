/*
 * Carries out the port writes that end IRQ0's service or set the mask, both tested by ready().
 */
#include "pc/pic.h"

namespace pc {

void Pic::write(std::uint16_t port, std::uint8_t value, Time) {
  if (port == kPicCommandPort) {
    // Other command values change nothing.
    if (value == 0x20) in_service = false;  // non-specific end of interrupt
  } else {
    mask = value;
  }
}

std::uint8_t Pic::read(std::uint16_t port, Time) const {
  return port == kPicCommandPort ? (requested ? 1 : 0) : mask;
}

}  // namespace pc
