// The YM3812 datapath, sample by sample as the chip computes it, organised in segments: during a
// segment no register of the whole chip changes, so every operator runs its own loop over all
// the segment's samples (phase, envelope, ROM look-ups) before the next one starts; a channel
// whose registers change inside the segment runs its loops in pieces between the changes.
// Per-sample values shared by all operators (the envelope clock, tremolo) are worked out once
// per segment.
#include "pc/opl2.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace pc {

namespace {

constexpr std::uint32_t kAccMask = 0x7FFFF;  // 19-bit phase accumulator
constexpr unsigned kOff = 504;               // envelope "off": level & 1F8h == 1F8h
constexpr unsigned kZeroAtt = 3072;          // an attenuation so large the output is 0

// Frequency multiplier as stored, times two: MULT 0 is x0.5, 11 is x10, 13 is x12, 15 is x15.
constexpr std::uint8_t kMult2[16] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30};

// The envelope counter T steps at the end of every EG sample (the odd samples from 3 on). It is
// an 18-bit bit-serial counter whose carry out of the top bit is not cleared at the word's end:
// at the wrap from 2^18 - 1 the carry comes round into bit 0 on the next pass, so the counter
// skips 0 and runs 1 .. 2^18 - 1 from then on. `steps` is how many times it has stepped.
constexpr std::uint64_t kEgCounterWrap = std::uint64_t{1} << 18;
constexpr std::uint64_t eg_counter(std::uint64_t steps) {
  return steps < kEgCounterWrap ? steps : 1 + (steps - kEgCounterWrap) % (kEgCounterWrap - 1);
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

// The output look-up: a waveform entry is an offset into `out`, the log-sine attenuation of its
// phase plus kRegion for the negative half; adding 8 x the total attenuation gives the signed
// output. The negative region holds the bitwise NOT of the magnitude (so "-0" is -1). A carrier
// whose envelope is off adds kGated instead, which lands on zeros in both regions.
constexpr unsigned kGated = 7168;
constexpr unsigned kRegion = kZeroAtt + kGated + 64;

// The chip's ROMs, made once by their formulas, and the tables drawn from them.
struct Roms {
  std::uint16_t log_sin[256];
  std::uint16_t exp[256];
  std::uint8_t ksl[16];
  std::uint16_t wave[4][1024];
  std::int16_t out[2 * kRegion];

  Roms() {
    const double pi = std::acos(-1.0);
    for (int x = 0; x < 256; ++x) {
      log_sin[x] = static_cast<std::uint16_t>(
          std::lround(-std::log2(std::sin((x + 0.5) * pi / 512.0)) * 256.0));
      exp[x] = static_cast<std::uint16_t>(std::lround((std::exp2(x / 256.0) - 1.0) * 1024.0));
    }
    ksl[0] = 0;
    for (int i = 1; i < 16; ++i)
      ksl[i] = static_cast<std::uint8_t>(std::ceil(64.0 + 8.0 * std::log2(i / 16.0)));
    for (unsigned a = 0; a < kRegion; ++a) {
      // Attenuation a (1/256 octave units): ((1024 + EX[255 - (a & 255)]) * 2) >> (a >> 8).
      const int magnitude = a >= 13 * 256 ? 0 : ((1024 + exp[255 - (a & 255)]) * 2) >> (a >> 8);
      out[a] = static_cast<std::int16_t>(a < kGated ? magnitude : 0);
      out[kRegion + a] = static_cast<std::int16_t>(a < kGated ? ~magnitude : 0);
    }
    for (unsigned p = 0; p < 1024; ++p) {
      const unsigned q = (p & 256) ? 255 - (p & 255) : (p & 255);
      const auto s = static_cast<std::uint16_t>(log_sin[q]);
      const bool second_half = p & 512, odd_quarter = p & 256;
      wave[0][p] = static_cast<std::uint16_t>(s + (second_half ? kRegion : 0));  // sine
      wave[1][p] = second_half ? std::uint16_t{kZeroAtt} : s;                    // half-sine
      wave[2][p] = s;                                                            // abs-sine
      wave[3][p] = odd_quarter ? std::uint16_t{kZeroAtt} : s;                    // quarter pulses
    }
  }
};

const Roms& roms() {
  static const Roms r;
  return r;
}

// Slot (processing order) of a register offset 00h-15h, or -1 for the unused offsets.
constexpr int slot_of_offset(unsigned offset) {
  return (offset > 0x15 || (offset & 7) >= 6) ? -1 : static_cast<int>(offset - 2 * (offset >> 3));
}
constexpr unsigned modulator_slot(unsigned channel) { return channel % 3 + 6 * (channel / 3); }
constexpr bool is_modulator(unsigned slot) { return slot % 6 < 3; }

// Rhythm-mode key bit (in BDh) of a slot: BD keys both operators of channel 6.
constexpr std::uint8_t kRhythmKey[18] = {0, 0, 0, 0,    0,    0,    0,    0,    0,
                                         0, 0, 0, 0x10, 0x01, 0x04, 0x10, 0x08, 0x02};

// Vibrato offset of an F-number at one of the eight positions; DVB = 0 halves it once more.
int vibrato_offset(unsigned f, unsigned position, bool deep) {
  const int d = static_cast<int>((f >> 7) & 7) >> (deep ? 0 : 1);
  switch (position & 7) {
    case 1:
    case 3:
      return d >> 1;
    case 2:
      return d;
    case 5:
    case 7:
      return -(d >> 1);
    case 6:
      return -d;
    default:
      return 0;
  }
}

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

std::uint32_t noise_after(std::uint32_t s, std::uint64_t samples) {
  static const NoiseJumps j;
  for (unsigned k = 0; samples; ++k, samples >>= 1)
    if (samples & 1) s = NoiseJumps::apply(j.jump[k], s);
  return s;
}

}  // namespace

std::uint16_t Opl2::log_sin_rom(unsigned index) { return roms().log_sin[index & 255]; }
std::uint16_t Opl2::exp_rom(unsigned index) { return roms().exp[index & 255]; }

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

void Opl2::write(unsigned port, std::uint8_t value) {
  write(port, value, sample_);  // lands no earlier than the data write before it
}

void Opl2::write(unsigned port, std::uint8_t value, std::uint64_t sample) {
  if ((port & 1) == 0) {
    address_ = value;
    return;
  }
  sample = std::max({sample, sample_, last_write_});
  last_write_ = sample;
  queue_register(sample, address_, value);
}

std::uint8_t Opl2::read(unsigned port) const { return port & 1 ? 0xFF : status_after(0); }

// The timers as they will be: run on from here through the timer writes on their way.
std::uint8_t Opl2::timers_after(std::uint64_t samples) const {
  Timers t = timers_;
  std::uint64_t at = sample_;
  const std::uint64_t until = sample_ + samples;
  std::size_t left = timer_writes_;
  for (std::size_t e = events_head_; left > 0 && e < events_.size() && events_[e].sample <= until;
       ++e) {
    const Event& ev = events_[e];
    if (ev.slot != kWholeChip || ev.reg < 0x02 || ev.reg > 0x04) continue;
    --left;
    t.advance(at, ev.sample - at);
    at = ev.sample;
    t.write(ev.reg, ev.value);
  }
  t.advance(at, until - at);
  return status_byte(t.status);
}

// A data write, as it will reach the chip: a register of the whole chip lands when `sample`
// samples are made (a segment ends there); the operator and channel registers reach their slots,
// each at its own sample (inside a segment only their channel's work is cut there).
void Opl2::queue_register(std::uint64_t sample, std::uint8_t reg, std::uint8_t value) {
  switch (reg) {
    case 0x02:
    case 0x03:
    case 0x04:
      ++timer_writes_;
      queue_event({sample, kWholeChip, reg, value});
      return;
    case 0x01:
    case 0x08:
    case 0xBD:
      queue_event({sample, kWholeChip, reg, value});
      return;
    default:
      break;
  }
  const unsigned group = reg & 0xE0;
  if (group == 0x20 || group == 0x40 || group == 0x60 || group == 0x80 || group == 0xE0) {
    // Operator registers reach their slot at once.
    const int slot = slot_of_offset(reg & 0x1F);
    if (slot >= 0)
      queue_event(
          {sample, static_cast<std::uint8_t>(slot), static_cast<std::uint8_t>(group), value});
    return;
  }
  // Channel registers: A0h F-number low, B0h 5 KEY | 4-2 BLOCK | 1-0 F-number high,
  // C0h 3-1 FB | 0 CNT. The chip decodes channel numbers 9-11 as 0-2 and 14-15 as 0-1 (12-13
  // address nothing). Both operators keep a copy, but not all get it at once: the modulators of
  // channels 0-2 take F-number, block and key a sample after their carriers, and through
  // A9h-ABh and B9h-BBh the carriers take them a sample late as well; CNT (the carrier's copy
  // decides) comes a sample late on channels 0-2, the feedback (the modulator's) on 0-5.
  const unsigned kind = reg & 0xF0;
  if (kind != 0xA0 && kind != 0xB0 && kind != 0xC0) return;
  const unsigned number = reg & 0x0F;
  if (number == 12 || number == 13) return;
  const unsigned channel = number <= 8 ? number : number <= 11 ? number - 9 : number - 14;
  const bool alias = number >= 9 && number <= 11;
  const unsigned m = modulator_slot(channel);
  const unsigned late_m = kind == 0xC0 ? channel < 6 : channel < 3;
  const unsigned late_k = kind == 0xC0 ? channel < 3 : alias;
  const auto k8 = static_cast<std::uint8_t>(kind);
  queue_event({sample + late_k, static_cast<std::uint8_t>(m + 3), k8, value});
  queue_event({sample + late_m, static_cast<std::uint8_t>(m), k8, value});
}

// In order of landing; writes that land together keep the order they were made in. A copy of
// an earlier write that would land after this one on the same register (a write through an
// alias, a sample late) is dropped: writes take effect in the order they are made.
void Opl2::queue_event(const Event& ev) {
  std::size_t at = events_.size();
  while (at > events_head_ && events_[at - 1].sample > ev.sample) {
    --at;
    const Event& later = events_[at];
    if (later.slot == ev.slot && later.reg == ev.reg && ev.slot != kWholeChip)
      events_.erase(events_.begin() + static_cast<std::ptrdiff_t>(at));
  }
  events_.insert(events_.begin() + static_cast<std::ptrdiff_t>(at), ev);
}

// Everything that lands before the sample about to be made. The events landed are dropped
// from time to time (the queue may never run empty: a late copy can stay on its way).
void Opl2::land_events() {
  while (events_head_ < events_.size() && events_[events_head_].sample <= sample_)
    land(events_[events_head_++]);
  if (events_head_ == events_.size() || events_head_ >= 1024) {
    events_.erase(events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(events_head_));
    events_head_ = 0;
  }
}

void Opl2::land(const Event& ev) {
  if (ev.slot != kWholeChip) {
    OperatorRegs& r = op_[ev.slot].regs;
    switch (ev.reg) {
      case 0x20:
        r.r20 = ev.value;  // 7 AM | 6 VIB | 5 EGT | 4 KSR | 3-0 MULT
        break;
      case 0x40:
        r.r40 = ev.value;  // 7-6 KSL | 5-0 TL
        break;
      case 0x60:
        r.r60 = ev.value;  // 7-4 AR | 3-0 DR
        break;
      case 0x80:
        r.r80 = ev.value;  // 7-4 SL | 3-0 RR
        break;
      case 0xE0:
        if (test_ & 0x20) r.re0 = ev.value & 3;  // 1-0 WS, write-enabled by WSE
        break;
      case 0xA0:
        r.a0 = ev.value;
        break;
      case 0xB0:
        r.b0 = ev.value;
        break;
      default:
        r.c0 = ev.value;
        break;
    }
    stale_ |= 1u << ev.slot;
    return;
  }
  switch (ev.reg) {
    case 0x01: {
      // 7 LFO-HOLD | 5 WSE | 3 LFO-STEP | 2 PHASE-HOLD | 0 LEVEL-0; bits 6, 4 and 1 change
      // nothing heard (a debug output, the timers' clock). Bit 7 holds the LFO counter at 0,
      // vibrato and tremolo at their first position, and fills the noise register with ones;
      // the sample it lands in still sees the old tremolo and noise. Let go, the counter starts
      // again from 0. Bit 3 steps both LFOs every sample and bit 2 holds the phase accumulators
      // at 0 (run_segment); bit 0 holds every attenuation at 0 (full_level).
      const bool hold = ev.value & 0x80, held = test_ & 0x80;
      if (hold && !held) {
        hold_at_ = sample_;
        trem_at_hold_ = static_cast<std::uint8_t>(tremolo_position(sample_));
        noise_at_hold_ = noise_after(noise_, sample_ - noise_sample_);
        vib_extra_ = 0;
        trem_extra_ = 0;
      } else if (!hold && held) {
        lfo_zero_ = sample_;
      }
      if (hold || held) {
        noise_ = 0x7FFFFF;
        noise_sample_ = sample_;
      }
      test_ = ev.value;
      stale_ = kAllSlots;
      break;
    }
    case 0x08:
      csm_nts_ = ev.value;  // 7 CSM | 6 NOTE-SEL
      stale_ = kAllSlots;
      break;
    case 0xBD:
      // Switched on, the hi-hat's first sample sees slot 0's phase in place of the cymbal's.
      if ((ev.value & 0x20) && !(rhythm_ & 0x20))
        cymbal_bits_ = static_cast<std::uint16_t>(op_[0].acc >> 9);
      rhythm_ = ev.value;  // 7 DAM | 6 DVB | 5 RHY | 4 BD | 3 SD | 2 TOM | 1 TC | 0 HH
      stale_ = kAllSlots;
      break;
    default: {
      // In composite sine mode, starting timer 1 keys every channel on as an overflow does, on
      // the next sample.
      const bool t1_was_on = timers_.ctl & 1;
      timers_.write(ev.reg, ev.value);
      --timer_writes_;
      if ((csm_nts_ & 0x80) && !t1_was_on && (timers_.ctl & 1)) csm_start_ = true;
      break;
    }
  }
}

void Opl2::Timers::write(std::uint8_t reg, std::uint8_t value) {
  if (reg != 0x04) {
    preset[reg - 0x02] = value;
    return;
  }
  // 7 IRQ-RESET | 6 MASK-T1 | 5 MASK-T2 | 4-2 - | 1 ST2 | 0 ST1
  if (value & 0x80) {
    status &= static_cast<std::uint8_t>(~0x60);  // the rest of this write is ignored
  } else {
    ctl = value & 0x63;
    // A stop takes at once: a start in the same sample loads the preset again.
    for (unsigned t = 0; t < 2; ++t)
      if (!(ctl & (1u << t))) on[t] = false;
    if (value & 0x40) status &= static_cast<std::uint8_t>(~0x40);
    if (value & 0x20) status &= static_cast<std::uint8_t>(~0x20);
  }
}

// Both timers count ticks of the free-running sample counter: timer 1 after every 4th sample,
// timer 2 after every 16th. A start loads the preset; an overflow reloads it.
void Opl2::Timers::advance(std::uint64_t sample, std::uint64_t n) {
  if (n == 0) return;
  for (unsigned t = 0; t < 2; ++t) {
    if (!(ctl & (1u << t))) {
      on[t] = false;
      count[t] = 0;
      continue;
    }
    // A start loads the preset during its first sample, which a tick at that sample's end does
    // not reach.
    const bool start = !on[t];
    if (start) {
      on[t] = true;
      count[t] = preset[t];
    }
    const unsigned shift = t == 0 ? 2 : 4;
    const std::uint64_t from = start ? sample + 1 : sample;
    const std::uint64_t ticks = ((sample + n) >> shift) - (from >> shift);
    const std::uint64_t to_overflow = 256u - count[t];
    if (ticks < to_overflow) {
      count[t] = static_cast<std::uint8_t>(count[t] + ticks);
      continue;
    }
    count[t] = static_cast<std::uint8_t>(preset[t] + (ticks - to_overflow) % (256u - preset[t]));
    const unsigned flag = t == 0 ? 0x40 : 0x20;  // flag bit = mask bit position
    if (!(ctl & flag)) status |= flag;
    if (t == 0) ++t1_overflows;
  }
}

void Opl2::decode_operators() {
  // What is decoded depends only on the registers, the vibrato position and the CSM key-on:
  // only the slots whose registers were written since are decoded again, all of them when a
  // global register, the vibrato position or the CSM key-on changed.
  const auto vib_now = static_cast<std::uint8_t>(vibrato_position());
  if (vib_now != decoded_vib_ || csm_key_ != decoded_csm_key_) stale_ = kAllSlots;
  if (!stale_) return;
  decoded_vib_ = vib_now;
  decoded_csm_key_ = csm_key_;
  decode_slots(stale_);
}

void Opl2::decode_slots(std::uint32_t slots) {
  const Roms& rom = roms();
  const bool rhythm = rhythm_ & 0x20;
  const bool note_sel = csm_nts_ & 0x40;
  const bool deep_vibrato = rhythm_ & 0x40;
  const unsigned vib_position = vibrato_position();
  for (std::uint32_t todo = slots; todo; todo &= todo - 1) {
    const auto slot = static_cast<unsigned>(std::countr_zero(todo));
    Operator& o = op_[slot];
    const OperatorRegs& r = o.regs;
    const unsigned f = r.a0 | (r.b0 & 3u) << 8;
    const unsigned block = (r.b0 >> 2) & 7;
    // Vibrato: the offset is never larger than F / 128, so F stays positive; near the top it
    // goes past 1023 (an 11-bit sum, not wrapped).
    unsigned fv = f;
    if (r.r20 & 0x40)
      fv = static_cast<unsigned>(static_cast<int>(f) +
                                 vibrato_offset(f, vib_position, deep_vibrato));
    o.inc = ((((fv << block) >> 1) * kMult2[r.r20 & 15]) >> 1);
    // Rate key scale: with KSR the block and one F-number bit, without it still block / 2.
    const unsigned split_bit = note_sel ? (f >> 8) & 1 : (f >> 9) & 1;
    const unsigned rk = (r.r20 & 0x10) ? block * 2 + split_bit : block >> 1;
    auto rate = [rk](unsigned r4) {
      return static_cast<std::uint8_t>(r4 ? std::min(63u, 4 * r4 + rk) : 0);
    };
    o.rate[kAttack] = rate(r.r60 >> 4);
    o.rate[kDecay] = rate(r.r60 & 15);
    o.rate[kRelease] = rate(r.r80 & 15);
    o.rate[kSustain] = (r.r20 & 0x20) ? 0 : o.rate[kRelease];  // EGT: hold, else keep decaying
    const unsigned sl = r.r80 >> 4;
    o.sustain_level = static_cast<std::uint8_t>(sl == 15 ? 31 : sl);
    // Key-scale level: 6 dB per octave from the ROM; KSL 1 gives half of that, 2 a quarter.
    const int kb =
        std::max(0, static_cast<int>(rom.ksl[f >> 6]) - 8 * (8 - static_cast<int>(block)));
    static constexpr int kKslShift[4] = {-1, 1, 0, 2};
    const int ksl = kKslShift[r.r40 >> 6] < 0 ? 0 : kb << kKslShift[r.r40 >> 6];
    o.base = static_cast<std::uint16_t>(4 * (r.r40 & 63) + ksl);
    o.am = r.r20 & 0x80;
    o.wave = r.re0;
    const unsigned fb = (r.c0 >> 1) & 7;
    o.fb_shift = static_cast<std::uint8_t>(is_modulator(slot) && fb ? 9 - fb : 0);
    o.key = (r.b0 & 0x20) || (rhythm && (rhythm_ & kRhythmKey[slot])) || csm_key_;
  }
  stale_ &= ~slots;
}

void Opl2::generate(std::int16_t* out, std::size_t count) {
  while (count > 0) {
    land_events();
    // A segment ends where the vibrato position changes (every 1024 samples), where a write to
    // the whole chip or, in rhythm mode, to a rhythm voice lands, and at a composite-sine-mode
    // key-on.
    std::size_t n = std::min<std::size_t>(count, kSegmentSamples);
    n = std::min<std::size_t>(n, 1024 - (lfo_count(sample_) & 1023));
    const bool csm = csm_nts_ & 0x80;
    // Test bits 2 and 3 (phase held, LFOs stepped) change the chip every sample.
    if (csm_key_ || csm_start_ || (test_ & 0x0C))
      n = 1;
    else if (csm && (timers_.ctl & 1))
      n = std::min(n, samples_to_timer1_overflow());
    const bool rhythm = rhythm_ & 0x20;
    for (std::size_t e = events_head_; e < events_.size() && events_[e].sample < sample_ + n; ++e) {
      const Event& ev = events_[e];
      if (ev.slot == kWholeChip || (rhythm && ev.slot >= 12)) {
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

std::size_t Opl2::samples_to_timer1_overflow() const {
  // Timer 1 ticks after samples 3, 7, ...; a timer starting now misses a tick after this one.
  const bool on = timers_.on[0];
  const unsigned count = on ? timers_.count[0] : timers_.preset[0];
  const std::size_t ticks = 256 - count;
  const std::size_t from = on ? 0 : 1;
  const std::size_t first_tick = from + ((3 - ((sample_ + from) & 3)) & 3);
  return first_tick + 4 * (ticks - 1) + 1;
}

void Opl2::run_segment(std::int16_t* out, std::size_t n) {
  decode_operators();
  // Tremolo: a triangle 0..105..0 over 210 positions of 64 samples; it steps one sample after
  // the vibrato's boundaries. DAM selects 4.8 dB (>> 2) or 1 dB (>> 4).
  const unsigned trem_shift = (rhythm_ & 0x80) ? 2 : 4;
  // The envelope clock of each sample, and the EG samples by clock shift.
  std::fill_n(&step_mask_[0][0], std::size(step_mask_) * kStepWords, 0);
  for (std::size_t i = 0; i < n;) {
    const std::uint64_t m = sample_ + i;
    if (m < 2) {
      eg_code_[i++] = 0;
      continue;
    }
    const std::uint64_t t = eg_counter((m - 2) >> 1);
    const auto at = static_cast<std::size_t>(2 * (t & 0x1FFF) + (m & 1));
    const std::size_t run = std::min(n - i, kEgClockPeriod - at);
    std::copy_n(kEgClock.begin() + static_cast<std::ptrdiff_t>(at), run, eg_code_ + i);
    i += run;
  }
  for (std::size_t i = sample_ & 1 ? 0 : 1; i < n; i += 2) {
    const unsigned code = eg_code_[i];
    if (code & 64) step_mask_[code & 15][i >> 6] |= std::uint64_t{1} << (i & 63);
  }
  for (std::size_t i = 0; i < n;) {
    const std::uint64_t m = sample_ + i, count = lfo_count(m);
    const bool hold_lands = m == hold_at_;
    const unsigned pos = hold_lands ? trem_at_hold_ : tremolo_position(m);
    const std::size_t run =
        count == 0 || hold_lands ? 1 : 64 - ((count - 1) & 63);  // to the next step
    const std::size_t end = std::min(n, i + run);
    std::fill(trem_ + i, trem_ + end,
              static_cast<std::uint8_t>((pos < 105 ? pos : 210 - pos) >> trem_shift));
    i = end;
  }
  const bool listen = out != nullptr;
  if (listen) std::fill_n(mix_, n, 0);
  // Of the late carriers, those of channels 7 and 8 are doubled in rhythm mode as it is when
  // they reach the output, channel 6's as it was when it was made.
  const bool rhythm = rhythm_ & 0x20;
  late_[0] = (rhythm ? 2 : 1) * late_carry_ + carry6_;
  std::fill_n(late_ + 1, n, 0);
  carry6_ = 0;
  // The channels written to inside the segment run in pieces between the writes; the others
  // over the whole segment.
  const std::uint64_t end = sample_ + n;
  unsigned in_pieces = 0;
  std::size_t e = events_head_;
  for (; e < events_.size() && events_[e].sample < end; ++e) {
    const unsigned slot = events_[e].slot;
    in_pieces |= 1u << (slot % 3 + 3 * (slot / 6));
  }
  const unsigned channels = rhythm ? 6 : 9;
  run_melodic(n, listen, channels, in_pieces);
  for (unsigned c = 0; c < channels; ++c)
    if (in_pieces & (1u << c)) run_channel_in_pieces(c, n, listen);
  events_head_ = e;
  if (rhythm) run_rhythm(n, listen);
  if (listen) {
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) dac_block(out + i, mix_ + i, late_ + i);
    for (; i < n; ++i) out[i] = dac(mix_[i] + late_[i]);
  }
  late_carry_ = (late_[n] - carry6_) / (rhythm ? 2 : 1);
  timers_.advance(sample_, n);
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

namespace {

// An operator that stays silent all segment: envelope off, not attacking, no key-on coming.
inline bool idle(std::uint16_t level, Opl2::EgPhase eg, bool key) {
  return level >= kOff && eg != Opl2::kAttack && !(key && eg == Opl2::kRelease);
}

// Fills [from, to) in blocks of 16, which the compiler turns into vector stores (std::fill on
// 16-bit values stays a loop of single stores); may write up to 15 entries past `to`.
template <typename T>
void fill_blocks(T* __restrict p, std::size_t from, std::size_t to, T value) {
  for (std::size_t i = from; i < to; i += 16)
    for (int j = 0; j < 16; ++j) p[i + j] = value;
}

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

}  // namespace

// A modulator with feedback: its output feeds its own next phase, so one such loop runs at the
// latency of the look-ups. Several of them run interleaved so that their chains overlap.
struct Opl2::Lane {
  Operator* op;
  bool restart;
};

// The envelope of one operator over samples [begin, end) of the segment: from the state at the
// start to the state at the end. With arrays, att8[i] receives 8 x the total attenuation of sample
// i (envelope, total level, key scaling, tremolo; at most 511). For a carrier a sample whose
// envelope is off gets kGated instead; for a modulator gate[i] tells it: -1 heard, 0 off. Returns
// whether a key-on was taken at the first sample (the phase then starts again at 0).
bool Opl2::envelope_pass(Operator& op, std::size_t begin, std::size_t end, Arrays arrays,
                         std::uint16_t* att8, std::int16_t* gate) const {
  unsigned level = op.level;
  EgPhase eg = op.eg;
  const bool key = op.key;
  const unsigned sustain_level = op.sustain_level;
  const bool rec = arrays != Arrays::kNone;
  std::uint16_t* const lv = att8;  // levels, turned into attenuations in place

  // Levels that change sample by sample are written to lv and converted later, in one pass from
  // raw_from on. A stretch of one level is written converted at once, unless tremolo moves the
  // attenuation under it. Each write runs forward and may spill a block's rest past its end,
  // which a later write then covers.
  const unsigned base = op.base;
  const unsigned am_mask = op.am ? 0xFF : 0;
  const bool carrier = arrays == Arrays::kCarrier;
  std::size_t raw_from = begin;
  auto convert = [&](std::size_t to) {
    if (to <= raw_from) return;
    if (carrier)
      carrier_attenuations(att8 + raw_from, trem_ + raw_from, to - raw_from, base, am_mask);
    else
      modulator_attenuations(att8 + raw_from, gate + raw_from, trem_ + raw_from, to - raw_from,
                             base, am_mask);
    raw_from = to;
  };
  auto put_level = [&](std::size_t from, std::size_t to, unsigned l) {
    if (am_mask) {
      fill_blocks(lv, from, to, static_cast<std::uint16_t>(l));
      return;
    }
    convert(from);
    if (from >= to) return;
    const auto e = static_cast<std::uint16_t>(8 * std::min(511u, l + base));
    if (carrier) {
      fill_blocks(att8, from, to, l >= kOff ? std::uint16_t{kGated} : e);
    } else {
      fill_blocks(att8, from, to, e);
      fill_blocks(gate, from, to, static_cast<std::int16_t>(l < kOff ? -1 : 0));
    }
    raw_from = to;
  };

  // One update of the level and phase (not the key-on sample).
  auto envelope = [&](std::size_t i) {
    const unsigned ri = op.rate[eg];
    const unsigned s = kStep[ri][eg_code_[i]];
    const bool off = level >= kOff;
    switch (eg) {
      case kAttack:
        if (level == 0) {
          eg = kDecay;
        } else if (key && s && ri < 60) {
          // L <- L - ceil((L + 1) / 2^(4 - s)): an exponential approach to 0.
          const int l = static_cast<int>(level);
          level = static_cast<unsigned>(l + ((~l) >> (4 - s)));
        }
        break;
      case kDecay:
        if (off) level = 511;
        if ((level >> 4) == sustain_level)
          eg = kSustain;
        else if (!off && s)
          level += 1u << (s - 1);
        break;
      default:
        if (off)
          level = 511;
        else if (s)
          level += 1u << (s - 1);
        break;
    }
    if (!key) eg = kRelease;
  };
  // Whether level and phase stay as they are for the rest of the segment.
  auto steady = [&] {
    const unsigned ri = op.rate[eg];
    if (eg == kAttack) return level != 0 && (ri == 0 || ri >= 60);
    if (eg == kDecay && (level >> 4) == sustain_level) return false;
    if (level >= kOff) return level == 511;
    return ri == 0;
  };

  // First sample: a key-on is recognised only in release. Then the envelope enters attack from
  // its current level (at once to 0 for a rate of 15) and the phase starts again.
  const bool restart = key && eg == kRelease;
  // An attacking envelope is heard even at the levels that are "off" elsewhere (its output is
  // 0 or -1 there): it is recorded as the quietest level that is not off.
  auto shown = [](unsigned l, EgPhase phase) {
    return static_cast<std::uint16_t>(phase == kAttack ? std::min(l, kOff - 1) : l);
  };
  // On the key-on sample the operator is heard already, with its old level.
  if (rec) lv[begin] = shown(level, restart ? kAttack : eg);
  if (restart) {
    if (op.rate[kAttack] >= 60) level = 0;
    eg = kAttack;
  } else {
    envelope(begin);
  }
  // From here on the key stays as it is, so the phase changes only from attack to decay to
  // sustain, and the level falls silent at most once: each stretch runs in its own loop.
  static constexpr std::uint8_t kRise[4] = {0, 1, 2, 4};
  std::size_t i = begin + 1;
  std::size_t steady_from = end;  // from here on the level is `level`
  while (i < end) {
    if (steady()) {
      steady_from = i;
      break;
    }
    const std::uint8_t* const row = kStep[op.rate[eg]].data();
    if (eg == kAttack) {
      // Rate below 15 here; ends when the level reaches 0.
      for (; i < end; ++i) {
        if (rec) lv[i] = shown(level, kAttack);
        if (level == 0) {
          eg = kDecay;
          ++i;
          break;
        }
        const unsigned s = row[eg_code_[i]];
        if (s) {
          const int l = static_cast<int>(level);
          level = static_cast<unsigned>(l + ((~l) >> (4 - s)));
        }
      }
    } else if (op.rate[eg] < 48) {
      // A slow rate (below 12 after key scaling) moves the level by one unit, and only on the
      // EG samples whose clock shift matches it: jump from one such sample to the next. The
      // checks need doing only where the level has changed.
      const bool decay = eg == kDecay;
      const unsigned ri = op.rate[eg], hi = ri >> 2, lo = ri & 3;
      const std::size_t words = (end + 63) / 64;
      std::uint64_t mask[kStepWords];
      for (std::size_t w = 0; w < words; ++w)
        mask[w] = step_mask_[12 - hi][w] | (lo & 2 ? step_mask_[13 - hi][w] : 0) |
                  (lo & 1 ? step_mask_[14 - hi][w] : 0);
      while (i < end) {
        if (level >= kOff) {
          if (rec) lv[i] = static_cast<std::uint16_t>(level);
          level = 511;
          if (decay && sustain_level == 31) eg = kSustain;
          ++i;
          break;
        }
        if (decay && (level >> 4) == sustain_level) {
          if (rec) lv[i] = static_cast<std::uint16_t>(level);
          eg = kSustain;
          ++i;
          break;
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
        if (rec) put_level(i, std::min(end, j + 1), level);
        if (j >= end) {
          i = end;
          break;
        }
        ++level;
        i = j + 1;
      }
    } else {
      // Decay, sustain or release, not off: the level rises by 1, 2 or 4 per step. Ends when
      // decay reaches the sustain level or the level passes into "off".
      const bool decay = eg == kDecay;
      // The level rises by at most 4 a sample: until it could reach the sustain level (in
      // decay) or "off", no check is needed.
      unsigned limit = kOff;
      if (decay && (level >> 4) <= sustain_level)
        limit = (level >> 4) == sustain_level ? level : 16 * sustain_level;
      const std::size_t safe =
          level < limit ? std::min<std::size_t>(end, i + (limit - level + 3) / 4 - 1) : i;
      if (rec)
        for (; i < safe; ++i) {
          lv[i] = static_cast<std::uint16_t>(level);
          level += kRise[row[eg_code_[i]]];
        }
      else
        for (; i < safe; ++i) level += kRise[row[eg_code_[i]]];
      for (; i < end; ++i) {
        if (rec) lv[i] = static_cast<std::uint16_t>(level);
        if (level >= kOff) {
          level = 511;
          if (decay && sustain_level == 31) eg = kSustain;
          ++i;
          break;
        }
        if (decay && (level >> 4) == sustain_level) {
          eg = kSustain;
          ++i;
          break;
        }
        level += kRise[row[eg_code_[i]]];
      }
    }
  }
  op.level = static_cast<std::uint16_t>(level);
  op.eg = eg;

  // The steady rest of the segment, and what is left of the levels to convert.
  if (rec) put_level(steady_from, end, shown(level, eg));
  if (rec) convert(end);
  if (rec && (test_ & 1)) [[unlikely]]
    full_level(att8, begin, end, carrier);
  return restart;
}

// The output of one operator over samples [begin, end) of the segment, made from sample
// `from` on (the samples before are not needed). A carrier adds its output to mix (times kMul;
// att8 gates it); a modulator writes its raw output to out (an off envelope still gives 0 or -1
// there) and keeps the last two as its history. The phase accumulator moves on over all the
// samples either way.
template <Opl2::PhaseIn kIn, bool kCarrier, int kMul>
void Opl2::output_pass(Operator& op, std::size_t begin, std::size_t end, std::size_t from,
                       bool restart, const std::uint16_t* att8, const std::int16_t* in,
                       std::int16_t* out, std::int32_t* mix) {
  const Roms& rom = roms();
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
// chains through the feedback. Lane k keeps its rows in lane_att8_[k], lane_phase_[k] and
// lane_out_[k] (where the two entries before sample i's output, at i + 2, are the history), so
// the loop addresses them all from one base, and only the last output of each lane stays in a
// register.
template <int kLanes>
void Opl2::feedback_lanes(const Lane* lanes, std::size_t begin, std::size_t end) {
  const Roms& rom = roms();
  const std::int16_t* const table = rom.out;
  const std::uint16_t* wave[kLanes];
  unsigned shift[kLanes];
  for (int k = 0; k < kLanes; ++k) {
    Operator& op = *lanes[k].op;
    wave[k] = rom.wave[op.wave];
    lane_out_[k][begin] = op.out2;
    lane_out_[k][begin + 1] = op.out1;
    shift[k] = op.fb_shift;
    // Sample begin sees the accumulator as it was; after a key-on it starts again from 0.
    const std::uint32_t start = lanes[k].restart ? 0 : op.acc, inc = op.inc;
    phase_row(lane_phase_[k], begin, end, op.acc, start, inc);
    op.acc = (start + static_cast<std::uint32_t>(end - begin) * inc) & kAccMask;
  }
  for (std::size_t i = begin; i < end; ++i)
#pragma GCC unroll 9
    for (int k = 0; k < kLanes; ++k) {
      // The last output is read back from the row: the compiler keeps it in a register, and
      // the lane needs no copy of its own. Unsigned indices need no sign extension.
      const int fb = (lane_out_[k][i + 1] + lane_out_[k][i]) >> shift[k];
      const unsigned p = static_cast<unsigned>(lane_phase_[k][i] + fb) & 1023;
      lane_out_[k][i + 2] = table[std::size_t{wave[k][p]} + lane_att8_[k][i]];
    }
  for (int k = 0; k < kLanes; ++k) {
    Operator& op = *lanes[k].op;
    op.out1 = lane_out_[k][end + 1];
    op.out2 = lane_out_[k][end];
  }
}

// Carriers of melodic channels over the whole segment, kCarriers at a time, their outputs added
// up in one loop into target. Carrier k keeps its envelope in car_att8_[kRow + k] and its phase
// index in car_phase_[kRow + k], with its modulator's output already added (none when the
// channel is additive): these do not depend on each other, so they are worked out first, in
// vector code.
template <int kCarriers, int kRow>
void Opl2::carrier_lanes(const CarrierLane* lanes, std::size_t n, std::int32_t* target) {
  const Roms& rom = roms();
  const std::int16_t* const table = rom.out;
  const std::uint16_t* const waves = &rom.wave[0][0];
  std::size_t wave_at[kCarriers];  // where the carrier's waveform starts among the four
  for (int k = 0; k < kCarriers; ++k) {
    Operator& op = *lanes[k].op;
    wave_at[k] = std::size_t{1024} * op.wave;
    // Sample 0 sees the accumulator as it was; after a key-on it starts again from 0.
    std::uint16_t* const p = car_phase_[kRow + k];
    const std::uint32_t start = lanes[k].restart ? 0 : op.acc, inc = op.inc;
    phase_row(p, 0, n, op.acc, start, inc);
    if (lanes[k].in) add_modulation(p, lanes[k].in, n);
    op.acc = (start + static_cast<std::uint32_t>(n) * inc) & kAccMask;
  }
  for (std::size_t i = 0; i < n; ++i) {
    int sum = 0;
#pragma GCC unroll 9
    for (int k = 0; k < kCarriers; ++k)
      sum += table[std::size_t{waves[wave_at[k] + (car_phase_[kRow + k][i] & std::size_t{1023})]} +
                   car_att8_[kRow + k][i]];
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

// From which sample of [begin, end), in a segment of n, a carrier's outputs are needed (end for
// none): from `begin` on when someone listens, unless it stays silent; otherwise only the last
// sample of a late carrier (channels 6-8, and the rhythm voices' op2s), which belongs to the
// next segment's first output.
inline std::size_t carrier_from(bool silent, bool late, bool listen, std::size_t begin,
                                std::size_t end, std::size_t n) {
  return silent ? end : listen ? begin : late ? std::max(begin, n - 1) : end;
}

}  // namespace

// The modulator of a melodic channel (or of the bass drum) over samples [begin, end) of a segment
// of n: its envelope, and its outputs unless it feeds back (then the caller runs it as a lane, in
// rows `lane_row`). Of its outputs only what the carrier and the feedback history need is made.
Opl2::Piece Opl2::modulator_piece(unsigned c, std::size_t begin, std::size_t end, std::size_t n,
                                  bool listen, std::size_t lane_row) {
  Operator& m = op_[modulator_slot(c)];
  const Operator& k = op_[modulator_slot(c) + 3];
  Piece piece;
  piece.additive = k.regs.c0 & 1;
  piece.carrier_from = carrier_from(idle(k.level, k.eg, k.key), c >= 6, listen, begin, end, n);
  const bool silent = idle(m.level, m.eg, m.key);
  // Test bit 0 (full level) makes a silent modulator's outputs other than 0 or -1.
  const bool quiet = silent && !(test_ & 1);
  // In rhythm mode the bass drum's op1 is not heard on its own.
  const bool bass_drum = c == 6 && (rhythm_ & 0x20);
  piece.mod_heard = piece.additive && listen && !silent && !bass_drum;
  if (m.fb_shift && quiet) {
    envelope_pass(m, begin, end, Arrays::kNone, nullptr, nullptr);
    silent_feedback(m, begin, end, mod_[c]);
    piece.mod_out = mod_[c];
  } else if (m.fb_shift) {
    piece.restart =
        envelope_pass(m, begin, end, Arrays::kModulator, lane_att8_[lane_row], gate_[c]);
    piece.mod_out = lane_out_[lane_row] + 2;
    piece.lane = true;
  } else {
    const std::size_t from = with_history(
        piece.additive ? (piece.mod_heard ? begin : end) : piece.carrier_from, begin, end);
    const bool restart = envelope_pass(m, begin, end, Arrays::kModulator, att8_[c], gate_[c]);
    output_pass<PhaseIn::kPlain, false, 1>(m, begin, end, from, restart, att8_[c], nullptr, mod_[c],
                                           nullptr);
    piece.mod_out = mod_[c];
  }
  return piece;
}

// The carrier of a melodic channel or of the bass drum over [begin, end), its output times kMul,
// and the modulator too where additive and heard.
template <int kMul>
void Opl2::carrier_piece(unsigned c, std::size_t begin, std::size_t end, const Piece& piece) {
  Operator& k = op_[modulator_slot(c) + 3];
  std::int32_t* const target = c >= 6 ? late_ + 1 : mix_;
  const bool heard = piece.carrier_from < end;
  const bool restart =
      envelope_pass(k, begin, end, heard ? Arrays::kCarrier : Arrays::kNone, att8_[9], nullptr);
  if (piece.additive) {
    output_pass<PhaseIn::kPlain, true, kMul>(k, begin, end, piece.carrier_from, restart, att8_[9],
                                             nullptr, nullptr, target);
    if (piece.mod_heard)
      for (std::size_t i = begin; i < end; ++i) mix_[i] += piece.mod_out[i] & gate_[c][i];
  } else {
    output_pass<PhaseIn::kModulated, true, kMul>(k, begin, end, piece.carrier_from, restart,
                                                 att8_[9], piece.mod_out, nullptr, target);
  }
}

// The melodic channels 0..channels-1 over the whole segment, but those written to inside it
// (in_pieces). All modulators with feedback run in one interleaved loop.
void Opl2::run_melodic(std::size_t n, bool listen, unsigned channels, unsigned in_pieces) {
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
      const std::int32_t before = late_[n];
      carrier_piece<1>(c, 0, n, piece);
      if (c == 6) carry6_ = late_[n] - before;
      continue;
    }
    Operator& k = op_[modulator_slot(c) + 3];
    const int row = c < 6 ? early_count : 6 + late_count;
    const bool restart = envelope_pass(k, 0, n, Arrays::kCarrier, car_att8_[row], nullptr);
    (c < 6 ? early[early_count++] : late[late_count++]) =
        CarrierLane{&k, restart, piece.additive ? nullptr : piece.mod_out};
    if (piece.mod_heard)
      for (std::size_t i = 0; i < n; ++i) mix_[i] += piece.mod_out[i] & gate_[c][i];
  }
  with_count<6>(early_count, [&]<int k>() { carrier_lanes<k, 0>(early, n, mix_); });
  with_count<2>(late_count, [&]<int k>() { carrier_lanes<k, 6>(late, n, late_ + 1); });
}

// A melodic channel written to inside the segment: both operators run from one write to the
// next, each piece with the registers as they are then.
void Opl2::run_channel_in_pieces(unsigned c, std::size_t n, bool listen) {
  const unsigned ms = modulator_slot(c), ks = ms + 3;
  const std::uint32_t slots = 1u << ms | 1u << ks;
  const std::int32_t before = late_[n];
  const std::uint64_t end_sample = sample_ + n;
  std::size_t e = events_head_;
  for (std::size_t begin = 0; begin < n;) {
    // The writes that land at the start of this piece, and where the next one lands.
    std::size_t end = n;
    for (; e < events_.size() && events_[e].sample < end_sample; ++e) {
      const Event& ev = events_[e];
      if (ev.slot != ms && ev.slot != ks) continue;
      const auto at = static_cast<std::size_t>(ev.sample - sample_);
      if (at > begin) {
        end = at;
        break;
      }
      land(ev);
    }
    if (stale_ & slots) decode_slots(stale_ & slots);
    const Piece piece = modulator_piece(c, begin, end, n, listen, 0);
    if (piece.lane) {
      const Lane lane{&op_[ms], piece.restart};
      feedback_lanes<1>(&lane, begin, end);
    }
    carrier_piece<1>(c, begin, end, piece);
    begin = end;
  }
  if (c == 6) carry6_ = late_[n] - before;
}

void Opl2::run_rhythm(std::size_t n, bool listen) {
  // Phases of the hi-hat (channel 7 op1, slot 13) and top cymbal (channel 8 op2, slot 17) as
  // their accumulators run this segment, and the noise bits of the hi-hat and snare slots.
  const Operator& hh = op_[13];
  const Operator& tc = op_[17];
  std::uint32_t a_hh = hh.acc, a_tc = tc.acc;
  const bool hh_restart = hh.key && hh.eg == kRelease;
  const bool tc_restart = tc.key && tc.eg == kRelease;
  // Test bit 7 holds it at all ones from the sample after the one it lands in.
  const bool noise_held = test_ & 0x80;
  std::uint32_t noise = sample_ == hold_at_ ? noise_at_hold_
                        : noise_held        ? 0x7FFFFFu
                                            : noise_after(noise_, sample_ - noise_sample_);
  // The hi-hat's slot comes before the cymbal's: it sees the cymbal's phase of the sample
  // before.
  unsigned cymbal = cymbal_bits_;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned h = (a_hh >> 9) & 1023, t = (a_tc >> 9) & 1023;
    const unsigned h2 = (h >> 2) & 1, h3 = (h >> 3) & 1, h7 = (h >> 7) & 1, h8 = (h >> 8) & 1;
    const unsigned t3 = (t >> 3) & 1, t5 = (t >> 5) & 1;
    const unsigned c3 = (cymbal >> 3) & 1, c5 = (cymbal >> 5) & 1;
    const unsigned r_hh = (h2 ^ h7) | (h3 ^ c5) | (c3 ^ c5);
    const unsigned r_tc = (h2 ^ h7) | (h3 ^ t5) | (t3 ^ t5);
    const unsigned noise_hh = (noise >> 13) & 1, noise_sd = (noise >> 16) & 1;
    hh_phase_[i] = static_cast<std::int16_t>(r_hh << 9 | ((r_hh ^ noise_hh) ? 0xD0 : 0x34));
    sd_phase_[i] = static_cast<std::int16_t>(h8 << 9 | (h8 ^ noise_sd) << 8);
    tc_phase_[i] = static_cast<std::int16_t>(r_tc << 9 | 0x100);
    cymbal = t;
    noise = noise_held ? 0x7FFFFF : noise_step18(noise);
    a_hh = ((i == 0 && hh_restart ? 0 : a_hh) + hh.inc) & kAccMask;
    a_tc = ((i == 0 && tc_restart ? 0 : a_tc) + tc.inc) & kAccMask;
  }
  noise_ = noise;
  noise_sample_ = sample_ + n;
  cymbal_bits_ = static_cast<std::uint16_t>(cymbal);

  // Bass drum: channel 6 as FM (or op2 alone with CNT = 1), doubled, one sample late.
  const Piece piece = modulator_piece(6, 0, n, n, listen, 0);
  if (piece.lane) {
    const Lane lane{&op_[12], piece.restart};
    feedback_lanes<1>(&lane, 0, n);
  }
  carrier_piece<2>(6, 0, n, piece);
  carry6_ = late_[n];  // the first of the late carriers: nothing else in late_ yet
  // Hi-hat and tom-tom (op1s, heard at once) and snare and cymbal (op2s, one sample late),
  // each doubled.
  auto early = [&](unsigned slot, unsigned j, const std::int16_t* phase) {
    Operator& o = op_[slot];
    const bool heard = listen && !idle(o.level, o.eg, o.key);
    const bool r = envelope_pass(o, 0, n, Arrays::kModulator, att8_[j], gate_[j]);
    const std::size_t from = heard ? 0 : n;
    const std::int16_t out1 = o.out1, out2 = o.out2;
    if (phase)
      output_pass<PhaseIn::kGiven, false, 1>(o, 0, n, from, r, att8_[j], phase, mod_[j], nullptr);
    else
      output_pass<PhaseIn::kPlain, false, 1>(o, 0, n, from, r, att8_[j], nullptr, mod_[j], nullptr);
    // Their outputs do not enter their feedback history.
    o.out1 = out1;
    o.out2 = out2;
    if (heard)
      for (std::size_t i = 0; i < n; ++i) mix_[i] += (mod_[j][i] & gate_[j][i]) * 2;
  };
  early(13, 1, hh_phase_);
  early(14, 2, nullptr);
  auto late = [&](unsigned slot, unsigned j, const std::int16_t* phase) {
    Operator& o = op_[slot];
    const std::size_t from = carrier_from(idle(o.level, o.eg, o.key), true, listen, 0, n, n);
    const bool r =
        envelope_pass(o, 0, n, from < n ? Arrays::kCarrier : Arrays::kNone, att8_[j], nullptr);
    output_pass<PhaseIn::kGiven, true, 2>(o, 0, n, from, r, att8_[j], phase, nullptr, late_ + 1);
  };
  late(16, 4, sd_phase_);
  late(17, 5, tc_phase_);
}

}  // namespace pc
