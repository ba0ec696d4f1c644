// The RAD version 1 module as the player reads it: in place, through 16-bit offsets counted
// from the first byte of the signature, every read checked against the module's length.
//
//   0   16  "RAD by REALiTY!!" (only "RAD " is compared)
//   16   1  version 10h
//   17   1  flags: b7 description follows, b6 slow-timer tune, b0-4 initial speed
//   18   ?  description up to and including its 0 byte (when b7)
//        ?  instruments: number 1-31, then 11 register bytes; a number of 0 ends the list
//        1  order length N, then N order entries (b7 set: jump to position b0-6)
//       64  pattern table: 32 offsets, 0 = a pattern without stored lines
//
// A pattern's stored lines, in ascending line order:
//   line header  b7 last stored line of the pattern, b0-6 line number
//   then its channel events, 3 bytes, a fourth when the effect number is not 0:
//   channel      b7 last event of the line, b0-3 channel 0-8
//   note         b7 instrument b4, b4-6 octave, b0-3 note (1-12, 15 key off)
//   inst/eff     b4-7 instrument b0-3, b0-3 effect
//   parameter    0-99
#pragma once

#include <cstdint>

#include "rad/rad.h"

inline constexpr std::uint8_t kRadVersion = 0x10;
inline constexpr std::uint8_t kRadInstrumentBytes = 11;
inline constexpr std::uint8_t kRadInstruments = 31;  // numbers 1-31
inline constexpr std::uint8_t kRadPatterns = 32;     // numbers 0-31
inline constexpr std::uint8_t kRadLines = 64;
inline constexpr std::uint8_t kRadJumpMarker = 0x80;

// What the walk of a module finds, all the player keeps of its structure.
struct ModuleIndex {
  std::uint8_t initial_speed;
  std::uint8_t slow_timer;                    // 1: the standard 18.2 Hz timer rate
  std::uint16_t instrument[kRadInstruments];  // number n at [n - 1]; 0 = not listed
  std::uint16_t order_length;
  std::uint16_t order_list;     // offset of order entry 0
  std::uint16_t pattern_table;  // order_list + order_length
};

// The byte at an offset of the module, or -1 when the offset lies at or past its end.
inline int module_byte(const RadModule& module, std::uint32_t offset) {
  return offset < module.length ? module.bytes[offset] : -1;
}

// The little-endian word at an offset, or -1 when either byte lies past the end.
inline std::int32_t module_word(const RadModule& module, std::uint32_t offset) {
  int low = module_byte(module, offset);
  int high = module_byte(module, offset + 1);
  return low < 0 || high < 0 ? -1 : low | high << 8;
}

// 0 when the signature's first four bytes and the version are right, else 3 or 4 (RadStatus).
RadStatus module_check(const RadModule& module);

// Walks the header and directory into the index. The index is cleared first, so a module
// never inherits instrument offsets that belonged to the one played before it.
void module_walk(const RadModule& module, ModuleIndex& index);

// The order list's entry at a position, or -1 when the position is outside the order list
// or the module.
int module_order_entry(const RadModule& module, const ModuleIndex& index, std::uint16_t position);

// The offset of pattern p's first line header, or 0 when the pattern has no stored lines, its
// number is above 31, or its table entry lies past the end.
std::uint16_t module_pattern_offset(const RadModule& module, const ModuleIndex& index, int p);

// Why a walk through a pattern's stored lines stopped.
enum class PatternEnd : std::uint8_t {
  none,             // still walking
  done,             // the last stored line has been read, or the pattern stores no lines
  line_above_63,    // a line header numbered above 63: it and the rest are never reached
  header_past_end,  // the next line header lies at or past the module's end
  event_past_end,   // an event runs past the module's end
};

// One channel event as stored.
struct PatternEvent {
  std::uint8_t channel;    // the whole byte, b7 included
  std::uint8_t note;       // the whole byte
  std::uint8_t effect;     // the whole byte: instrument b0-3 and effect number
  std::uint8_t parameter;  // 0 when the effect number is 0 and no parameter is stored
};

// A walk through one pattern's stored lines and their events, in place. `at` is where the next
// read begins; once the walk has stopped at a header or an event it does not read (above 63,
// past the end), where that one begins. It never passes the module's length, so it is a 16-bit
// offset like the module's own.
struct PatternWalk {
  const RadModule* module;
  std::uint16_t at;
  std::uint16_t line_at;  // the current line's header
  std::uint8_t line;      // the current line's number (line_above_63: the number found)
  std::uint8_t header;    // the current line's header byte
  std::uint8_t in_line;   // 1 while the current line has events not yet read
  PatternEnd end;
};

// A walk from a line header; a walk from offset 0 (a pattern without stored lines) has no lines.
inline PatternWalk pattern_walk(const RadModule& module, std::uint16_t at) {
  return {&module, at, 0, 0, 0, 0, at == 0 ? PatternEnd::done : PatternEnd::none};
}

// Steps to the next stored line, past the events of the current one not yet read; false when
// the walk has ended (`end` says why).
bool pattern_next_line(PatternWalk& walk);

// The current line's next event; false after its last event, or when the event runs past the
// module's end (PatternEnd::event_past_end).
bool pattern_next_event(PatternWalk& walk, PatternEvent& event);
