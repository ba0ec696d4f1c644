// The VGA card: its colour table (the DAC) and the display that scans the picture out of
// memory at the 70 Hz modes' timing, with the input status that tells where the beam is.
//
//   3C6h  pixel mask (kept, not applied)           3C7h write  read index; read: 3 while reading
//   3C8h  write index (read back)                  3C9h  data: R, G, B of the index, then the next
//   3DAh read  input status: bit 3 vertical retrace, bit 0 nothing displayed (blanking)
#pragma once

#include <cstdint>

#include "pc/host.h"
#include "pc/pc.h"

namespace pc {

constexpr std::uint16_t kDacPelMaskPort = 0x3C6, kDacReadIndexPort = 0x3C7,
                        kDacWriteIndexPort = 0x3C8, kDacDataPort = 0x3C9, kInputStatusPort = 0x3DA;

struct Dac {
  static constexpr std::uint16_t kPorts[] = {kDacPelMaskPort, kDacReadIndexPort, kDacWriteIndexPort,
                                             kDacDataPort};

  std::uint8_t rgb[768] = {};  // 6-bit levels
  std::uint8_t write_index = 0, write_step = 0;
  std::uint8_t read_index = 0, read_step = 0;
  bool reading = false;
  std::uint8_t pel_mask = 0xFF;

  // Power-on: every colour black.
  void reset() { *this = Dac{}; }
  void write(std::uint16_t port, std::uint8_t value, Time now);
  std::uint8_t read(std::uint16_t port, Time now);
};

// Display timing of the 70 Hz VGA modes: 25.175 MHz dot clock, 800 dots a line, 449 lines a
// refresh (70.086 Hz); 400 visible lines (mode 13h shows each of its 200 rows twice), vertical
// retrace (input status bit 3) during lines 412 and 413.
struct Display {
  static constexpr std::uint16_t kPorts[] = {kInputStatusPort};

  std::uint8_t mode = 0x03;
  std::uint64_t next_line = 0;  // the next line whose start is an event
  Time next_line_time = 0;
  alignas(64) std::uint8_t pixels[64000] = {};  // the rows of mode 13h as the beam read them
  std::uint8_t text[4000] = {};                 // the text screen as the beam read it
  std::uint8_t dac[768] = {};                   // the colour table the refresh was shown with

  // Power-on: text mode, the beam at the top of the first refresh, scanning memory and the DAC
  // out to the host.
  void reset(const std::uint8_t* mem, const Dac& colours, Host& host);
  // The video mode changes at `now`: the rows the beam reads from the next line on are events
  // in mode 13h, and no longer in a text mode.
  void set_mode(std::uint8_t number, Time now);
  // The beam reaches next_line at next_line_time: it latches what that line shows, out of
  // memory and the DAC, and at the retrace hands the refresh to the host.
  Time next_event() const { return next_line_time; }
  void on_event(Time);
  // 3DAh, the one port it answers.
  std::uint8_t read(std::uint16_t, Time now) { return input_status(now); }

  // The input status port as the beam stands. The line the beam is on is kept, so a polling
  // loop costs only a comparison per read.
  std::uint8_t input_status(Time now) {
    if (now >= beam_.end || now < beam_.start) [[unlikely]]
      return status_on_new_line(now);
    return beam_.status | (now >= beam_.blank ? 0x01 : 0x00);
  }

 private:
  struct BeamLine {
    Time start = 0, blank = 0, end = 0;  // start of the line, of its blanking, of the next line
    std::uint8_t status = 0;             // bit 3 for the whole line, bit 0 if it is not shown
  };
  BeamLine beam_;
  const std::uint8_t* mem_ = nullptr;
  const Dac* colours_ = nullptr;
  Host* host_ = nullptr;
  // The beam has left the line kept: the status on the line it is on.
  std::uint8_t status_on_new_line(Time now);
  std::uint64_t next_event_line(std::uint64_t line) const;
};

}  // namespace pc
