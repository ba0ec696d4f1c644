// The phase generators and the operators' outputs: each operator's 19-bit accumulator read
// through its waveform, the envelope's attenuation added, the exponent ROM's output; the
// modulators with feedback run interleaved, the carriers heard over a whole segment together,
// and a channel written to inside a segment in pieces from write to write.
#include <algorithm>

#include "pc/opl2.h"
#include "pc/opl2/roms.h"
#include "pc/opl2/segment.h"

namespace pc {

using namespace opl2;

// The output of one operator over samples [begin, end) of the segment, made from sample
// `from` on (the samples before are not needed). A carrier adds its output to mix (times kMul;
// att8 gates it); a modulator writes its raw output to out (an off envelope still gives 0 or -1
// there) and keeps the last two as its history. The phase accumulator moves on over all the
// samples either way.
template <Opl2::PhaseIn kIn, bool kCarrier, int kMul>
void Opl2::output_pass(Operator& op, std::size_t begin, std::size_t end, std::size_t from,
                       bool restart, const std::uint16_t* att8, const std::int16_t* in,
                       std::int16_t* out, std::int32_t* mix) {
  const Roms& rom = kRoms;
  const std::uint16_t* const wave = rom.wave[op.wave];
  const std::int16_t* const table = rom.out;
  const std::uint32_t inc = op.inc;
  // Sample begin sees the accumulator as it was, sample begin + j (j >= 1) start + j * inc.
  const std::uint32_t start = restart ? 0 : op.acc;
  auto sample = [&](std::size_t i, std::uint32_t acc) {
    unsigned p;
    if constexpr (kIn == PhaseIn::kGiven)
      p = static_cast<unsigned>(in[i]);
    else if constexpr (kIn == PhaseIn::kModulated)
      p = static_cast<unsigned>(static_cast<int>(acc >> 9) + in[i]) & 1023;
    else
      p = (acc >> 9) & 1023;
    const int v = table[std::size_t{wave[p]} + att8[i]];
    if constexpr (kCarrier)
      mix[i] += v * kMul;
    else
      out[i] = static_cast<std::int16_t>(v);
  };
  std::size_t i = std::max(from, begin);
  if (i == begin && begin < end) {
    sample(begin, op.acc);
    i = begin + 1;
  }
  if (i < end) {
    // The accumulator wraps at 2^32 here; its low 19 bits are the chip's.
    std::uint32_t acc = start + static_cast<std::uint32_t>(i - begin) * inc;
    for (; i < end; ++i) {
      sample(i, acc);
      acc += inc;
    }
  }
  op.acc = (start + static_cast<std::uint32_t>(end - begin) * inc) & kAccMask;
  if constexpr (!kCarrier) {
    if (end - begin >= 2) {
      op.out1 = out[end - 1];
      op.out2 = out[end - 2];
    } else if (end > begin) {
      op.out2 = op.out1;
      op.out1 = out[begin];
    }
  }
}

namespace {

// The accumulator's part of the phase index over [begin, end): sample begin sees `first`, sample
// begin + j (j >= 1) start + j * inc (wrapping at 2^32; the low 19 bits are the chip's, and the
// index is kept mod 1024). In whole blocks of 16 (the rows hold them), which the compiler turns
// into vector code; a short stretch one by one.
void phase_row(std::uint16_t* p, std::size_t begin, std::size_t end, std::uint32_t first,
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

// The modulator's outputs added to the phase indices (mod 1024), in blocks of 16.
void add_modulation(std::uint16_t* __restrict p, const std::int16_t* __restrict in, std::size_t n) {
  for (std::size_t b = 0; b < n; b += 16)
    for (unsigned j = 0; j < 16; ++j) p[b + j] = static_cast<std::uint16_t>(p[b + j] + in[b + j]);
}

}  // namespace

// Feedback modulators, kLanes at a time, over samples [begin, end) of the segment: the phase
// index is the accumulator plus (o[n-1] + o[n-2]) >> (9 - FB). The accumulator's part does not
// depend on the outputs, so it is worked out first; the interleaved loop then holds only the
// chains through the feedback. Lane k keeps its rows in lane_att8[k], lane_phase[k] and
// lane_out[k] (where the two entries before sample i's output, at i + 2, are the history), so
// the loop addresses them all from one base, and only the last output of each lane stays in a
// register.
template <int kLanes>
void Opl2::feedback_lanes(const Lane* lanes, std::size_t begin, std::size_t end) {
  Scratch& s = *scratch_;
  const Roms& rom = kRoms;
  const std::int16_t* const table = rom.out;
  const std::uint16_t* wave[kLanes];
  unsigned shift[kLanes];
  for (int k = 0; k < kLanes; ++k) {
    Operator& op = *lanes[k].op;
    wave[k] = rom.wave[op.wave];
    s.lane_out[k][begin] = op.out2;
    s.lane_out[k][begin + 1] = op.out1;
    shift[k] = op.fb_shift;
    // Sample begin sees the accumulator as it was; after a key-on it starts again from 0.
    const std::uint32_t start = lanes[k].restart ? 0 : op.acc, inc = op.inc;
    phase_row(s.lane_phase[k], begin, end, op.acc, start, inc);
    op.acc = (start + static_cast<std::uint32_t>(end - begin) * inc) & kAccMask;
  }
  for (std::size_t i = begin; i < end; ++i)
#pragma GCC unroll 9
    for (int k = 0; k < kLanes; ++k) {
      // The last output is read back from the row: the compiler keeps it in a register, and
      // the lane needs no copy of its own. Unsigned indices need no sign extension.
      const int fb = (s.lane_out[k][i + 1] + s.lane_out[k][i]) >> shift[k];
      const unsigned p = static_cast<unsigned>(s.lane_phase[k][i] + fb) & 1023;
      s.lane_out[k][i + 2] = table[std::size_t{wave[k][p]} + s.lane_att8[k][i]];
    }
  for (int k = 0; k < kLanes; ++k) {
    Operator& op = *lanes[k].op;
    op.out1 = s.lane_out[k][end + 1];
    op.out2 = s.lane_out[k][end];
  }
}

// Carriers of melodic channels over the whole segment, kCarriers at a time, their outputs added
// up in one loop into target. Carrier k keeps its envelope in car_att8[kRow + k] and its phase
// index in car_phase[kRow + k], with its modulator's output already added (none when the
// channel is additive): these do not depend on each other, so they are worked out first, in
// vector code.
template <int kCarriers, int kRow>
void Opl2::carrier_lanes(const CarrierLane* lanes, std::size_t n, std::int32_t* target) {
  Scratch& s = *scratch_;
  const Roms& rom = kRoms;
  const std::int16_t* const table = rom.out;
  const std::uint16_t* const waves = &rom.wave[0][0];
  std::size_t wave_at[kCarriers];  // where the carrier's waveform starts among the four
  for (int k = 0; k < kCarriers; ++k) {
    Operator& op = *lanes[k].op;
    wave_at[k] = std::size_t{1024} * op.wave;
    // Sample 0 sees the accumulator as it was; after a key-on it starts again from 0.
    std::uint16_t* const p = s.car_phase[kRow + k];
    const std::uint32_t start = lanes[k].restart ? 0 : op.acc, inc = op.inc;
    phase_row(p, 0, n, op.acc, start, inc);
    if (lanes[k].in) add_modulation(p, lanes[k].in, n);
    op.acc = (start + static_cast<std::uint32_t>(n) * inc) & kAccMask;
  }
  for (std::size_t i = 0; i < n; ++i) {
    int sum = 0;
#pragma GCC unroll 9
    for (int k = 0; k < kCarriers; ++k)
      sum += table[std::size_t{waves[wave_at[k] + (s.car_phase[kRow + k][i] & std::size_t{1023})]} +
                   s.car_att8[kRow + k][i]];
    target[i] += sum;
  }
}

// A modulator with feedback whose envelope stays off over [begin, end): every output is 0, or -1
// on the negative half-wave of the sine, so the feedback moves the phase index by 0 or -1, which
// changes the half-wave only where the index is 0 or 512. The outputs are the accumulator's
// half-wave but there, where they follow the two before.
void Opl2::silent_feedback(Operator& op, std::size_t begin, std::size_t end, std::int16_t* out) {
  // No key-on comes: sample begin + j sees start + j * inc.
  const std::uint32_t start = op.acc, inc = op.inc;
  const std::int16_t out1 = op.out1, out2 = op.out2;
  // The output `back` samples before sample i, from the history before begin.
  auto before = [&](std::size_t i, std::size_t back) -> std::int16_t {
    if (i >= begin + back) return out[i - back];
    return begin + back - i == 1 ? out1 : out2;
  };
  if (op.wave == 0) {
    // The half-wave is bit 18 of the accumulator, bit 9 of the index.
    std::uint32_t acc = start;
    for (std::size_t i = begin; i < end; ++i, acc += inc)
      out[i] = static_cast<std::int16_t>(-static_cast<int>((acc >> 18) & 1));
    // Then the samples whose index is 0 or 512 (the accumulator's low 18 bits below 512), from
    // one such stretch to the next.
    acc = start;
    for (std::size_t i = begin; i < end;) {
      const std::uint32_t low = acc & 0x3FFFF;
      if (low >= 512) {
        const std::size_t skip = inc ? (0x40000 - low + inc - 1) / inc : end - i;
        i += skip;
        acc += static_cast<std::uint32_t>(skip) * inc;
        continue;
      }
      const int fb = (before(i, 1) + before(i, 2)) >> op.fb_shift;
      const unsigned p = (((acc >> 9) & 1023) + static_cast<unsigned>(fb)) & 1023;
      out[i] = static_cast<std::int16_t>(-static_cast<int>(p >> 9));
      ++i;
      acc += inc;
    }
  } else {  // the other waveforms give 0 at any phase
    std::fill(out + begin, out + end, std::int16_t{0});
  }
  op.out1 = before(end, 1);
  op.out2 = before(end, 2);
  op.acc = (start + static_cast<std::uint32_t>(end - begin) * inc) & kAccMask;
}

namespace {

// Calls f.template operator()<count>() for a count of 1..kMax (nothing for 0): the loops over
// several lanes are made for each count, so that the compiler unrolls them.
template <int kMax, typename F>
void with_count(int count, F&& f) {
  if constexpr (kMax > 0) {
    if (count == kMax)
      f.template operator()<kMax>();
    else
      with_count<kMax - 1>(count, f);
  }
}

// Outputs of [begin, end) that must be made from sample `from` on include the last two: the
// feedback history.
inline std::size_t with_history(std::size_t from, std::size_t begin, std::size_t end) {
  return std::min(from, std::max(begin, end - std::min<std::size_t>(end, 2)));
}

}  // namespace

// The modulator of a melodic channel (or of the bass drum) over samples [begin, end) of a segment
// of n: its envelope, and its outputs unless it feeds back (then the caller runs it as a lane, in
// rows `lane_row`). Of its outputs only what the carrier and the feedback history need is made.
Opl2::Piece Opl2::modulator_piece(unsigned c, std::size_t begin, std::size_t end, std::size_t n,
                                  bool listen, std::size_t lane_row) {
  Scratch& s = *scratch_;
  Operator& m = op_[modulator_slot(c)];
  const Operator& k = op_[modulator_slot(c) + 3];
  Piece piece;
  piece.additive = k.regs.c0 & 1;
  piece.carrier_from = carrier_from(idle(k.level, k.eg, k.key), c >= 6, listen, begin, end, n);
  const bool silent = idle(m.level, m.eg, m.key);
  // Test bit 0 (full level) makes a silent modulator's outputs other than 0 or -1.
  const bool quiet = silent && !(test_ & 1);
  // In rhythm mode the bass drum's op1 is not heard on its own.
  const bool bass_drum = c == 6 && (op_[12].regs.bd_out & 0x20);
  piece.mod_heard = piece.additive && listen && !silent && !bass_drum;
  if (m.fb_shift && quiet) {
    envelope_pass(m, begin, end, Arrays::kNone, nullptr, nullptr);
    silent_feedback(m, begin, end, s.mod[c]);
    piece.mod_out = s.mod[c];
  } else if (m.fb_shift) {
    piece.restart =
        envelope_pass(m, begin, end, Arrays::kModulator, s.lane_att8[lane_row], s.gate[c]);
    piece.mod_out = s.lane_out[lane_row] + 2;
    piece.lane = true;
  } else {
    const std::size_t from = with_history(
        piece.additive ? (piece.mod_heard ? begin : end) : piece.carrier_from, begin, end);
    const bool restart = envelope_pass(m, begin, end, Arrays::kModulator, s.att8[c], s.gate[c]);
    output_pass<PhaseIn::kPlain, false, 1>(m, begin, end, from, restart, s.att8[c], nullptr,
                                           s.mod[c], nullptr);
    piece.mod_out = s.mod[c];
  }
  return piece;
}

// The carrier of a melodic channel or of the bass drum over [begin, end), its output times kMul,
// and the modulator too where additive and heard.
template <int kMul>
void Opl2::carrier_piece(unsigned c, std::size_t begin, std::size_t end, const Piece& piece) {
  Scratch& s = *scratch_;
  Operator& k = op_[modulator_slot(c) + 3];
  std::int32_t* const target = c >= 6 ? s.late + 1 : s.mix;
  const bool heard = piece.carrier_from < end;
  const bool restart =
      envelope_pass(k, begin, end, heard ? Arrays::kCarrier : Arrays::kNone, s.att8[9], nullptr);
  if (piece.additive) {
    output_pass<PhaseIn::kPlain, true, kMul>(k, begin, end, piece.carrier_from, restart, s.att8[9],
                                             nullptr, nullptr, target);
    if (piece.mod_heard)
      for (std::size_t i = begin; i < end; ++i) s.mix[i] += piece.mod_out[i] & s.gate[c][i];
  } else {
    output_pass<PhaseIn::kModulated, true, kMul>(k, begin, end, piece.carrier_from, restart,
                                                 s.att8[9], piece.mod_out, nullptr, target);
  }
}

// The melodic channels 0..channels-1 over the whole segment, but those written to inside it
// (in_pieces). All modulators with feedback run in one interleaved loop.
void Opl2::run_melodic(std::size_t n, bool listen, unsigned channels, unsigned in_pieces) {
  Scratch& s = *scratch_;
  Lane lanes[9];
  int lane_count = 0;
  Piece pieces[9];
  for (unsigned c = 0; c < channels; ++c) {
    if (in_pieces & (1u << c)) continue;
    pieces[c] = modulator_piece(c, 0, n, n, listen, static_cast<std::size_t>(lane_count));
    if (pieces[c].lane) lanes[lane_count++] = Lane{&op_[modulator_slot(c)], pieces[c].restart};
  }
  with_count<9>(lane_count, [&]<int k>() { feedback_lanes<k>(lanes, 0, n); });
  // The carriers heard over the whole segment run together, those of channels 0-5 and those of 7
  // and 8 (one sample late); the others, and channel 6 (whose last sample is kept apart), one by
  // one.
  CarrierLane early[6], late[2];
  int early_count = 0, late_count = 0;
  for (unsigned c = 0; c < channels; ++c) {
    if (in_pieces & (1u << c)) continue;
    const Piece& piece = pieces[c];
    if (piece.carrier_from != 0 || c == 6) {
      const std::int32_t before = s.late[n];
      carrier_piece<1>(c, 0, n, piece);
      if (c == 6) carry6_ = s.late[n] - before;
      continue;
    }
    Operator& k = op_[modulator_slot(c) + 3];
    const int row = c < 6 ? early_count : 6 + late_count;
    const bool restart = envelope_pass(k, 0, n, Arrays::kCarrier, s.car_att8[row], nullptr);
    (c < 6 ? early[early_count++] : late[late_count++]) =
        CarrierLane{&k, restart, piece.additive ? nullptr : piece.mod_out};
    if (piece.mod_heard)
      for (std::size_t i = 0; i < n; ++i) s.mix[i] += piece.mod_out[i] & s.gate[c][i];
  }
  with_count<6>(early_count, [&]<int k>() { carrier_lanes<k, 0>(early, n, s.mix); });
  with_count<2>(late_count, [&]<int k>() { carrier_lanes<k, 6>(late, n, s.late + 1); });
}

// The pieces of one operator over a segment of n: piece(begin, end) for each, with the writes to
// its slot that land at the piece's start landed and decoded.
template <typename F>
void Opl2::in_pieces(unsigned slot, std::size_t n, F&& piece) {
  const std::uint64_t end_sample = sample_ + n;
  std::size_t e = events_head_;
  for (std::size_t begin = 0; begin < n;) {
    std::size_t end = n;
    for (; e < events_.size() && events_[e].sample < end_sample; ++e) {
      const Event& ev = events_[e];
      if (ev.slot != slot) continue;
      const auto at = static_cast<std::size_t>(ev.sample - sample_);
      if (at > begin) {
        end = at;
        break;
      }
      land(ev);
    }
    if (stale_ & (1u << slot)) decode_slots(1u << slot);
    piece(begin, end);
    begin = end;
  }
}

// Modulators whose waveform and feedback may change inside the segment, kLanes at a time over
// samples [0, n), from rows: the accumulator's part of the phase index, the attenuation, the
// waveform and the feedback's multiplier of each sample, lane k in rows k. As feedback_lanes.
template <int kLanes>
void Opl2::row_lanes(Operator* const* ops, std::size_t n) {
  Scratch& s = *scratch_;
  const Roms& rom = kRoms;
  const std::int16_t* const table = rom.out;
  const std::uint16_t* const waves = &rom.wave[0][0];
  for (int k = 0; k < kLanes; ++k) {
    s.lane_out[k][0] = ops[k]->out2;
    s.lane_out[k][1] = ops[k]->out1;
  }
  for (std::size_t i = 0; i < n; ++i)
#pragma GCC unroll 9
    for (int k = 0; k < kLanes; ++k) {
      // (o1 + o2) * 2^FB >> 9 is (o1 + o2) >> (9 - FB), and 0 without feedback.
      const int fb = ((s.lane_out[k][i + 1] + s.lane_out[k][i]) * s.lane_mul[k][i]) >> 9;
      const unsigned p = static_cast<unsigned>(s.lane_phase[k][i] + fb) & 1023;
      s.lane_out[k][i + 2] = table[std::size_t{waves[s.lane_wave[k][i] + p]} + s.lane_att8[k][i]];
    }
  for (int k = 0; k < kLanes; ++k) {
    ops[k]->out1 = s.lane_out[k][n + 1];
    ops[k]->out2 = s.lane_out[k][n];
  }
}

// A modulator written to inside the segment, over the whole segment into a row of outputs, which
// it returns. One that has feedback, or may have, gets the lane rows `lane_row` (counted on).
const std::int16_t* Opl2::modulator_in_pieces(unsigned c, std::size_t n, std::size_t& lane_row) {
  Scratch& s = *scratch_;
  const unsigned ms = modulator_slot(c);
  Operator& m = op_[ms];
  bool feedback = m.fb_shift != 0;
  for (std::size_t e = events_head_;
       !feedback && e < events_.size() && events_[e].sample < sample_ + n; ++e)
    feedback = events_[e].slot == ms && events_[e].reg == 0xC0;
  if (!feedback) {
    in_pieces(ms, n, [&](std::size_t begin, std::size_t end) {
      const bool restart = envelope_pass(m, begin, end, Arrays::kModulator, s.att8[c], s.gate[c]);
      output_pass<PhaseIn::kPlain, false, 1>(m, begin, end, begin, restart, s.att8[c], nullptr,
                                             s.mod[c], nullptr);
    });
    return s.mod[c];
  }
  const std::size_t k = lane_row++;
  in_pieces(ms, n, [&](std::size_t begin, std::size_t end) {
    const bool restart =
        envelope_pass(m, begin, end, Arrays::kModulator, s.lane_att8[k], s.gate[c]);
    const std::uint32_t start = restart ? 0 : m.acc;
    phase_row(s.lane_phase[k], begin, end, m.acc, start, m.inc);
    m.acc = (start + static_cast<std::uint32_t>(end - begin) * m.inc) & kAccMask;
    // (The rows are filled in blocks of 16, over the next piece's start, which it fills again.)
    fill_blocks(s.lane_wave[k], begin, end, static_cast<std::uint16_t>(1024 * m.wave));
    fill_blocks(s.lane_mul[k], begin, end,
                static_cast<std::int16_t>(m.fb_shift ? 1 << (9 - m.fb_shift) : 0));
  });
  return s.lane_out[k] + 2;
}

// The carrier of a channel written to inside the segment, in its pieces, from its modulator's
// row of outputs.
void Opl2::carrier_in_pieces(unsigned c, std::size_t n, bool listen, const std::int16_t* mod) {
  Scratch& s = *scratch_;
  const unsigned ks = modulator_slot(c) + 3;
  const Operator& k = op_[ks];
  const std::int32_t before = s.late[n];
  in_pieces(ks, n, [&](std::size_t begin, std::size_t end) {
    Piece piece;
    piece.additive = k.regs.c0 & 1;
    piece.carrier_from = carrier_from(idle(k.level, k.eg, k.key), c >= 6, listen, begin, end, n);
    piece.mod_heard = piece.additive && listen;  // the gate row holds the modulator's silence
    piece.mod_out = mod;
    carrier_piece<1>(c, begin, end, piece);
  });
  if (c == 6) carry6_ = s.late[n] - before;
}

void Opl2::run_channels_in_pieces(unsigned channels, std::size_t n, bool listen) {
  Operator* lanes[9];
  const std::int16_t* mods[9] = {};
  std::size_t lane_count = 0;
  for (unsigned c = 0; c < 9; ++c) {
    if (!(channels & (1u << c))) continue;
    const std::size_t row = lane_count;
    mods[c] = modulator_in_pieces(c, n, lane_count);
    if (lane_count > row) lanes[row] = &op_[modulator_slot(c)];
  }
  with_count<9>(static_cast<int>(lane_count), [&]<int k>() { row_lanes<k>(lanes, n); });
  for (unsigned c = 0; c < 9; ++c)
    if (channels & (1u << c)) carrier_in_pieces(c, n, listen, mods[c]);
}

// What the rhythm voices take from here (rhythm.cpp).
template void Opl2::output_pass<Opl2::PhaseIn::kGiven, false, 1>(Operator&, std::size_t,
                                                                 std::size_t, std::size_t, bool,
                                                                 const std::uint16_t*,
                                                                 const std::int16_t*, std::int16_t*,
                                                                 std::int32_t*);
template void Opl2::output_pass<Opl2::PhaseIn::kPlain, false, 1>(Operator&, std::size_t,
                                                                 std::size_t, std::size_t, bool,
                                                                 const std::uint16_t*,
                                                                 const std::int16_t*, std::int16_t*,
                                                                 std::int32_t*);
template void Opl2::output_pass<Opl2::PhaseIn::kGiven, true, 2>(Operator&, std::size_t, std::size_t,
                                                                std::size_t, bool,
                                                                const std::uint16_t*,
                                                                const std::int16_t*, std::int16_t*,
                                                                std::int32_t*);
template void Opl2::feedback_lanes<1>(const Lane*, std::size_t, std::size_t);
template void Opl2::carrier_piece<2>(unsigned, std::size_t, std::size_t, const Piece&);

}  // namespace pc
