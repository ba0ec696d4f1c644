/*
 * Port writes load a count and move next_irq, and reads work the remaining count back from
 * next_irq and the caller's time, so nothing is stepped between accesses.
 */
#include "pc/pit.h"

namespace pc {

void Pit::write(std::uint16_t port, std::uint8_t value, Time now) {
  if (port == kPitControlPort) {
    if ((value >> 6) == 0) {
      const std::uint8_t a = (value >> 4) & 3;
      if (a != 0) {
        access = a;
        // A newly chosen access drops a half-finished low/high pair, for writes and for reads.
        high_next = false;
        read_high_next = false;
      }
    }
    return;
  }
  bool loaded = false;
  if (access == 1) {
    divisor = value;
    loaded = true;
  } else if (access == 2) {
    divisor = static_cast<std::uint16_t>(value << 8);
    loaded = true;
  } else if (!high_next) {
    low = value;
    high_next = true;
  } else {
    divisor = static_cast<std::uint16_t>(low | value << 8);
    high_next = false;
    loaded = true;
  }
  if (loaded) next_irq = now + period();  // the new count starts a new period
}

std::uint8_t Pit::read(std::uint16_t port, Time now) {
  if (port != kPitChannel0Port) return 0xFF;
  // Once next_irq is reached and until on_event moves it on, the count reads as 0.
  const Time left = next_irq > now ? next_irq - now : 0;
  const std::uint16_t count = static_cast<std::uint16_t>(left / kPitDivider);
  const std::uint8_t v = read_high_next ? count >> 8 : count & 0xFF;
  if (access == 3) read_high_next = !read_high_next;
  return v;
}

}  // namespace pc
