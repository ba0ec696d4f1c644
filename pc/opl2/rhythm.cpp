// The rhythm voices (BDh bit 5): the bass drum as channel 6, and the hi-hat, snare drum, tom-tom
// and top cymbal from single operators of channels 7 and 8, their phases made from bits of the
// hi-hat's and cymbal's accumulators and of the noise register.
#include <bit>
#include <utility>

#include "pc/opl2.h"
#include "pc/opl2/roms.h"
#include "pc/opl2/segment.h"

namespace pc {

using namespace opl2;

namespace {

// The noise LFSR stepped 18 times (once per slot): two batches of 9, since a new bit shifted in
// at bit 22 reaches the tap at bit 14 only after 8 more steps.
inline std::uint32_t noise_step18(std::uint32_t s) {
  for (int k = 0; k < 2; ++k) {
    const std::uint32_t bits = (s ^ (s >> 14)) & 0x1FF;
    s = (s >> 9) | (bits << 14);
  }
  return s;
}

// The noise register runs all the time, 18 steps a sample; it is only looked at in rhythm
// mode, so it is brought up to date then, in jumps: jump[k] holds, for each bit of the
// register, what 18 * 2^k steps make of it (the register is linear in its bits).
struct NoiseJumps {
  std::uint32_t jump[64][23];
  NoiseJumps() {
    for (unsigned b = 0; b < 23; ++b) jump[0][b] = noise_step18(1u << b);
    for (unsigned k = 1; k < 64; ++k)
      for (unsigned b = 0; b < 23; ++b) jump[k][b] = apply(jump[k - 1], jump[k - 1][b]);
  }
  static std::uint32_t apply(const std::uint32_t (&m)[23], std::uint32_t s) {
    std::uint32_t out = 0;
    for (; s; s &= s - 1) out ^= m[std::countr_zero(s)];
    return out;
  }
};

}  // namespace

std::uint32_t opl2::noise_after(std::uint32_t s, std::uint64_t samples) {
  static const NoiseJumps j;
  for (unsigned k = 0; samples; ++k, samples >>= 1)
    if (samples & 1) s = NoiseJumps::apply(j.jump[k], s);
  return s;
}

// The phases of the hi-hat, snare and cymbal over samples [begin, end) of the segment (in the
// scratch rows), from the hi-hat's and the cymbal's accumulators and the noise register; the
// noise and the cymbal's phase as the hi-hat sees it move on.
void Opl2::rhythm_phases(std::size_t begin, std::size_t end) {
  Scratch& s = *scratch_;
  // Phases of the hi-hat (channel 7 op1, slot 13) and top cymbal (channel 8 op2, slot 17) as
  // their accumulators run this segment, and the noise bits of the hi-hat and snare slots.
  const Operator& hh = op_[13];
  const Operator& tc = op_[17];
  std::uint32_t a_hh = hh.acc, a_tc = tc.acc;
  const bool hh_restart = hh.key && hh.eg == kRelease;
  const bool tc_restart = tc.key && tc.eg == kRelease;
  // Test bit 7 holds it at all ones from the sample after the one it lands in.
  const bool noise_held = test_ & 0x80;
  const std::uint64_t first = sample_ + begin;
  std::uint32_t noise = first == hold_at_ ? noise_at_hold_
                        : noise_held      ? 0x7FFFFFu
                                          : noise_after(noise_, first - noise_sample_);
  // The hi-hat's slot comes before the cymbal's: it sees the cymbal's phase of the sample
  // before.
  unsigned cymbal = cymbal_bits_;
  for (std::size_t i = begin; i < end; ++i) {
    const unsigned h = (a_hh >> 9) & 1023, t = (a_tc >> 9) & 1023;
    const unsigned h2 = (h >> 2) & 1, h3 = (h >> 3) & 1, h7 = (h >> 7) & 1, h8 = (h >> 8) & 1;
    const unsigned t3 = (t >> 3) & 1, t5 = (t >> 5) & 1;
    const unsigned c3 = (cymbal >> 3) & 1, c5 = (cymbal >> 5) & 1;
    const unsigned r_hh = (h2 ^ h7) | (h3 ^ c5) | (c3 ^ c5);
    const unsigned r_tc = (h2 ^ h7) | (h3 ^ t5) | (t3 ^ t5);
    const unsigned noise_hh = (noise >> 13) & 1, noise_sd = (noise >> 16) & 1;
    s.hh_phase[i] = static_cast<std::int16_t>(r_hh << 9 | ((r_hh ^ noise_hh) ? 0xD0 : 0x34));
    s.sd_phase[i] = static_cast<std::int16_t>(h8 << 9 | (h8 ^ noise_sd) << 8);
    s.tc_phase[i] = static_cast<std::int16_t>(r_tc << 9 | 0x100);
    cymbal = t;
    noise = noise_held ? 0x7FFFFF : noise_step18(noise);
    a_hh = ((i == begin && hh_restart ? 0 : a_hh) + hh.inc) & kAccMask;
    a_tc = ((i == begin && tc_restart ? 0 : a_tc) + tc.inc) & kAccMask;
  }
  noise_ = noise;
  noise_sample_ = sample_ + end;
  cymbal_bits_ = static_cast<std::uint16_t>(cymbal);
}

// All of channels 6-8 play drums, each voice from one write to its slots to the next.
void Opl2::run_rhythm(std::size_t n, bool listen) {
  const std::uint64_t end_sample = sample_ + n;
  std::size_t e = events_head_;
  for (std::size_t begin = 0; begin < n;) {
    std::size_t end = n;
    for (; e < events_.size() && events_[e].sample < end_sample; ++e) {
      const Event& ev = events_[e];
      if (ev.slot < 12 || ev.slot == kWholeChip) continue;
      const auto at = static_cast<std::size_t>(ev.sample - sample_);
      if (at > begin) {
        end = at;
        break;
      }
      land(ev);
    }
    constexpr std::uint32_t kDrumSlots = kAllSlots & ~((1u << 12) - 1);
    if (stale_ & kDrumSlots) decode_slots(stale_ & kDrumSlots);
    drums_piece(begin, end, n, listen);
    begin = end;
  }
}

void Opl2::drums_piece(std::size_t begin, std::size_t end, std::size_t n, bool listen) {
  Scratch& s = *scratch_;
  rhythm_phases(begin, end);
  // Bass drum: channel 6 as FM (or op2 alone with CNT = 1), doubled, one sample late.
  const Piece piece = modulator_piece(6, begin, end, n, listen, 0);
  if (piece.lane) {
    const Lane lane{&op_[12], piece.restart};
    feedback_lanes<1>(&lane, begin, end);
  }
  carrier_piece<2>(6, begin, end, piece);
  if (end == n) carry6_ = s.late[n];  // the first of the late carriers there
  // Hi-hat and tom-tom (op1s, heard at once) and snare and cymbal (op2s, one sample late),
  // each doubled.
  auto early = [&](unsigned slot, unsigned j, const std::int16_t* phase) {
    Operator& o = op_[slot];
    const bool heard = listen && !idle(o.level, o.eg, o.key);
    const bool r = envelope_pass(o, begin, end, Arrays::kModulator, s.att8[j], s.gate[j]);
    const std::size_t from = heard ? begin : end;
    const std::int16_t out1 = o.out1, out2 = o.out2;
    if (phase)
      output_pass<PhaseIn::kGiven, false, 1>(o, begin, end, from, r, s.att8[j], phase, s.mod[j],
                                             nullptr);
    else
      output_pass<PhaseIn::kPlain, false, 1>(o, begin, end, from, r, s.att8[j], nullptr, s.mod[j],
                                             nullptr);
    // Their outputs do not enter their feedback history.
    o.out1 = out1;
    o.out2 = out2;
    if (heard)
      for (std::size_t i = begin; i < end; ++i) s.mix[i] += (s.mod[j][i] & s.gate[j][i]) * 2;
  };
  early(13, 1, s.hh_phase);
  early(14, 2, nullptr);
  auto late = [&](unsigned slot, unsigned j, const std::int16_t* phase) {
    Operator& o = op_[slot];
    const std::size_t from = carrier_from(idle(o.level, o.eg, o.key), true, listen, begin, end, n);
    const bool r = envelope_pass(o, begin, end, from < end ? Arrays::kCarrier : Arrays::kNone,
                                 s.att8[j], nullptr);
    output_pass<PhaseIn::kGiven, true, 2>(o, begin, end, from, r, s.att8[j], phase, nullptr,
                                          s.late + 1);
  };
  late(16, 4, s.sd_phase);
  late(17, 5, s.tc_phase);
}

bool Opl2::drums() const {
  std::uint8_t any = rhythm_out_ ? 0x20 : 0;
  for (unsigned k = 12; k < 18; ++k) {
    const OperatorRegs& r = op_[k].regs;
    any |= r.bd | r.bd_mod | r.bd_out;
  }
  return any & 0x20;
}

bool Opl2::drums_mixed() const {
  const unsigned on = rhythm_out_ ? 0x20 : 0;
  unsigned differ = 0;
  for (unsigned k = 12; k < 18; ++k) {
    const OperatorRegs& r = op_[k].regs;
    differ |= (r.bd & 0x20) ^ on;
    if (k >= 13 && k != 15) differ |= (r.bd_mod & 0x20) ^ on;
    if (k < 16) differ |= (r.bd_out & 0x20) ^ on;
  }
  return differ;
}

// One sample of channels 6-8 while their slots do not agree on the drums (the sample where a
// BDh write lands between their moments): each slot plays its drum or its part of the channel
// as its own copies of BDh say, one stage at a time, and the sum doubles the late drums as its
// copy says.
void Opl2::run_drums_sample(bool listen) {
  Scratch& s = *scratch_;
  const Roms& rom = kRoms;
  rhythm_phases(0, 1);
  // Every slot's envelope for the sample (8 x its attenuation, and whether it is heard).
  struct Env {
    unsigned att8;
    bool heard, restart;
  };
  auto envelope = [&](unsigned k) {
    Env e{};
    e.restart = envelope_pass(op_[k], 0, 1, Arrays::kModulator, s.att8[k - 12], s.gate[k - 12]);
    e.att8 = s.att8[k - 12][0];
    e.heard = s.gate[k - 12][0] != 0;
    return e;
  };
  auto output = [&](unsigned k, unsigned phase, unsigned att8) {
    return static_cast<int>(rom.out[std::size_t{rom.wave[op_[k].wave][phase & 1023]} + att8]);
  };
  auto feedback = [&](const Operator& o) {
    return o.fb_shift ? (o.out1 + o.out2) >> o.fb_shift : 0;
  };
  auto remember = [](Operator& o, int v) {
    o.out2 = o.out1;
    o.out1 = static_cast<std::int16_t>(v);
  };
  auto drum = [](std::uint8_t copy) { return (copy & 0x20) != 0; };
  Env env[6];
  for (unsigned k = 12; k < 18; ++k) env[k - 12] = envelope(k);
  int early = 0, late6 = 0, late78 = 0;
  // Channel 6: the bass drum's op1 is its channel's modulator either way, but it is not heard on
  // its own; its carrier is doubled.
  {
    Operator& m = op_[12];
    Operator& k = op_[15];
    const Env& em = env[0];
    const Env& ek = env[3];
    const int vm = output(12, (m.acc >> 9) + static_cast<unsigned>(feedback(m)), em.att8);
    remember(m, vm);
    const bool additive = k.regs.c0 & 1;
    const int vk = output(15, (k.acc >> 9) + static_cast<unsigned>(additive ? 0 : vm), ek.att8);
    if (ek.heard) late6 = vk * (drum(k.regs.bd_out) ? 2 : 1);
    if (additive && em.heard && !drum(m.regs.bd_out)) early += vm;
  }
  // Channels 7 and 8: the hi-hat and the tom-tom (op1s), the snare and the cymbal (op2s).
  struct Voice {
    unsigned m, k;
    const std::int16_t* m_phase;  // the hi-hat's (the tom-tom keeps its own)
    const std::int16_t* k_phase;
  };
  const Voice voices[2] = {{13, 16, s.hh_phase, s.sd_phase}, {14, 17, nullptr, s.tc_phase}};
  for (const Voice& v : voices) {
    Operator& m = op_[v.m];
    Operator& k = op_[v.k];
    const Env& em = env[v.m - 12];
    const Env& ek = env[v.k - 12];
    // As a drum, op1 has no feedback and its output does not enter the history, each by its own
    // stage's copy of BDh: the phase by the phase generator's, the feedback by the modulation
    // input's, the history by the sum's (it takes the output where the sum does).
    const bool m_drum = drum(m.regs.bd);
    const unsigned m_phase =
        m_drum && v.m_phase ? static_cast<unsigned>(v.m_phase[0]) : (m.acc >> 9);
    const int fb = drum(m.regs.bd_mod) ? 0 : feedback(m);
    const int vm = output(v.m, m_phase + static_cast<unsigned>(fb), em.att8);
    if (!drum(m.regs.bd_out)) remember(m, vm);
    const bool additive = k.regs.c0 & 1;
    if (em.heard) early += drum(m.regs.bd_out) ? 2 * vm : additive ? vm : 0;
    const unsigned k_phase = drum(k.regs.bd) ? static_cast<unsigned>(v.k_phase[0]) : (k.acc >> 9);
    const int mod = drum(k.regs.bd_mod) || additive ? 0 : vm;
    const int vk = output(v.k, k_phase + static_cast<unsigned>(mod), ek.att8);
    if (ek.heard) late78 += vk * (rhythm_out_ ? 2 : 1);
  }
  for (unsigned k = 12; k < 18; ++k) {
    Operator& o = op_[k];
    o.acc = ((env[k - 12].restart ? 0 : o.acc) + o.inc) & kAccMask;
  }
  if (listen) s.mix[0] += early;
  s.late[1] += late6 + late78;
  carry6_ = late6;
}

}  // namespace pc
