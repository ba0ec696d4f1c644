// The walk of a module's header and directory.
#include "rad/module.h"

#include <algorithm>

namespace {

// Offsets are 16-bit; one that the walk carried past 65535 lies past any module's end, and
// FFFFh does too, so every read there still fails its bounds check.
std::uint16_t offset16(std::uint32_t offset) {
  return static_cast<std::uint16_t>(std::min<std::uint32_t>(offset, 0xFFFF));
}

}  // namespace

RadStatus module_check(const RadModule& module) {
  static constexpr std::uint8_t kSignature[4] = {'R', 'A', 'D', ' '};
  for (std::uint32_t i = 0; i < 4; ++i) {
    if (module_byte(module, i) != kSignature[i]) return 3;
  }
  if (module_byte(module, 16) != kRadVersion) return 4;
  return 0;
}

void module_walk(const RadModule& module, ModuleIndex& index) {
  index = ModuleIndex{};
  const int flags = std::max(module_byte(module, 17), 0);
  index.initial_speed = flags & 0x1F;
  index.slow_timer = (flags >> 6) & 1;

  std::uint32_t at = 18;
  if (flags & 0x80) {
    // The description: free text up to and including its first 0 byte.
    while (module_byte(module, at) > 0) ++at;
    ++at;
  }
  for (;;) {
    const int number = module_byte(module, at);
    if (number <= 0) {  // the list's 0 byte, or the module's end
      ++at;
      break;
    }
    // Only numbers 1-31 have a place in the index, and only a record that lies wholly inside
    // the module is recorded; anything else stays undefined and loads nothing.
    if (number <= kRadInstruments && at + 1 + kRadInstrumentBytes <= module.length) {
      index.instrument[number - 1] = offset16(at + 1);
    }
    at += 1 + kRadInstrumentBytes;
  }
  index.order_length = static_cast<std::uint16_t>(std::max(module_byte(module, at), 0));
  index.order_list = offset16(at + 1);
  index.pattern_table = offset16(at + 1 + index.order_length);
}

int module_order_entry(const RadModule& module, const ModuleIndex& index, std::uint16_t position) {
  if (position >= index.order_length) return -1;
  return module_byte(module, std::uint32_t{index.order_list} + position);
}

std::uint16_t module_pattern_offset(const RadModule& module, const ModuleIndex& index, int p) {
  if (p < 0 || p >= kRadPatterns) return 0;
  const std::int32_t offset = module_word(module, std::uint32_t{index.pattern_table} + 2u * p);
  return offset < 0 ? 0 : static_cast<std::uint16_t>(offset);
}

bool pattern_next_line(PatternWalk& walk) {
  if (walk.in_line) {
    PatternEvent event;
    while (pattern_next_event(walk, event)) {
    }
  }
  if (walk.end != PatternEnd::none) return false;
  const int header = module_byte(*walk.module, walk.at);
  if (header < 0) {
    walk.end = PatternEnd::header_past_end;
    return false;
  }
  if ((header & 0x7F) >= kRadLines) {
    walk.line = header & 0x7F;
    walk.end = PatternEnd::line_above_63;
    return false;
  }
  walk.line_at = walk.at;
  walk.header = static_cast<std::uint8_t>(header);
  walk.line = header & 0x7F;
  walk.in_line = 1;
  ++walk.at;  // the header lies inside the module, so this stays within its length
  return true;
}

bool pattern_next_event(PatternWalk& walk, PatternEvent& event) {
  if (!walk.in_line) return false;
  const RadModule& m = *walk.module;
  // The effect number says whether a parameter byte follows; the event is read only when all
  // of its bytes lie inside the module.
  const int effect = module_byte(m, walk.at + 2u);
  const std::uint8_t bytes = effect > 0 && (effect & 0x0F) ? 4 : 3;
  if (std::uint32_t{walk.at} + bytes > m.length) {
    walk.in_line = 0;
    walk.end = PatternEnd::event_past_end;
    return false;
  }
  const std::uint8_t* b = m.bytes + walk.at;
  event = {b[0], b[1], b[2], static_cast<std::uint8_t>(bytes == 4 ? b[3] : 0)};
  walk.at = static_cast<std::uint16_t>(walk.at + bytes);
  if (event.channel & 0x80) {
    walk.in_line = 0;
    if (walk.header & 0x80) walk.end = PatternEnd::done;
  }
  return true;
}
