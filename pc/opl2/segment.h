// What the chip's stages share inside pc/opl2/: the numbering of the slots, the envelope's
// "off", the width of the phase accumulators, and the rows a segment works in.
#pragma once

#include <algorithm>
#include <bit>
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

// The accumulator's part of the phase index over [begin, end): sample begin sees `first`, sample
// begin + j (j >= 1) start + j * inc (wrapping at 2^32; the low 19 bits are the chip's, and the
// index is kept mod 1024). In whole blocks of 16 (the rows hold them), which the compiler turns
// into vector code; a short stretch one by one.
inline void phase_row(std::uint16_t* p, std::size_t begin, std::size_t end, std::uint32_t first,
                      std::uint32_t start, std::uint32_t inc) {
  if (end - begin < 16) {
    for (std::size_t i = begin; i < end; ++i)
      p[i] = static_cast<std::uint16_t>((start + static_cast<std::uint32_t>(i - begin) * inc) >> 9);
  } else {
    std::uint32_t step[16];
    for (unsigned j = 0; j < 16; ++j) step[j] = j * inc;
    std::uint32_t base = start;
    for (std::size_t b = begin; b < end; b += 16, base += 16 * inc)
      for (unsigned j = 0; j < 16; ++j)
        p[b + j] = static_cast<std::uint16_t>((base + step[j]) >> 9);
  }
  p[begin] = static_cast<std::uint16_t>(first >> 9);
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
  // The samples at which each slow rate index (below 48) steps: those of one to three clock
  // shifts, gathered the first time a pass of this segment needs them (slow_made says which).
  std::uint64_t slow_mask[48][opl2::kStepWords] = {};
  std::uint64_t slow_made = 0;
  std::size_t step_words = 0;  // the words of this segment's rows of bits
  const std::uint64_t* slow_steps(unsigned ri) {
    std::uint64_t* const mask = slow_mask[ri];
    if (!(slow_made >> ri & 1)) {
      slow_made |= std::uint64_t{1} << ri;
      const unsigned hi = ri >> 2, lo = ri & 3;
      for (std::size_t w = 0; w < step_words; ++w)
        mask[w] = step_mask[12 - hi][w] | (lo & 2 ? step_mask[13 - hi][w] : 0) |
                  (lo & 1 ? step_mask[14 - hi][w] : 0);
    }
    return mask;
  }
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
  // The rhythm voices' phase indices, and what they are made of: the hi-hat's and the cymbal's
  // phases (their accumulators' part), and the noise bits of the hi-hat (bit 0) and the snare
  // (bit 1).
  std::uint16_t hh_acc[kPadded] = {};
  std::uint16_t tc_acc[kPadded] = {};
  std::uint8_t noise_bits[kPadded] = {};
  std::int16_t hh_phase[kPadded] = {};
  std::int16_t sd_phase[kPadded] = {};
  std::int16_t tc_phase[kPadded] = {};
};

// The pieces of a segment of n for some slots, cut at each write to any of them: piece(begin,
// end) for each, with the writes to them that land at the piece's start landed and decoded.
template <typename F>
void Opl2::in_pieces(std::uint32_t slots, std::size_t n, F&& piece) {
  std::uint32_t next[18];
  for (std::uint32_t todo = slots; todo; todo &= todo - 1)
    next[std::countr_zero(todo)] = first_event_[std::countr_zero(todo)];
  for (std::size_t begin = 0; begin < n;) {
    std::size_t end = n;
    for (std::uint32_t todo = slots; todo; todo &= todo - 1) {
      std::uint32_t& e = next[std::countr_zero(todo)];
      for (; e != kNoEvent; e = events_[e].next) {
        const Event& ev = events_[e];
        const auto at = static_cast<std::size_t>(ev.sample - sample_);
        if (at > begin) {
          end = std::min(end, at);
          break;
        }
        land(ev);
      }
    }
    if (stale_ & slots) decode_slots(stale_ & slots);
    piece(begin, end);
    begin = end;
  }
}

}  // namespace pc
