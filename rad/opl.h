// The only code that touches the OPL2 (YM3812) at 388h: register writes with their read-back
// delays, the status read, the presence test, the reset, instruments, notes, pitch and volume.
// Only the nine melodic channels 0-8 are used; rhythm mode stays off.
#pragma once

#include <cstdint>

inline constexpr std::uint16_t OplBase = 0x388;  // register number here, value at 389h

// Channel c's modulator register in group 20h; the carrier's is 3 higher, and the other
// operator groups (40h, 60h, 80h, E0h) lie at the same distance from their group's start.
inline constexpr std::uint8_t OperatorBase[9] = {0x20, 0x21, 0x22, 0x28, 0x29,
                                                 0x2A, 0x30, 0x31, 0x32};

// F-numbers of notes 1-12: C#, D, D#, E, F, F#, G, G#, A, A#, B, C.
inline constexpr std::uint16_t NoteFNumbers[12] = {363, 385, 408, 432, 458, 485,
                                                   514, 544, 577, 611, 647, 686};

// block * 344 + (F - 342): one F-number step per unit, F running 342-685 inside a block.
using LinearPitch = std::uint16_t;
inline constexpr LinearPitch kPitchStepsPerBlock = 344;
inline constexpr LinearPitch kPitchLowestF = 342;
inline constexpr LinearPitch kPitchHighest = 8 * kPitchStepsPerBlock - 1;  // 2751

// The last values this code wrote to three registers of each channel (the chip's registers
// cannot be read back).
struct OplShadow {
  std::uint8_t level[9];           // carrier 40h group: b6-7 key-scale level, b0-5 attenuation
  std::uint8_t frequency_low[9];   // A0h + c: F-number b0-7
  std::uint8_t frequency_high[9];  // B0h + c: b5 key-on, b2-4 block, b0-1 F-number b8-9
};

void opl_write(std::uint8_t reg, std::uint8_t value);
void opl_probe_write(std::uint8_t reg, std::uint8_t value);
std::uint8_t opl_read_status();
void opl_detect();
void opl_reset();
void opl_load_instrument(std::uint8_t channel, std::uint8_t instrument);
void opl_key_off(std::uint8_t channel);
void opl_start_note(std::uint8_t channel, std::uint8_t note, std::uint8_t octave);
LinearPitch opl_get_pitch(std::uint8_t channel);
void opl_set_pitch(std::uint8_t channel, LinearPitch pitch);
void opl_set_volume(std::uint8_t channel, std::uint8_t volume);
void opl_refresh_volume(std::uint8_t channel);
