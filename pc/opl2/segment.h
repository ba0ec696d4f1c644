// What the chip's stages share inside pc/opl2/: the numbering of the slots, the envelope's
// "off", the width of the phase accumulators, and the rows a segment works in.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "pc/opl2.h"

namespace pc {

namespace opl2 {

inline constexpr std::uint32_t kAccMask = 0x7FFFF;  // 19-bit phase accumulator
inline constexpr unsigned kOff = 504;               // envelope "off": level & 1F8h == 1F8h

// Slot (processing order) of a register offset 00h-15h, or -1 for the unused offsets.
constexpr int slot_of_offset(unsigned offset) {
  return (offset > 0x15 || (offset & 7) >= 6) ? -1 : static_cast<int>(offset - 2 * (offset >> 3));
}
constexpr unsigned modulator_slot(unsigned channel) { return channel % 3 + 6 * (channel / 3); }
constexpr bool is_modulator(unsigned slot) { return slot % 6 < 3; }

// An operator that stays silent all segment: envelope off, not attacking, no key-on coming.
inline bool idle(std::uint16_t level, Opl2::EgPhase eg, bool key) {
  return level >= kOff && eg != Opl2::kAttack && !(key && eg == Opl2::kRelease);
}

// From which sample of [begin, end), in a segment of n, a carrier's outputs are needed (end for
// none): from `begin` on when someone listens, unless it stays silent; otherwise only the last
// sample of a late carrier (channels 6-8, and the rhythm voices' op2s), which belongs to the
// next segment's first output.
inline std::size_t carrier_from(bool silent, bool late, bool listen, std::size_t begin,
                                std::size_t end, std::size_t n) {
  return silent ? end : listen ? begin : late ? std::max(begin, n - 1) : end;
}

// Fills [from, to) in blocks of 16, which the compiler turns into vector stores (std::fill on
// 16-bit values stays a loop of single stores); may write up to 15 entries past `to`.
template <typename T>
void fill_blocks(T* __restrict p, std::size_t from, std::size_t to, T value) {
  for (std::size_t i = from; i < to; i += 16)
    for (int j = 0; j < 16; ++j) p[i + j] = value;
}

// The words of a row of bits, one for each sample of a segment.
inline constexpr std::size_t kStepWords = Opl2::kSegmentSamples / 64;

// The noise register `samples` samples on (18 steps a sample; rhythm.cpp).
std::uint32_t noise_after(std::uint32_t noise, std::uint64_t samples);

}  // namespace opl2

// A modulator with feedback: its output feeds its own next phase, so one such loop runs at the
// latency of the look-ups. Several of them run interleaved so that their chains overlap.
struct Opl2::Lane {
  Operator* op;
  bool restart;
};

struct Opl2::Scratch {
  // The envelope clock of each sample (envelope.cpp).
  std::uint8_t eg_code[kSegmentSamples] = {};
  // The EG samples of this segment by clock shift, as bit masks (row 14 stays empty): a slow
  // rate steps exactly on those of one to three shifts.
  std::uint64_t step_mask[15][opl2::kStepWords] = {};
  // Tremolo of each sample, at the depths of DAM 0 and 1 (a slot has its own copy of DAM).
  std::uint8_t trem[kSegmentSamples + 16] = {};
  std::uint8_t trem_deep[kSegmentSamples + 16] = {};
  // The output sum, and the late carriers' (channels 6-8, one sample late: late[i + 1]).
  std::int32_t mix[kSegmentSamples] = {};
  std::int32_t late[kSegmentSamples + 1] = {};
  // Envelopes of the nine modulators and of one carrier at a time (8 x the attenuation of each
  // sample; for modulators also -1 while the envelope is not off, else 0), and the modulators'
  // raw outputs.
  // Rows are padded: the fills and conversions work in whole blocks of 16 samples.
  static constexpr std::size_t kPadded = kSegmentSamples + 16;
  std::uint16_t att8[10][kPadded] = {};
  std::int16_t gate[9][kPadded] = {};
  std::int16_t mod[9][kSegmentSamples] = {};
  // The feedback modulators' rows, by lane: envelopes, the accumulator's part of the phase
  // index, and the outputs after two entries of history.
  std::uint16_t lane_att8[9][kPadded] = {};
  std::uint16_t lane_phase[9][kPadded] = {};
  std::int16_t lane_out[9][kSegmentSamples + 2] = {};
  // For the modulators written to inside a segment, whose waveform and feedback may change in
  // it: the waveform (1024 x its number) and the feedback's multiplier (2^FB, or 0) of each
  // sample.
  std::uint16_t lane_wave[9][kPadded] = {};
  std::int16_t lane_mul[9][kPadded] = {};
  // The carriers heard over a whole segment, by lane: envelopes and phase indices.
  std::uint16_t car_att8[8][kPadded] = {};
  std::uint16_t car_phase[8][kPadded] = {};
  // The rhythm voices' phase indices.
  std::int16_t hh_phase[kSegmentSamples] = {};
  std::int16_t sd_phase[kSegmentSamples] = {};
  std::int16_t tc_phase[kSegmentSamples] = {};
};

}  // namespace pc
