/*
 * Converts emulated clock cycles to beam positions and back, and runs the colour table's ports and
 * the picture's scan-out on that timeline. One event is pending at a time, held as a line number
 * and its time: handling it first schedules the next, then latches a row, the text or the colours,
 * or hands the finished refresh to the host. A mode change re-aims that event. Status reads don't
 * touch it, working from a cached line instead. Reset must run first, as it supplies the memory,
 * colour and host pointers the events use.
 */
#include "pc/display.h"

#include <cstring>

namespace pc {
namespace {

constexpr Time kDotHz = 25175000;
constexpr Time kDotsPerLine = 800;
constexpr Time kVisibleDots = 640;
constexpr Time kLinesPerFrame = 449;
constexpr Time kVisibleLines = 400;
constexpr Time kRetraceStartLine = 412;
constexpr Time kRetraceEndLine = 414;

// In 64 bits, cycles times the dot clock would overflow after some 14 hours of emulated time.
__extension__ typedef unsigned __int128 Wide;

// The first clock cycle at which the beam has reached a dot: ceil(dot * clock / dot clock).
Time time_of_dot(std::uint64_t dot) {
  return static_cast<Time>((static_cast<Wide>(dot) * kClockHz + kDotHz - 1) / kDotHz);
}
Time time_of_line(std::uint64_t line) { return time_of_dot(line * kDotsPerLine); }
std::uint64_t dot_at(Time t) {
  return static_cast<std::uint64_t>(static_cast<Wide>(t) * kDotHz / kClockHz);
}

}  // namespace

// --- The DAC --------------------------------------------------------------------------------

void Dac::write(std::uint16_t port, std::uint8_t value, Time) {
  switch (port) {
    case kDacPelMaskPort:
      pel_mask = value;
      break;
    case kDacReadIndexPort:
      read_index = value;
      read_step = 0;
      reading = true;
      break;
    case kDacWriteIndexPort:
      write_index = value;
      write_step = 0;
      reading = false;
      break;
    default:
      rgb[write_index * 3 + write_step] = value & 0x3F;  // the DAC keeps 6 bits
      if (++write_step == 3) {
        write_step = 0;
        // The 8-bit index wraps from 255 to 0, so rgb is never overrun.
        ++write_index;
      }
      break;
  }
}

std::uint8_t Dac::read(std::uint16_t port, Time) {
  switch (port) {
    case kDacPelMaskPort:
      return pel_mask;
    case kDacReadIndexPort:
      return reading ? 3 : 0;
    case kDacWriteIndexPort:
      return write_index;
    default: {
      const std::uint8_t v = rgb[read_index * 3 + read_step];
      if (++read_step == 3) {
        read_step = 0;
        ++read_index;
      }
      return v;
    }
  }
}

// --- The display ----------------------------------------------------------------------------

void Display::reset(const std::uint8_t* mem, const Dac& colours, Host& host) {
  mode = 0x03;
  next_line = 0;
  next_line_time = 0;
  std::memset(pixels, 0, sizeof pixels);
  // An empty interval (end 0) makes the first status read work out its line.
  beam_ = BeamLine{};
  mem_ = mem;
  colours_ = &colours;
  host_ = &host;
}

// The display events of one refresh: in mode 13h the start of each line on which the beam reads
// a new row (lines 0, 2, ..., 398), the end of the visible area (line 400) and the retrace
// (line 412). A text mode latches its screen at line 400 only.
std::uint64_t Display::next_event_line(std::uint64_t line) const {
  const std::uint64_t in_frame = line % kLinesPerFrame;
  const std::uint64_t base = line - in_frame;
  if (in_frame < kVisibleLines && mode != 0x13) return base + kVisibleLines;
  // Odd lines round up, so 399 gives 400, the end of the visible area.
  if (in_frame < kVisibleLines) return base + ((in_frame & 1) ? in_frame + 1 : in_frame);
  if (in_frame == kVisibleLines) return line;
  if (in_frame <= kRetraceStartLine) return base + kRetraceStartLine;
  return base + kLinesPerFrame;
}

void Display::set_mode(std::uint8_t number, Time now) {
  mode = number;
  // The line already begun is skipped, so the new event lies after `now`.
  next_line = next_event_line(dot_at(now) / kDotsPerLine + 1);
  next_line_time = time_of_line(next_line);
}

void Display::on_event(Time) {
  const std::uint8_t* const mem = mem_;
  const std::uint64_t line = next_line;
  // Counted from the event's line, not the current time, so a late call skips nothing.
  next_line = next_event_line(line + 1);
  next_line_time = time_of_line(next_line);
  const std::uint64_t in_frame = line % kLinesPerFrame;
  if (in_frame < kVisibleLines) {
    if (mode == 0x13)
      std::memcpy(pixels + in_frame / 2 * 320, mem + kVgaPage + in_frame / 2 * 320, 320);
  } else if (in_frame == kVisibleLines) {
    std::memcpy(dac, colours_->rgb, sizeof dac);
    if (mode != 0x13) std::memcpy(text, mem + kTextScreen, sizeof text);
  } else if (in_frame == kRetraceStartLine) {
    Frame f;
    f.number = line / kLinesPerFrame;
    f.time = time_of_line(line);
    f.mode = mode;
    // These point into the display's own buffers, which later events overwrite.
    f.pixels = mode == 0x13 ? pixels : nullptr;
    f.text = mode == 0x13 ? nullptr : text;
    f.dac = dac;
    host_->on_frame(f);
  }
}

std::uint8_t Display::status_on_new_line(Time now) {
  const std::uint64_t line = dot_at(now) / kDotsPerLine;
  const std::uint64_t in_frame = line % kLinesPerFrame;
  beam_.start = time_of_line(line);
  beam_.end = time_of_line(line + 1);
  beam_.blank = time_of_dot(line * kDotsPerLine + kVisibleDots);
  // Only bits constant for the line are cached; horizontal blanking is added per read.
  beam_.status = 0;
  if (in_frame >= kRetraceStartLine && in_frame < kRetraceEndLine) beam_.status |= 0x08;
  if (in_frame >= kVisibleLines) beam_.status |= 0x01;
  return beam_.status | (now >= beam_.blank ? 0x01 : 0x00);
}

}  // namespace pc
