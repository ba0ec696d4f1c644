// The 8259 interrupt controller, as far as IRQ0 goes: the timer's request, the handler in
// service until its end of interrupt, and the mask bit.
//
//   20h write  20h = non-specific end of interrupt        20h read  IRR (bit 0: IRQ0 requested)
//   21h write  IMR (bit 0 set: IRQ0 masked)               21h read  IMR
#pragma once

#include <cstdint>

#include "pc/host.h"

namespace pc {

constexpr std::uint16_t kPicCommandPort = 0x20, kPicMaskPort = 0x21;

struct Pic {
  static constexpr std::uint16_t kPorts[] = {kPicCommandPort, kPicMaskPort};

  bool requested = false;   // IRR bit 0
  bool in_service = false;  // ISR bit 0
  std::uint8_t mask = 0;

  // Power-on: nothing requested, nothing masked.
  void reset() { *this = Pic{}; }
  void write(std::uint16_t port, std::uint8_t value, Time now);
  std::uint8_t read(std::uint16_t port, Time now) const;
  // The timer raises IRQ0.
  void request() { requested = true; }
  // Whether the processor would take IRQ0 now, its interrupt flag set.
  bool ready() const { return requested && !in_service && !(mask & 1); }
  // The processor takes it: the request goes into service.
  void acknowledge() {
    requested = false;
    in_service = true;
  }
};

}  // namespace pc
