// The chip's samples, segment by segment: during a segment no register of the whole chip
// changes, so every operator runs its own loop over all the segment's samples (phase, envelope,
// ROM look-ups) before the next one starts; a channel whose registers change inside the segment
// runs its loops in pieces between the changes. Per-sample values shared by all operators (the
// envelope clock, tremolo) are worked out once per segment, and the sum goes through the DAC.
#include <algorithm>

#include "pc/opl2.h"
#include "pc/opl2/segment.h"

namespace pc {

using namespace opl2;

Opl2::ScratchRows::ScratchRows() : rows_(std::make_unique<Scratch>()) {}
Opl2::ScratchRows::~ScratchRows() = default;

// YM3014B: the DAC receives a 10-bit mantissa and a 3-bit exponent, so above 511 the low bits
// are lost (floor): 512-1023 in steps of 2, ..., 16384-32767 in steps of 64. Written without a
// bit count or branches, so that blocks of samples convert in vector code.
namespace {

inline std::int16_t dac(std::int32_t sum) {
  const std::int32_t v = std::max(-32768, std::min(32767, sum));
  const std::int32_t magnitude = v ^ (v >> 31);
  // One bit is lost for each bit of the magnitude above bit 8: its bits above bit 8, moved down,
  // smeared into every lower bit.
  const std::int32_t t = magnitude >> 9;
  const std::int32_t lost = t | t >> 1 | t >> 2 | t >> 3 | t >> 4 | t >> 5;
  return static_cast<std::int16_t>(v & ~lost);
}

void dac_block(std::int16_t* __restrict out, const std::int32_t* __restrict mix,
               const std::int32_t* __restrict late) {
  for (int j = 0; j < 16; ++j) out[j] = dac(mix[j] + late[j]);
}

}  // namespace

std::int16_t Opl2::dac_output(std::int32_t sum) { return dac(sum); }

void Opl2::reset() { *this = Opl2{}; }

void Opl2::generate(std::int16_t* out, std::size_t count) {
  while (count > 0) {
    land_events();
    // A segment ends where the vibrato position changes (every 1024 samples), where a write
    // lands that changes how its samples are made (ends_segment), and at a composite-sine-mode
    // key-on.
    std::size_t n = std::min<std::size_t>(count, kSegmentSamples);
    n = std::min<std::size_t>(n, 1024 - (lfo_count(sample_) & 1023));
    const bool csm = csm_nts_ & 0x80;
    // Test bits 2 and 3 (phase held, LFOs stepped) change the chip every sample, and so does a
    // sample whose slots of channels 6-8 do not agree on the drums.
    if (csm_key_ || csm_start_ || (test_ & 0x0C) || drums_mixed())
      n = 1;
    else if (csm && ((timers_.ctl & 1) || timers_.stopping[0]))
      n = timers_.samples_to_overflow(sample_, n);
    for (std::size_t e = events_head_; e < events_.size() && events_[e].sample < sample_ + n; ++e) {
      const Event& ev = events_[e];
      if (ends_segment(ev)) {
        n = static_cast<std::size_t>(ev.sample - sample_);
        break;
      }
    }
    const std::uint64_t t1_before = timers_.t1_overflows;
    run_segment(out, n);
    csm_key_ = csm && (timers_.t1_overflows != t1_before || csm_start_);
    csm_start_ = false;
    if (out) out += n;
    count -= n;
  }
}

std::size_t Opl2::Timers::samples_to_overflow(std::uint64_t sample, std::size_t most) const {
  // Stopping, it may overflow only at the end of this sample; counting fast, it is run on.
  if (stopping[0]) return 1;
  if (fast) {
    Timers t = *this;
    for (std::size_t i = 1; i < most; ++i) {
      const std::uint64_t before = t.t1_overflows;
      t.advance(sample + i - 1, 1);
      if (t.t1_overflows != before) return i;
    }
    return most;
  }
  // Timer 1 ticks after samples 3, 7, ...; a timer starting now misses a tick after this one.
  const unsigned c = on[0] && !reload[0] ? count[0] : preset[0];
  const std::size_t ticks = 256 - c;
  const std::size_t from = on[0] ? 0 : 1;
  const std::size_t first_tick = from + ((3 - ((sample + from) & 3)) & 3);
  return std::min(most, first_tick + 4 * (ticks - 1) + 1);
}

void Opl2::run_segment(std::int16_t* out, std::size_t n) {
  Scratch& s = *scratch_;
  decode_operators();
  // Tremolo: a triangle 0..105..0 over 210 positions of 64 samples; it steps one sample after
  // the vibrato's boundaries. DAM selects 4.8 dB (>> 2) or 1 dB (>> 4), for each slot.
  envelope_clock(n);
  // Only the depths some slot has (or may take inside the segment) are needed.
  bool shallow = false, deep = false;
  for (const Operator& o : op_) (o.deep_am ? deep : shallow) = true;
  for (std::size_t e = events_head_; e < events_.size() && events_[e].sample < sample_ + n; ++e)
    if (events_[e].reg == kCopyBd && events_[e].slot != kWholeChip) shallow = deep = true;
  for (std::size_t i = 0; i < n;) {
    const std::uint64_t m = sample_ + i, count = lfo_count(m);
    const bool hold_lands = m == hold_at_;
    const unsigned pos = hold_lands ? trem_at_hold_ : tremolo_position(m);
    const std::size_t run =
        count == 0 || hold_lands ? 1 : 64 - ((count - 1) & 63);  // to the next step
    const std::size_t end = std::min(n, i + run);
    const unsigned value = pos < 105 ? pos : 210 - pos;
    if (shallow) std::fill(s.trem + i, s.trem + end, static_cast<std::uint8_t>(value >> 4));
    if (deep) std::fill(s.trem_deep + i, s.trem_deep + end, static_cast<std::uint8_t>(value >> 2));
    i = end;
  }
  const bool listen = out != nullptr;
  if (listen) std::fill_n(s.mix, n, 0);
  // Of the late carriers, those of channels 7 and 8 are doubled as the sum's copy of the rhythm
  // bit is when they reach the output, channel 6's as the bass drum's was when it was made.
  const bool rhythm = drums();
  s.late[0] = (rhythm_out_ ? 2 : 1) * late_carry_ + carry6_;
  std::fill_n(s.late + 1, n, 0);
  carry6_ = 0;
  // The channels written to inside the segment run in pieces between the writes; the others
  // over the whole segment.
  const std::uint64_t end = sample_ + n;
  unsigned in_pieces = 0;
  const std::size_t events_head_before = events_head_;
  std::size_t e = events_head_;
  for (; e < events_.size() && events_[e].sample < end; ++e) {
    const unsigned slot = events_[e].slot;
    if (slot != kWholeChip) in_pieces |= 1u << (slot % 3 + 3 * (slot / 6));
  }
  const unsigned channels = rhythm ? 6 : 9;
  run_melodic(n, listen, channels, in_pieces);
  run_channels_in_pieces(in_pieces & ((1u << channels) - 1), n, listen);
  if (rhythm && drums_mixed())
    run_drums_sample(listen);
  else if (rhythm)
    run_rhythm(n, listen);
  events_head_ = e;
  if (listen) {
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) dac_block(out + i, s.mix + i, s.late + i);
    for (; i < n; ++i) out[i] = dac(s.mix[i] + s.late[i]);
  }
  late_carry_ = (s.late[n] - carry6_) / (rhythm_out_ ? 2 : 1);
  // The writes of the whole chip that landed inside the segment changed nothing its samples are
  // made of: the timers run on to each, and it takes effect.
  std::uint64_t timers_at = sample_;
  for (std::size_t w = events_head_before; w < e; ++w) {
    const Event& ev = events_[w];
    if (ev.slot != kWholeChip) continue;
    timers_.advance(timers_at, ev.sample - timers_at);
    timers_at = ev.sample;
    land(ev);
  }
  timers_.advance(timers_at, end - timers_at);
  // Test bit 2 holds the phase accumulators at 0: the next sample sees one increment (the
  // segments are one sample long then).
  if (test_ & 0x04)
    for (Operator& o : op_) o.acc = o.inc & kAccMask;
  // Test bit 3 steps both LFOs after every sample (the segments are one sample long then),
  // unless bit 7 holds them: the steps the counter does not make are kept apart.
  if ((test_ & 0x88) == 0x08) {
    const std::uint64_t c = lfo_count(sample_), next = c + 1;
    vib_extra_ = static_cast<std::uint8_t>(vib_extra_ + 1 - ((next >> 10) - (c >> 10)));
    trem_extra_ =
        (trem_extra_ + 1 + 210 - static_cast<unsigned>(tremolo_steps(next) - tremolo_steps(c))) %
        210;
  }
  sample_ += n;
}

}  // namespace pc
