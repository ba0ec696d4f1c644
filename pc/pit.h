// The 8253 interval timer's channel 0, which raises IRQ0 each time its count runs out. It counts
// at the master clock / 12; a count of 0 stands for 65536, the BIOS's 18.2 Hz.
//
//   43h write  control word: bits 7-6 channel (0 only), bits 5-4 access (0 latch, 1 low byte,
//              2 high byte, 3 low then high); the mode bits are not looked at
//   40h write  the count, byte by byte as the access says; once loaded, a new period starts
//   40h read   the count left, byte by byte the same way
#pragma once

#include <cstdint>

#include "pc/host.h"
#include "pc/pic.h"

namespace pc {

constexpr std::uint16_t kPitChannel0Port = 0x40, kPitControlPort = 0x43;

struct Pit {
  static constexpr std::uint16_t kPorts[] = {kPitChannel0Port, kPitControlPort};

  std::uint16_t divisor = 0;  // 0 stands for 65536
  std::uint8_t access = 3;    // 1 low byte, 2 high byte, 3 low then high
  bool high_next = false;
  std::uint8_t low = 0;
  bool read_high_next = false;
  Time next_irq = 0;  // when the count next runs out

  // Power-on: the BIOS's count, its first interrupt one period from time 0, its output on the
  // controller's IRQ0.
  void reset(Pic& pic) {
    *this = Pit{};
    next_irq = period();
    irq0_ = &pic;
  }
  void write(std::uint16_t port, std::uint8_t value, Time now);
  std::uint8_t read(std::uint16_t port, Time now);  // 40h; the control word is write-only
  Time period() const { return (divisor == 0 ? 65536u : divisor) * kPitDivider; }
  Time next_event() const { return next_irq; }
  // The count ran out at next_irq: IRQ0 is raised and the count reloads for the next period.
  void on_event(Time) {
    irq0_->request();
    next_irq += period();
  }

 private:
  Pic* irq0_ = nullptr;
};

}  // namespace pc
