// OPL2 chip access. The chip latches one register number for all channels, so the two halves
// of a write are never interleaved with another write: every write happens inside the timer
// interrupt (interrupts off) or in the main flow while nothing plays.
#include <algorithm>

#include "console/console.h"
#include "rad/player.h"

namespace {

// The delays are reads of the status port, about 1 us each on the ISA bus: enough for the
// chip to take the register number (6) and the value (22, or 35 while probing).
void opl_write_with_delay(std::uint8_t reg, std::uint8_t value, int reads_after_value) {
  pc::out8(OplBase, reg);
  for (int i = 0; i < 6; ++i) pc::in8(OplBase);
  pc::out8(OplBase + 1, value);
  for (int i = 0; i < reads_after_value; ++i) pc::in8(OplBase);
}

// A pitch brought into the range of the 3-bit block field: a sum that wrapped below 0 (a
// value of 8000h or more) gives 0, one above 2751 gives 2751.
LinearPitch held_pitch(LinearPitch pitch) {
  if (pitch >= 0x8000) return 0;
  return std::min(pitch, kPitchHighest);
}

}  // namespace

void opl_write(std::uint8_t reg, std::uint8_t value) { opl_write_with_delay(reg, value, 22); }

void opl_probe_write(std::uint8_t reg, std::uint8_t value) { opl_write_with_delay(reg, value, 35); }

// Status bits: b7 interrupt, b6 timer 1 expired, b5 timer 2 expired.
std::uint8_t opl_read_status() { return pc::in8(OplBase); }

void opl_detect() {
  opl_probe_write(0x04, 0x60);  // mask both timers
  opl_probe_write(0x04, 0x80);  // clear the timer flags
  const std::uint8_t first = opl_read_status();
  opl_probe_write(0x02, 0xFF);  // timer 1 count: overflow after one 80 us step
  opl_probe_write(0x04, 0x21);  // start timer 1, timer 2 masked
  delay_ms(80);
  const std::uint8_t second = opl_read_status();
  opl_probe_write(0x04, 0x60);
  opl_probe_write(0x04, 0x80);
  rad_player.chip_present = (first & 0xE0) == 0x00 && (second & 0xE0) == 0xC0;
  if (rad_player.chip_present) opl_reset();
}

// Keys every channel off and zeroes F-numbers, attack and release rates; 43h-54h get full
// attenuation; rhythm mode (BDh) goes off. The shadows stay as they are.
void opl_reset() {
  for (int reg = 0x20; reg <= 0xF5; ++reg) {
    opl_write(static_cast<std::uint8_t>(reg), reg >= 0x43 && reg <= 0x54 ? 0x3F : 0x00);
  }
}

void opl_load_instrument(std::uint8_t channel, std::uint8_t instrument) {
  if (instrument < 1 || instrument > kRadInstruments) return;
  const RadModule& module = rad_player.module;
  const std::uint16_t at = rad_player.index.instrument[instrument - 1];
  if (at == 0 || std::uint32_t{at} + kRadInstrumentBytes > module.length) return;
  const std::uint8_t* b = module.bytes + at;
  const std::uint8_t r = OperatorBase[channel];
  rad_player.shadow.level[channel] = b[2];
  // Modulator before carrier in each operator group, then the channel's C0h register.
  opl_write(r, b[1]);
  opl_write(r + 0x03, b[0]);
  opl_write(r + 0x20, b[3]);
  opl_write(r + 0x23, b[2]);
  opl_write(r + 0x40, b[5]);
  opl_write(r + 0x43, b[4]);
  opl_write(r + 0x60, b[7]);
  opl_write(r + 0x63, b[6]);
  opl_write(r + 0xC0, b[10]);
  opl_write(r + 0xC3, b[9]);
  opl_write(0xC0 + channel, b[8]);
}

void opl_key_off(std::uint8_t channel) {
  rad_player.shadow.frequency_high[channel] &= 0xDF;
  opl_write(0xB0 + channel, rad_player.shadow.frequency_high[channel]);
}

// Note 1-12, octave 0-7. A0h before B0h, so the note keys on with its new frequency.
void opl_start_note(std::uint8_t channel, std::uint8_t note, std::uint8_t octave) {
  const std::uint16_t f = NoteFNumbers[note - 1];
  const std::uint8_t high = 0x20 | (octave & 7) << 2 | f >> 8;
  const std::uint8_t low = f & 0xFF;
  rad_player.shadow.frequency_high[channel] = high;
  rad_player.shadow.frequency_low[channel] = low;
  opl_write(0xA0 + channel, low);
  opl_write(0xB0 + channel, high);
}

// In 16 bits: a channel whose shadows are still 0 reads as 0 - 342.
LinearPitch opl_get_pitch(std::uint8_t channel) {
  const OplShadow& s = rad_player.shadow;
  const std::uint16_t f = s.frequency_low[channel] + 256 * (s.frequency_high[channel] & 3);
  const std::uint16_t block = (s.frequency_high[channel] >> 2) & 7;
  return static_cast<LinearPitch>(block * kPitchStepsPerBlock + f - kPitchLowestF);
}

// B0h before A0h (the reverse of the note start); the key-on bit stays as it is.
void opl_set_pitch(std::uint8_t channel, LinearPitch pitch) {
  pitch = held_pitch(pitch);
  const std::uint16_t block = pitch / kPitchStepsPerBlock;
  const std::uint16_t f = pitch % kPitchStepsPerBlock + kPitchLowestF;
  OplShadow& s = rad_player.shadow;
  s.frequency_high[channel] = (s.frequency_high[channel] & 0xE0) | block << 2 | f >> 8;
  opl_write(0xB0 + channel, s.frequency_high[channel]);
  s.frequency_low[channel] = f & 0xFF;
  opl_write(0xA0 + channel, s.frequency_low[channel]);
}

// Volume 0-63 (above gives 63) scaled by the master volume, inverted into the carrier's
// attenuation; the key-scale bits stay as the shadow holds them.
void opl_set_volume(std::uint8_t channel, std::uint8_t volume) {
  std::uint16_t level = (volume * rad_player.master_volume) >> 6;
  if (level >= 64) level = 63;
  const std::uint8_t value = (rad_player.shadow.level[channel] & 0xC0) | (63 - level);
  rad_player.shadow.level[channel] = value;
  opl_write(OperatorBase[channel] + 0x23, value);
}

void opl_refresh_volume(std::uint8_t channel) {
  opl_set_volume(channel, 63 - (rad_player.shadow.level[channel] & 0x3F));
}
