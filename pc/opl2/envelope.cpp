// The envelope generator: one global counter clocks every operator's 9-bit envelope through
// attack, decay, sustain and release, at a rate from its registers and key scaling. A pass runs
// one operator's envelope over a stretch of a segment and records what it is heard at.
#include <algorithm>
#include <array>
#include <bit>

#include "pc/opl2.h"
#include "pc/opl2/roms.h"
#include "pc/opl2/segment.h"

namespace pc {

using namespace opl2;

namespace {

// The envelope counter T steps at the end of every EG sample (the odd samples from 3 on). It is
// an 18-bit bit-serial counter whose carry out of the top bit is not cleared at the word's end:
// at the wrap from 2^18 - 1 it reads 0, and the carry comes round into bit 0 on the next pass,
// which adds it to the step: 0 is followed by 2, and the counter runs 0, 2, 3 .. 2^18 - 1 from
// then on. `steps` is how many times it has stepped.
constexpr std::uint64_t kEgCounterWrap = std::uint64_t{1} << 18;
// The counter after `steps` steps, and how many more steps it takes by ones (up to the 0 of the
// next wrap, after which it jumps to 2).
struct EgCount {
  std::uint64_t t, run;
};
constexpr EgCount eg_count(std::uint64_t steps) {
  if (steps <= kEgCounterWrap) return {steps & (kEgCounterWrap - 1), kEgCounterWrap - steps};
  const std::uint64_t k = (steps - kEgCounterWrap) % (kEgCounterWrap - 1);
  return k == 0 ? EgCount{0, 0} : EgCount{k + 1, kEgCounterWrap - 1 - k};
}

// Envelope clock of one sample, packed: bits 3-0 SHIFT (1 + lowest set bit of the counter, 0 if
// its low 13 bits are all 0), bits 5-4 the counter's low two bits, bit 6 "an EG sample": the
// odd samples from 3 on. It depends only on the counter's low 13 bits and the sample's parity.
constexpr unsigned eg_code_of(std::uint64_t t, bool eg_sample) {
  unsigned code = eg_sample ? 64 : 0;
  const unsigned low = static_cast<unsigned>(t & 0x1FFF);
  if (low) code |= static_cast<unsigned>(std::countr_zero(low)) + 1;
  code |= static_cast<unsigned>(t & 3) << 4;
  return code;
}

// The clock codes of the counter's 8192 low values, two samples each: from sample s >= 2 on, the
// counter latched at the end of the last EG sample has stepped (s - 2) / 2 times, and sample s
// has code kEgClock[2 * (T & 1FFFh) + (s & 1)].
constexpr std::size_t kEgClockPeriod = 16384;
constexpr auto kEgClock = [] {
  std::array<std::uint8_t, kEgClockPeriod> t{};
  for (std::size_t j = 0; j < kEgClockPeriod; ++j)
    t[j] = static_cast<std::uint8_t>(eg_code_of(j >> 1, j & 1));
  return t;
}();

// Envelope steps for a rate index (0 = no change, else 4R + RK, max 63) and a clock code:
// how many halvings-of-8 this sample moves the level (0-3).
constexpr auto kStep = [] {
  std::array<std::array<std::uint8_t, 128>, 64> t{};
  constexpr std::uint8_t kInc[4][4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 1, 0}, {1, 1, 1, 0}};
  for (unsigned ri = 1; ri < 64; ++ri) {
    const unsigned hi = std::min(15u, ri >> 2), lo = ri & 3;
    for (unsigned code = 0; code < 128; ++code) {
      const unsigned shift = code & 15, tlo = (code >> 4) & 3;
      const bool eg_sample = code & 64;
      unsigned s = 0;
      if (hi < 12) {
        if (eg_sample) {
          const unsigned sum = hi + shift;
          s = sum == 12 ? 1 : sum == 13 ? (lo >> 1) & 1 : sum == 14 ? lo & 1 : 0;
        }
      } else {
        s = std::min(3u, (hi - 12) + kInc[lo][tlo]);
        if (s == 0 && eg_sample) s = 1;
      }
      t[ri][code] = static_cast<std::uint8_t>(s);
    }
  }
  return t;
}();

using EgPhase = Opl2::EgPhase;

// Levels (in place) to 8 x the total attenuation; a carrier's off samples become kGated. All
// values fit 16 bits (level 511 + base 476 + tremolo 26), which lets these loops vectorize.
// They work in blocks of 16 samples (the scratch arrays hold whole blocks), so the compiler
// can use vectors without a remainder loop.
inline std::uint16_t carrier_attenuation(std::int16_t l, std::uint8_t t, std::int16_t b,
                                         std::uint8_t m) {
  auto e = static_cast<std::int16_t>(l + b + (t & m));
  e = e < 511 ? e : std::int16_t{511};
  return static_cast<std::uint16_t>(l >= std::int16_t{kOff} ? std::int16_t{kGated}
                                                            : static_cast<std::int16_t>(e << 3));
}

inline std::uint16_t modulator_attenuation(std::int16_t l, std::uint8_t t, std::int16_t b,
                                           std::uint8_t m) {
  auto e = static_cast<std::int16_t>(l + b + (t & m));
  e = e < 511 ? e : std::int16_t{511};
  return static_cast<std::uint16_t>(e << 3);
}

// A stretch shorter than a block (the segments between closely spaced writes) goes one by one.
void carrier_attenuations(std::uint16_t* __restrict a, const std::uint8_t* __restrict trem,
                          std::size_t n, unsigned base, unsigned am_mask) {
  const auto b = static_cast<std::int16_t>(base);
  const auto m = static_cast<std::uint8_t>(am_mask);
  if (n < 16) {
    for (std::size_t i = 0; i < n; ++i)
      a[i] = carrier_attenuation(static_cast<std::int16_t>(a[i]), trem[i], b, m);
    return;
  }
  for (std::size_t block = 0; block < (n + 15) / 16; ++block, a += 16, trem += 16)
    for (int j = 0; j < 16; ++j)
      a[j] = carrier_attenuation(static_cast<std::int16_t>(a[j]), trem[j], b, m);
}

// Levels (in place) to 8 x the total attenuation, and the gate: -1 heard, 0 off.
void modulator_attenuations(std::uint16_t* __restrict a, std::int16_t* __restrict gate,
                            const std::uint8_t* __restrict trem, std::size_t n, unsigned base,
                            unsigned am_mask) {
  const auto b = static_cast<std::int16_t>(base);
  const auto m = static_cast<std::uint8_t>(am_mask);
  if (n < 16) {
    for (std::size_t i = 0; i < n; ++i) {
      const auto l = static_cast<std::int16_t>(a[i]);
      gate[i] = l < std::int16_t{kOff} ? std::int16_t{-1} : std::int16_t{0};
      a[i] = modulator_attenuation(l, trem[i], b, m);
    }
    return;
  }
  for (std::size_t block = 0; block < (n + 15) / 16; ++block, a += 16, gate += 16, trem += 16)
    for (int j = 0; j < 16; ++j) {
      const auto l = static_cast<std::int16_t>(a[j]);
      gate[j] = l < std::int16_t{kOff} ? std::int16_t{-1} : std::int16_t{0};
      a[j] = modulator_attenuation(l, trem[j], b, m);
    }
}

// Test bit 0 forces every attenuation to 0 (8 x the attenuation rows); a carrier whose envelope
// is off is still gated.
[[gnu::noinline]] void full_level(std::uint16_t* att8, std::size_t begin, std::size_t end,
                                  bool carrier) {
  for (std::size_t i = begin; i < end; ++i)
    if (!carrier || att8[i] != kGated) att8[i] = 0;
}

// A pass's record of its operator's levels, as the attenuations they make (8 x the total
// attenuation: envelope, total level, key scaling, tremolo; at most 511): levels that change
// sample by sample are written as they are and converted later, in one go from `raw_from_` on.
// A stretch of one level is written converted at once, unless tremolo moves the attenuation
// under it. Each write runs forward and may spill a block's rest past its end, which a later
// write then covers. A carrier's sample whose envelope is off gets kGated; a modulator's gate
// row tells it: -1 heard, 0 off.
class LevelRecord {
 public:
  LevelRecord(std::uint16_t* att8, std::int16_t* gate, const std::uint8_t* trem, unsigned base,
              bool am, bool carrier, std::size_t begin)
      : att8_(att8),
        gate_(gate),
        trem_(trem),
        base_(base),
        am_mask_(am ? 0xFF : 0),
        carrier_(carrier),
        raw_from_(begin) {}

  // The level of sample i, to be converted.
  void set(std::size_t i, unsigned level) { att8_[i] = static_cast<std::uint16_t>(level); }

  // Samples [from, to) at one level.
  void put(std::size_t from, std::size_t to, unsigned level) {
    if (am_mask_) {
      fill_blocks(att8_, from, to, static_cast<std::uint16_t>(level));
      return;
    }
    convert(from);
    if (from >= to) return;
    const auto e = static_cast<std::uint16_t>(8 * std::min(511u, level + base_));
    if (carrier_) {
      fill_blocks(att8_, from, to, level >= kOff ? std::uint16_t{kGated} : e);
    } else {
      fill_blocks(att8_, from, to, e);
      fill_blocks(gate_, from, to, static_cast<std::int16_t>(level < kOff ? -1 : 0));
    }
    raw_from_ = to;
  }

  // Converts the levels written up to `to`.
  void convert(std::size_t to) {
    if (to <= raw_from_) return;
    if (carrier_)
      carrier_attenuations(att8_ + raw_from_, trem_ + raw_from_, to - raw_from_, base_, am_mask_);
    else
      modulator_attenuations(att8_ + raw_from_, gate_ + raw_from_, trem_ + raw_from_,
                             to - raw_from_, base_, am_mask_);
    raw_from_ = to;
  }

 private:
  std::uint16_t* att8_;  // the levels, turned into attenuations in place
  std::int16_t* gate_;
  const std::uint8_t* trem_;
  unsigned base_;
  unsigned am_mask_;
  bool carrier_;
  std::size_t raw_from_;
};

// An envelope as a pass moves it, and what moves it: the rate of each phase (0 = none, else
// 4R + RK), the sustain level and the key.
struct Envelope {
  unsigned level;
  EgPhase eg;
  const std::uint8_t* rate;
  unsigned sustain_level;
  bool key;

  // The steps of the current phase's rate, by clock code.
  const std::uint8_t* steps() const { return kStep[rate[eg]].data(); }
};

// An attacking envelope is heard even at the levels that are "off" elsewhere (its output is 0 or
// -1 there): it is recorded as the quietest level that is not off.
std::uint16_t shown(unsigned level, EgPhase eg) {
  return static_cast<std::uint16_t>(eg == Opl2::kAttack ? std::min(level, kOff - 1) : level);
}

// One update of the level and phase by the clock of one sample (not the key-on sample).
void step_once(Envelope& e, unsigned code) {
  const unsigned ri = e.rate[e.eg];
  const unsigned s = kStep[ri][code];
  const bool off = e.level >= kOff;
  switch (e.eg) {
    case Opl2::kAttack:
      if (e.level == 0) {
        e.eg = Opl2::kDecay;
      } else if (e.key && s && ri < 60) {
        // L <- L - ceil((L + 1) / 2^(4 - s)): an exponential approach to 0.
        const int l = static_cast<int>(e.level);
        e.level = static_cast<unsigned>(l + ((~l) >> (4 - s)));
      }
      break;
    case Opl2::kDecay:
      if (off) e.level = 511;
      if ((e.level >> 4) == e.sustain_level)
        e.eg = Opl2::kSustain;
      else if (!off && s)
        e.level += 1u << (s - 1);
      break;
    default:
      if (off)
        e.level = 511;
      else if (s)
        e.level += 1u << (s - 1);
      break;
  }
  if (!e.key) e.eg = Opl2::kRelease;
}

// Whether level and phase stay as they are for the rest of the segment.
bool steady(const Envelope& e) {
  const unsigned ri = e.rate[e.eg];
  if (e.eg == Opl2::kAttack) return e.level != 0 && (ri == 0 || ri >= 60);
  if (e.eg == Opl2::kDecay && (e.level >> 4) == e.sustain_level) return false;
  if (e.level >= kOff) return e.level == 511;
  return ri == 0;
}

// The passes below run from sample i to the end of a stretch of one phase, or to `end`, and
// return where they stopped.

// Attack at a rate below 15: ends when the level reaches 0.
std::size_t attack(Envelope& e, const std::uint8_t* eg_code, std::size_t i, std::size_t end,
                   bool rec, LevelRecord& record) {
  const std::uint8_t* const row = e.steps();
  unsigned level = e.level;
  for (; i < end; ++i) {
    if (rec) record.set(i, shown(level, Opl2::kAttack));
    if (level == 0) {
      e.eg = Opl2::kDecay;
      ++i;
      break;
    }
    const unsigned s = row[eg_code[i]];
    if (s) {
      const int l = static_cast<int>(level);
      level = static_cast<unsigned>(l + ((~l) >> (4 - s)));
    }
  }
  e.level = level;
  return i;
}

// Decay, sustain or release at a slow rate (below 12 after key scaling): the level moves by one
// unit, and only on the EG samples whose clock shift matches the rate, so the pass jumps from
// one such sample to the next. The checks need doing only where the level has changed. Ends when
// decay reaches the sustain level or the level passes into "off".
std::size_t slow_rise(Envelope& e, const std::uint64_t (*step_mask)[kStepWords], std::size_t i,
                      std::size_t end, bool rec, LevelRecord& record) {
  const bool decay = e.eg == Opl2::kDecay;
  const unsigned ri = e.rate[e.eg], hi = ri >> 2, lo = ri & 3;
  const std::size_t words = (end + 63) / 64;
  std::uint64_t mask[kStepWords];
  for (std::size_t w = 0; w < words; ++w)
    mask[w] = step_mask[12 - hi][w] | (lo & 2 ? step_mask[13 - hi][w] : 0) |
              (lo & 1 ? step_mask[14 - hi][w] : 0);
  while (i < end) {
    if (e.level >= kOff) {
      if (rec) record.set(i, e.level);
      e.level = 511;
      if (decay && e.sustain_level == 31) e.eg = Opl2::kSustain;
      return i + 1;
    }
    if (decay && (e.level >> 4) == e.sustain_level) {
      if (rec) record.set(i, e.level);
      e.eg = Opl2::kSustain;
      return i + 1;
    }
    // The next sample that steps, or the end.
    std::size_t w = i >> 6, j = end;
    for (std::uint64_t m = mask[w] & (~std::uint64_t{0} << (i & 63));;) {
      if (m) {
        j = 64 * w + static_cast<std::size_t>(std::countr_zero(m));
        break;
      }
      if (++w >= words) break;
      m = mask[w];
    }
    if (rec) record.put(i, std::min(end, j + 1), e.level);
    if (j >= end) return end;
    ++e.level;
    i = j + 1;
  }
  return i;
}

// Decay, sustain or release at a fast rate, not off: the level rises by 1, 2 or 4 a step. Ends
// when decay reaches the sustain level or the level passes into "off".
std::size_t fast_rise(Envelope& e, const std::uint8_t* eg_code, std::size_t i, std::size_t end,
                      bool rec, LevelRecord& record) {
  static constexpr std::uint8_t kRise[4] = {0, 1, 2, 4};
  const std::uint8_t* const row = e.steps();
  const bool decay = e.eg == Opl2::kDecay;
  const unsigned sustain_level = e.sustain_level;
  unsigned level = e.level;
  // The level rises by at most 4 a sample: until it could reach the sustain level (in decay) or
  // "off", no check is needed.
  unsigned limit = kOff;
  if (decay && (level >> 4) <= sustain_level)
    limit = (level >> 4) == sustain_level ? level : 16 * sustain_level;
  const std::size_t safe =
      level < limit ? std::min<std::size_t>(end, i + (limit - level + 3) / 4 - 1) : i;
  if (rec)
    for (; i < safe; ++i) {
      record.set(i, level);
      level += kRise[row[eg_code[i]]];
    }
  else
    for (; i < safe; ++i) level += kRise[row[eg_code[i]]];
  for (; i < end; ++i) {
    if (rec) record.set(i, level);
    if (level >= kOff) {
      level = 511;
      if (decay && sustain_level == 31) e.eg = Opl2::kSustain;
      ++i;
      break;
    }
    if (decay && (level >> 4) == sustain_level) {
      e.eg = Opl2::kSustain;
      ++i;
      break;
    }
    level += kRise[row[eg_code[i]]];
  }
  e.level = level;
  return i;
}

}  // namespace

// The envelope clock of the segment's n samples, and its EG samples by clock shift.
void Opl2::envelope_clock(std::size_t n) {
  Scratch& s = *scratch_;
  std::fill_n(&s.step_mask[0][0], std::size(s.step_mask) * kStepWords, 0);
  for (std::size_t i = 0; i < n;) {
    const std::uint64_t m = sample_ + i;
    if (m < 2) {
      s.eg_code[i++] = 0;
      continue;
    }
    const std::uint64_t steps = (m - 2) >> 1;
    const EgCount count = eg_count(steps);
    const auto at = static_cast<std::size_t>(2 * (count.t & 0x1FFF) + (m & 1));
    // The codes run on through the table up to its end, or to the jump after a 0.
    const std::uint64_t jump = 2 * (steps + count.run) + 4;  // the first sample past the 0
    const std::size_t run = std::min<std::uint64_t>({n - i, kEgClockPeriod - at, jump - m});
    std::copy_n(kEgClock.begin() + static_cast<std::ptrdiff_t>(at), run, s.eg_code + i);
    i += run;
  }
  for (std::size_t i = sample_ & 1 ? 0 : 1; i < n; i += 2) {
    const unsigned code = s.eg_code[i];
    if (code & 64) s.step_mask[code & 15][i >> 6] |= std::uint64_t{1} << (i & 63);
  }
}

// The envelope of one operator over samples [begin, end) of the segment: from the state at the
// start to the state at the end. With arrays, att8[i] receives 8 x the total attenuation of
// sample i (see LevelRecord), and for a modulator gate[i] whether it is heard. Returns whether a
// key-on was taken at the first sample (the phase then starts again at 0).
bool Opl2::envelope_pass(Operator& op, std::size_t begin, std::size_t end, Arrays arrays,
                         std::uint16_t* att8, std::int16_t* gate) const {
  const Scratch& s = *scratch_;
  const bool rec = arrays != Arrays::kNone;
  const bool carrier = arrays == Arrays::kCarrier;
  LevelRecord record(att8, gate, op.deep_am ? s.trem_deep : s.trem, op.base, op.am, carrier, begin);
  Envelope e{op.level, op.eg, op.rate, op.sustain_level, op.key};

  // First sample: a key-on is recognised only in release. Then the envelope enters attack from
  // its current level (at once to 0 for a rate of 15) and the phase starts again. On the key-on
  // sample the operator is heard already, with its old level.
  const bool restart = e.key && e.eg == kRelease;
  if (rec) record.set(begin, shown(e.level, restart ? kAttack : e.eg));
  if (restart) {
    if (op.rate[kAttack] >= 60) e.level = 0;
    e.eg = kAttack;
  } else {
    step_once(e, s.eg_code[begin]);
  }
  // From here on the key stays as it is, so the phase changes only from attack to decay to
  // sustain, and the level falls silent at most once: each stretch runs in its own loop.
  std::size_t i = begin + 1;
  std::size_t steady_from = end;  // from here on the level is e.level
  while (i < end) {
    if (steady(e)) {
      steady_from = i;
      break;
    }
    if (e.eg == kAttack)
      i = attack(e, s.eg_code, i, end, rec, record);
    else if (e.rate[e.eg] < 48)
      i = slow_rise(e, s.step_mask, i, end, rec, record);
    else
      i = fast_rise(e, s.eg_code, i, end, rec, record);
  }
  op.level = static_cast<std::uint16_t>(e.level);
  op.eg = e.eg;

  // The steady rest of the segment, and what is left of the levels to convert.
  if (rec) {
    record.put(steady_from, end, shown(e.level, e.eg));
    record.convert(end);
  }
  if (rec && (test_ & 1)) [[unlikely]]
    full_level(att8, begin, end, carrier);
  return restart;
}

}  // namespace pc
