// The register file and the writes on their way to it: the address latch and the data port, the
// copies of each write as they reach their slots (some a sample late), the timers, and the
// operators' values decoded from their registers.
//
// The register map. 388h written latches an address, 389h written stores the data for it;
// every register is write-only, and 388h read gives the status. After reset every register
// is 0. The numbers of 256 that are not listed address nothing.
//
//   reg       bits       what the data does                                 reaches
//   --------  ---------  -------------------------------------------------  ------------------
//   01h       x-------   LFO hold: LFO counter, vibrato, tremolo at 0,      the whole chip
//                        noise register all ones
//             -x------   debug stream on status bit 0 (not heard)
//             --x-----   WSE: E0h-F5h writable
//             ---x----   (nothing heard)
//             ----x---   both LFOs step every sample
//             -----x--   phase accumulators held at 0
//             ------x-   timers count on every internal clock
//             -------x   every operator's attenuation forced to 0
//   02h       xxxxxxxx   timer 1 preset (ticks of 4 samples, 80.5 us)       the timers
//   03h       xxxxxxxx   timer 2 preset (ticks of 16 samples, 321.8 us)     the timers
//   04h       x-------   IRQ reset: clears both flags, and the other bits   the timers
//                        of this write are ignored
//             -xx-----   mask timer 1, mask timer 2 (setting one clears
//                        its flag)
//             ---xx---   (nothing: Y8950 leftovers)
//             ------xx   start timer 2, start timer 1 (0 stops and clears)
//   08h       x-------   CSM: a timer 1 overflow keys on every channel      the whole chip
//             -x------   NOTE-SEL: F-number bit 8 (1) or 9 (0) for the
//                        rate key scale
//   BDh       x-------   DAM: tremolo depth 4.8 dB (1) or 1 dB (0)          the whole chip
//             -x------   DVB: vibrato depth 14 cent (1) or 7 cent (0)
//             --x-----   RHY: rhythm mode, channels 6-8 as the five drums
//             ---xxxxx   keys of the bass drum, snare, tom-tom, top
//                        cymbal, hi-hat (or'ed with B6h-B8h bit 5)
//
//   Operator registers: offset oo = 00h-05h, 08h-0Dh, 10h-15h, the slot oo - 2 * (oo / 8)
//   (06h, 07h, 0Eh, 0Fh, 16h-1Fh address nothing).
//   20h+oo    x-------   AM: tremolo on                                     slot oo
//             -x------   VIB: vibrato on
//             --x-----   EGT: sustained (holds at SL while keyed)
//             ---x----   KSR: key-scale rate by block and F-number
//             ----xxxx   MULT: x0.5, 1, 2, ..., 10, 10, 12, 12, 15, 15
//   40h+oo    xx------   KSL: 0, 3, 1.5, 6 dB per octave                    slot oo
//             --xxxxxx   TL: total level, 0.75 dB steps
//   60h+oo    xxxx----   AR: attack rate                                    slot oo
//             ----xxxx   DR: decay rate
//   80h+oo    xxxx----   SL: sustain level, 3 dB steps (15 is 93 dB)        slot oo
//             ----xxxx   RR: release rate
//   E0h+oo    ------xx   WS: sine, half sine, abs sine, quarter sine;       slot oo
//                        ignored while WSE is clear
//
//   Channel registers, c = 0-8: both operators of channel c keep a copy, the modulator in
//   slot c % 3 + 6 * (c / 3) and the carrier three slots later.
//   A0h+c     xxxxxxxx   F-number bits 7-0                                  carrier, modulator
//   B0h+c     --x-----   key on                                             (channels 0-2: the
//             ---xxx--   block                                              modulator a sample
//             ------xx   F-number bits 9-8                                  after the carrier)
//   C0h+c     ----xxx-   FB: the modulator's feedback                       modulator (a sample
//                                                                           late on 0-5)
//             -------x   CNT: additive (1) or FM (0), the carrier's copy    carrier (a sample
//                                                                           late on 0-2)
//   Aliases: the chip decodes channel numbers 9-11 as 0-2 and 14-15 as 0-1:
//   A9h-ABh, B9h-BBh   channels 0-2, the carrier too a sample late
//   C9h-CBh            channels 0-2, as C0h-C2h
//   AEh-AFh, BEh-BFh, CEh-CFh   channels 0-1, as their own addresses
//   ACh, ADh, BCh, CCh, CDh     nothing (and D0h-DFh, as every number not listed)
//
//   Status (388h read): x------- IRQ (a flag set), -x------ timer 1 flag, --x----- timer 2
//   flag, -----xx- 1 (AdLib-compatible cards), the rest 0. 389h reads FFh.
//
//   When: a register log's write reaches its slots at its sample (some copies a sample late, as
//   the column says); a write on the bus (write_at) reaches each slot at that slot's moment of
//   the sample, the registers of the whole chip at each stage's (the moments below).
#include <algorithm>
#include <array>
#include <bit>

#include "pc/opl2.h"
#include "pc/opl2/roms.h"
#include "pc/opl2/segment.h"

namespace pc {

using namespace opl2;

namespace {

// Frequency multiplier as stored, times two: MULT 0 is x0.5, 11 is x10, 13 is x12, 15 is x15.
constexpr std::uint8_t kMult2[16] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30};

// Rhythm-mode key bit (in BDh) of a slot: BD keys both operators of channel 6.
constexpr std::uint8_t kRhythmKey[18] = {0, 0, 0, 0,    0,    0,    0,    0,    0,
                                         0, 0, 0, 0x10, 0x01, 0x04, 0x10, 0x08, 0x02};

// Vibrato offset of an F-number at one of the eight positions; DVB = 0 halves it once more.
constexpr int vibrato_offset(unsigned f, unsigned position, bool deep) {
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

// The slots' decoded values come from tables, so that decoding takes no branches: the vibrato
// offset by depth, F-number bits 9-7 and position; the rate index of a rate 0-15 and a key
// scale 0-15 (0 for rate 0, else 4R + RK, at most 63); the feedback's shift by FB.
constexpr auto kVibrato = [] {
  std::array<std::array<std::array<std::int8_t, 8>, 8>, 2> t{};
  for (unsigned deep = 0; deep < 2; ++deep)
    for (unsigned top = 0; top < 8; ++top)
      for (unsigned position = 0; position < 8; ++position)
        t[deep][top][position] =
            static_cast<std::int8_t>(vibrato_offset(top << 7, position, deep != 0));
  return t;
}();
constexpr auto kRateIndex = [] {
  std::array<std::array<std::uint8_t, 16>, 16> t{};
  for (unsigned r4 = 1; r4 < 16; ++r4)
    for (unsigned rk = 0; rk < 16; ++rk)
      t[r4][rk] = static_cast<std::uint8_t>(std::min(63u, 4 * r4 + rk));
  return t;
}();
constexpr std::uint8_t kFeedbackShift[8] = {0, 8, 7, 6, 5, 4, 3, 2};  // 9 - FB, 0 for none
constexpr std::uint32_t kModulatorSlots = 0b000111000111000111;

// Where a sample's slots take a write on the bus. Slot k (its place in the processing order)
// takes its own registers for sample S at 72 S + 4k - 79, a sample ahead of its sum; channel c's
// registers are taken at 72 S + 4c - 7, the moment of the slot in place c. A write whose data
// strobe comes at or before such a moment is taken there, else at the next one (72 later): on
// the die's bus a write lands where its slot, not the sample boundary, meets it (golden set 4).
constexpr long kOperatorMoment = -79, kChannelMoment = -7, kSlotSpacing = 4;
// The registers of the whole chip are stored at once, and each stage takes them when its slot
// comes round: slot k's envelope and phase generator take BDh (and 08h, and test bit 7 for its
// vibrato) at 72 S + 4k - 3; its modulation input (a carrier's modulator, a modulator's
// feedback) takes BDh a slot earlier; the sum, and with it the feedback history, takes the
// outputs of slots 12-15 two slots later; a channel's key logic takes the drums' keys at its
// modulator's moment; the timers, the test bits of the whole chip and the sum's late carriers
// take theirs at 72 S - 3, with slot 0.
constexpr long kStageMoment = -3, kModMoment = -7, kOutMoment = 5;

// The first sample whose moment 72 S + moment is at or after `clock`.
std::uint64_t sample_at(std::uint64_t clock, long moment) {
  const long long x = static_cast<long long>(clock) - moment;
  return x <= 0 ? 0
                : static_cast<std::uint64_t>((x + Opl2::kClocksPerSample - 1) /
                                             Opl2::kClocksPerSample);
}

}  // namespace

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

void Opl2::write_at(unsigned port, std::uint8_t value, std::uint64_t clock) {
  if ((port & 1) == 0) {
    address_ = value;
    return;
  }
  const std::uint8_t reg = address_;
  auto at = [&](long moment) { return std::max(sample_at(clock, moment), sample_); };
  const unsigned group = reg & 0xE0, kind = reg & 0xF0, number = reg & 0x0F;
  if (group == 0x20 || group == 0x40 || group == 0x60 || group == 0x80 || group == 0xE0) {
    const int slot = slot_of_offset(reg & 0x1F);
    if (slot >= 0) queue_register(at(kOperatorMoment + kSlotSpacing * slot), reg, value);
    return;
  }
  if ((kind == 0xA0 || kind == 0xB0 || kind == 0xC0) && reg != 0xBD) {
    if (number == 12 || number == 13) return;
    const long channel = number <= 8 ? number : number <= 11 ? number - 9 : number - 14;
    queue_register(at(kChannelMoment + kSlotSpacing * channel), reg, value);
    return;
  }
  const std::uint64_t whole_chip = at(kStageMoment);
  SlotCopy copies[kMostCopies];
  std::size_t count = 0;
  auto copy = [&](Field c, unsigned slot, long moment) { copies[count++] = {c, slot, at(moment)}; };
  switch (reg) {
    case 0xBD: {
      for (unsigned k = 0; k < 18; ++k) copy(kBd, k, kStageMoment + kSlotSpacing * k);
      for (unsigned k : {13u, 14u, 16u, 17u}) copy(kBdMod, k, kModMoment + kSlotSpacing * k);
      for (unsigned k = 12; k < 16; ++k) copy(kBdOut, k, kOutMoment + kSlotSpacing * k);
      for (unsigned k = 12; k < 18; ++k)
        copy(kBdKey, k, kStageMoment + kSlotSpacing * (k - k % 6 + k % 3));
      // Switched on, the hi-hat's first sample sees in place of the cymbal's phase that of the
      // slot whose moment the write came after (slot 0 of the next sample after slot 17).
      const auto latch = static_cast<std::uint8_t>((clock % kClocksPerSample + 1) / 4 % 18);
      queue_global(reg, value, whole_chip, copies, count, latch);
      return;
    }
    case 0x08:
      for (unsigned k = 0; k < 18; ++k) copy(kNts, k, kStageMoment + kSlotSpacing * k);
      queue_global(reg, value, whole_chip, copies, count, 0);
      return;
    case 0x01:
      for (unsigned k = 0; k < 18; ++k) copy(kTest, k, kStageMoment + kSlotSpacing * k);
      queue_global(reg, value, whole_chip, copies, count, 0);
      return;
    default:
      queue_register(whole_chip, reg, value);
      return;
  }
}

// A register of the whole chip: its own copy lands at `whole_chip`, the slots' at theirs.
void Opl2::queue_global(std::uint8_t reg, std::uint8_t value, std::uint64_t whole_chip,
                        const SlotCopy* copies, std::size_t count, std::uint8_t latch) {
  if (reg == 0x01) {
    ++timer_writes_;  // its bit 1 sets the timers' clock
    wse_ = value & 0x20;
  }
  queue_event({whole_chip, kWholeChip, reg, value});
  // A copy is sent only where it changes a bit its slot uses.
  for (std::size_t i = 0; i < count; ++i) {
    const SlotCopy& c = copies[i];
    std::uint8_t used = 0x20;  // rhythm
    switch (c.copy) {
      case kBd:
        used = 0xE0;  // depths and rhythm
        break;
      case kBdKey:
        used = static_cast<std::uint8_t>(0x20 | kRhythmKey[c.slot]);
        break;
      case kNts:
        used = 0x40;
        break;
      case kTest:
        used = 0x80;
        break;
      default:
        break;
    }
    std::uint8_t& sent = copies_sent_[c.copy][c.slot];
    if (((sent ^ value) & used) == 0) continue;
    sent = value;
    queue_event({c.sample, static_cast<std::uint8_t>(c.slot), static_cast<std::uint8_t>(c.copy),
                 value, latch});
  }
}

bool Opl2::ends_segment(const Event& ev) const {
  if (ev.slot != kWholeChip) {
    // A slot's copy of BDh that switches its drum on or off changes how channels 6-8 are made.
    const OperatorRegs& r = op_[ev.slot].regs;
    switch (ev.reg) {
      case kBd:
        return (ev.value ^ r.bd) & 0x20;
      case kBdMod:
        return (ev.value ^ r.bd_mod) & 0x20;
      case kBdOut:
        return (ev.value ^ r.bd_out) & 0x20;
      default:
        return false;
    }
  }
  switch (ev.reg) {
    case 0x01:  // level, timers' clock, phase hold, LFO stepping and hold
      return (ev.value ^ test_) & 0x8F;
    case 0x08:  // composite sine mode
      return (ev.value ^ csm_nts_) & 0x80;
    case 0xBD:
      return static_cast<bool>(ev.value & 0x20) != rhythm_out_;
    default:  // the timers: in composite sine mode they key the channels
      return csm_nts_ & 0x80;
  }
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
    if (ev.slot != kWholeChip || ev.reg > 0x04) continue;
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
  // A register log's write of a register of the whole chip reaches every slot at its sample,
  // but test bit 7 reaches slot 0's vibrato a sample later (the write comes after its moment).
  SlotCopy copies[kMostCopies];
  std::size_t count = 0;
  auto all = [&](Field c, unsigned from, unsigned to) {
    for (unsigned k = from; k < to; ++k) copies[count++] = {c, k, sample};
  };
  switch (reg) {
    case 0x01:
      all(kTest, 0, 18);
      copies[0].sample = sample + 1;
      return queue_global(reg, value, sample, copies, count, 0);
    case 0x02:
    case 0x03:
    case 0x04:
      ++timer_writes_;
      queue_event({sample, kWholeChip, reg, value});
      return;
    case 0x08:
      all(kNts, 0, 18);
      return queue_global(reg, value, sample, copies, count, 0);
    case 0xBD:
      all(kBd, 0, 18);
      all(kBdMod, 13, 15);
      all(kBdMod, 16, 18);
      all(kBdOut, 12, 16);
      all(kBdKey, 12, 18);
      return queue_global(reg, value, sample, copies, count, 0);
    default:
      break;
  }
  const unsigned group = reg & 0xE0;
  if (group == 0x20 || group == 0x40 || group == 0x60 || group == 0x80 || group == 0xE0) {
    // Operator registers reach their slot at once; the waveform only while WSE is set.
    static constexpr Field kGroupField[8] = {kR20, kR20, kR40, kR60, kR80, kR20, kR20, kRE0};
    const int slot = slot_of_offset(reg & 0x1F);
    if (group == 0xE0 && !wse_) return;
    if (slot >= 0)
      send_copy(sample, static_cast<unsigned>(slot), kGroupField[group >> 5],
                static_cast<std::uint8_t>(group == 0xE0 ? value & 3 : value), 0xFF);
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
  const auto field = static_cast<Field>(kA0 + ((kind >> 4) - 0xA));
  // B0h bits 7-6 are not used; of C0h the carrier uses CNT, the modulator FB.
  const std::uint8_t used_k = kind == 0xB0 ? 0x3F : kind == 0xC0 ? 0x01 : 0xFF;
  const std::uint8_t used_m = kind == 0xB0 ? 0x3F : kind == 0xC0 ? 0x0E : 0xFF;
  send_copy(sample + late_k, m + 3, field, value, used_k);
  send_copy(sample + late_m, m, field, value, used_m);
}

void Opl2::send_copy(std::uint64_t sample, unsigned slot, Field field, std::uint8_t value,
                     std::uint8_t used) {
  std::uint8_t& sent = copies_sent_[field][slot];
  std::uint64_t& lands = copies_land_[field][slot];
  if (((sent ^ value) & used) == 0 && lands <= sample) return;
  sent = value;
  lands = sample;
  queue_event({sample, static_cast<std::uint8_t>(slot), static_cast<std::uint8_t>(field), value});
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
    // A copy of one of the slot's registers, each where kFieldOf says.
    static constexpr std::uint8_t OperatorRegs::*kFieldOf[kFields] = {
        &OperatorRegs::r20, &OperatorRegs::r40,    &OperatorRegs::r60,    &OperatorRegs::r80,
        &OperatorRegs::re0, &OperatorRegs::a0,     &OperatorRegs::b0,     &OperatorRegs::c0,
        &OperatorRegs::bd,  &OperatorRegs::bd_mod, &OperatorRegs::bd_out, &OperatorRegs::bd_key,
        &OperatorRegs::nts, &OperatorRegs::test};
    OperatorRegs& r = op_[ev.slot].regs;
    // Switched on, the hi-hat's first sample sees another slot's phase in place of the
    // cymbal's (the one whose moment the write came after; slot 0 for a register log).
    if (ev.reg == kBd && ev.slot == 13 && (ev.value & 0x20) && !(r.bd & 0x20))
      cymbal_bits_ = static_cast<std::uint16_t>(op_[ev.latch].acc >> 9);
    r.*kFieldOf[ev.reg] = ev.value;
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
        vib_at_hold_ = static_cast<std::uint8_t>(vibrato_position());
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
      if ((ev.value ^ test_) & 0x80) stale_ = kAllSlots;  // the vibrato held or let go
      test_ = ev.value;
      timers_.write(0x01, ev.value);
      --timer_writes_;
      break;
    }
    case 0x08:
      csm_nts_ = ev.value;  // 7 CSM | 6 NOTE-SEL (the slots' copies)
      break;
    case 0xBD:
      // 7 DAM | 6 DVB | 5 RHY | 4 BD | 3 SD | 2 TOM | 1 TC | 0 HH: the slots have their copies;
      // this is the sum's, which doubles the late drums.
      rhythm_out_ = ev.value & 0x20;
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
  if (reg == 0x01) {
    fast = value & 0x02;
    return;
  }
  if (reg != 0x04) {
    preset[reg - 0x02] = value;
    return;
  }
  // 7 IRQ-RESET | 6 MASK-T1 | 5 MASK-T2 | 4-2 - | 1 ST2 | 0 ST1
  if (value & 0x80) {
    status &= static_cast<std::uint8_t>(~0x60);  // the rest of this write is ignored
  } else {
    const std::uint8_t was = ctl;
    ctl = value & 0x63;
    for (unsigned t = 0; t < 2; ++t) {
      const unsigned bit = 1u << t;
      // A stop comes too late for a tick at the end of the sample it lands in; a start in the
      // same sample begins the period again.
      if ((was & bit) && !(ctl & bit) && on[t]) stopping[t] = true;
      if ((ctl & bit) && stopping[t]) {
        stopping[t] = false;
        on[t] = false;
      }
    }
    if (value & 0x40) status &= static_cast<std::uint8_t>(~0x40);
    if (value & 0x20) status &= static_cast<std::uint8_t>(~0x20);
  }
}

// Both timers count ticks of the free-running sample counter: timer 1 after every 4th sample,
// timer 2 after every 16th. A start loads the preset; an overflow reloads it in the sample
// after, from the preset as it is then.
void Opl2::Timers::advance(std::uint64_t sample, std::uint64_t n) {
  if (n == 0) return;
  for (unsigned t = 0; t < 2; ++t) {
    if (reload[t]) {
      reload[t] = false;
      count[t] = preset[t];
    }
    if (stopping[t]) {  // the sample of the stop still counts
      stopping[t] = false;
      count_on(t, sample, 1);
      on[t] = false;
      reload[t] = false;
      count[t] = 0;
      continue;
    }
    if (!(ctl & (1u << t))) {
      on[t] = false;
      count[t] = 0;
      continue;
    }
    count_on(t, sample, n);
  }
}

void Opl2::Timers::count_on(unsigned t, std::uint64_t sample, std::uint64_t n) {
  // A start loads the preset during its first sample, which a tick at that sample's end does
  // not reach.
  const bool start = !on[t];
  if (start) {
    on[t] = true;
    count[t] = preset[t];
  }
  const unsigned shift = t == 0 ? 2 : 4;
  const unsigned flag = t == 0 ? 0x40 : 0x20;  // flag bit = mask bit position
  if (fast) [[unlikely]] {
    // Test bit 1: 18 counts a sample, and an overflow is seen (its flag, the CSM key-on, and
    // the reload in the next sample) only where it falls on the sample's last count; the
    // others just reload. A start's sample only loads the preset.
    for (std::uint64_t i = start ? 1 : 0; i < n; ++i) {
      const unsigned c = count[t] + 18u;
      if (c < 256) {
        count[t] = static_cast<std::uint8_t>(c);
        continue;
      }
      const unsigned after = (c - 256) % (256u - preset[t]);
      count[t] = static_cast<std::uint8_t>(preset[t] + after);
      if (after != 0) continue;
      reload[t] = i + 1 == n;
      if (!(ctl & flag)) status |= flag;
      if (t == 0) ++t1_overflows;
    }
    return;
  }
  const std::uint64_t from = start ? sample + 1 : sample;
  const std::uint64_t ticks = ((sample + n) >> shift) - (from >> shift);
  const std::uint64_t to_overflow = 256u - count[t];
  if (ticks < to_overflow) {
    count[t] = static_cast<std::uint8_t>(count[t] + ticks);
    return;
  }
  const std::uint64_t after = (ticks - to_overflow) % (256u - preset[t]);
  count[t] = static_cast<std::uint8_t>(preset[t] + after);
  // An overflow at the end of the last sample reloads in the next, with what lands there.
  reload[t] = after == 0 && ((sample + n) & ((1u << shift) - 1)) == 0;
  if (!(ctl & flag)) status |= flag;
  if (t == 0) ++t1_overflows;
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
  const Roms& rom = kRoms;
  // A slot that test bit 7 has not reached yet keeps the vibrato it had; one it holds still has
  // none when the chip lets go.
  const unsigned chip_position = (test_ & 0x80) ? vib_at_hold_ : vibrato_position();
  for (std::uint32_t todo = slots; todo; todo &= todo - 1) {
    const auto slot = static_cast<unsigned>(std::countr_zero(todo));
    Operator& o = op_[slot];
    const OperatorRegs& r = o.regs;
    const unsigned vib_position = (r.test & 0x80) ? 0 : chip_position;
    const unsigned f = r.a0 | (r.b0 & 3u) << 8;
    const unsigned block = (r.b0 >> 2) & 7;
    // Vibrato: the offset is never larger than F / 128, so F stays positive; near the top it
    // goes past 1023 (an 11-bit sum, not wrapped).
    const int vibrato =
        kVibrato[(r.bd >> 6) & 1][f >> 7][vib_position] & -static_cast<int>((r.r20 >> 6) & 1);
    const auto fv = static_cast<unsigned>(static_cast<int>(f) + vibrato);
    o.inc = ((((fv << block) >> 1) * kMult2[r.r20 & 15]) >> 1);
    // Rate key scale: with KSR the block and one F-number bit (NOTE-SEL picks bit 8 or 9),
    // without it still block / 2.
    const unsigned split_bit = (f >> ((r.nts & 0x40) ? 8 : 9)) & 1;
    const unsigned rk = (r.r20 & 0x10) ? block * 2 + split_bit : block >> 1;
    o.rate[kAttack] = kRateIndex[r.r60 >> 4][rk];
    o.rate[kDecay] = kRateIndex[r.r60 & 15][rk];
    o.rate[kRelease] = kRateIndex[r.r80 & 15][rk];
    // EGT: hold, else keep decaying.
    o.rate[kSustain] = static_cast<std::uint8_t>(o.rate[kRelease] & ((r.r20 & 0x20) ? 0 : 0xFF));
    const unsigned sl = r.r80 >> 4;
    o.sustain_level = static_cast<std::uint8_t>(sl == 15 ? 31 : sl);
    // Key-scale level: 6 dB per octave from the ROM; KSL 1 gives half of that, 2 a quarter.
    const int kb =
        std::max(0, static_cast<int>(rom.ksl[f >> 6]) - 8 * (8 - static_cast<int>(block)));
    static constexpr int kKslShift[4] = {0, 1, 0, 2};
    const unsigned k = r.r40 >> 6;
    const int ksl = (kb << kKslShift[k]) & -static_cast<int>(k != 0);
    o.base = static_cast<std::uint16_t>(4 * (r.r40 & 63) + ksl);
    o.am = r.r20 & 0x80;
    o.deep_am = r.bd & 0x80;
    o.wave = r.re0;
    o.fb_shift = static_cast<std::uint8_t>(kFeedbackShift[(r.c0 >> 1) & 7] &
                                           -static_cast<int>((kModulatorSlots >> slot) & 1));
    o.key = ((r.b0 >> 5) & 1) | ((r.bd_key >> 5) & ((r.bd_key & kRhythmKey[slot]) != 0)) | csm_key_;
  }
  stale_ &= ~slots;
}

}  // namespace pc
