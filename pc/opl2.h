// The Yamaha YM3812 (OPL2) FM sound chip behind ports 388h/389h: one struct, reset, a port read
// and write, and sample generation at the chip's own rate (3.579545 MHz / 72 = 49716 Hz).
// The chip has no idea what time it is: a write is handed over with the sample it lands at (a
// register log's write) or with its moment on the bus in cycles of the chip's clock, and the
// samples follow. On the bus each slot takes a write at its own moment of the sample, as the
// die does (registers.cpp).
//
// Everything is integer and follows the chip's own datapath: 19-bit phase accumulators, the
// log-sine and exponent ROMs, a 9-bit envelope per operator driven by one global counter, the
// 18-bit output sum and the floating-point format of the YM3014B DAC. Samples are made in
// segments of up to kSegmentSamples during which no register of the whole chip changes; inside
// a segment each operator runs on its own over all samples, which keeps the inner loops short
// and branch-poor, and a channel written to inside it runs in pieces from write to write.
//
// The chip's stages live in pc/opl2/: the ROMs (roms.cpp), the register file and the writes on
// their way (registers.cpp), the envelope generator (envelope.cpp), the phase generators and
// operator outputs (operators.cpp), the rhythm voices (rhythm.cpp), and the segment that runs
// them into the DAC (segment.cpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace pc {

struct Opl2 {
  // Power-on / initial-clear state: every register 0, every counter 0.
  void reset();
  // port 0 = address latch (388h), port 1 = data for the latched register (389h). A data write
  // lands once `sample` samples are made (if that is later than the samples made and than the
  // data write before it), so that writes can be handed over ahead of the samples; without a
  // sample it lands with the samples made so far (or with the data write before it).
  void write(unsigned port, std::uint8_t value, std::uint64_t sample);
  void write(unsigned port, std::uint8_t value);
  // A write on the bus at `clock`, in cycles of the chip's clock (3.579545 MHz) from power-on,
  // which is the start of the sum of sample 0: each slot takes a data write at its own moment
  // of the sample, and the samples already made are not changed (a write for them lands with
  // the next). Writes are handed over in the order they are made.
  void write_at(unsigned port, std::uint8_t value, std::uint64_t clock);
  static constexpr unsigned kClocksPerSample = 72;
  // Register copies handed over that have not landed yet: one for each data write to an operator
  // or a register of the whole chip, two for a channel register (one per operator).
  std::size_t writes_on_their_way() const { return events_.size() - events_head_; }
  // How many of them a feeder lets gather before it has the samples made: a player writes every
  // sample or two in bursts, and the chip makes long runs of samples with the writes inside far
  // faster than pieces of a sample or two between them.
  static constexpr std::size_t kWriteBatch = 256;
  // port 0 = status (timer flags | 06h); port 1 reads FFh.
  std::uint8_t read(unsigned port) const;
  // The status read(0) will give once `samples` more samples are made, with the writes handed
  // over that land by then, without making them: only the timers move the status. With both
  // timers stopped and none of their registers on the way, the flags stay as they are.
  std::uint8_t status_after(std::uint64_t samples) const {
    if (timer_writes_ == 0 && !timers_.running()) return status_byte(timers_.status);
    return timers_after(samples);
  }
  // Makes the next count samples; out may be null when nobody listens (state still advances).
  void generate(std::int16_t* out, std::size_t count);

  // --- Inspection, for tests and tools. Slots are numbered in the chip's processing order:
  // slot = register offset - 2 * (offset / 8), so channel c has its modulator in slot
  // (c % 3) + 6 * (c / 3) and its carrier three slots later.
  enum EgPhase : std::uint8_t { kAttack, kDecay, kSustain, kRelease };
  std::uint64_t samples_made() const { return sample_; }
  std::uint16_t envelope_level(unsigned slot) const { return op_[slot].level; }
  EgPhase envelope_phase(unsigned slot) const { return op_[slot].eg; }
  std::uint32_t phase_accumulator(unsigned slot) const { return op_[slot].acc; }
  std::uint8_t address_latch() const { return address_; }

  // The ROMs and the DAC, exposed for the check values.
  static std::uint16_t log_sin_rom(unsigned index);  // 256 entries, 12 bits
  static std::uint16_t exp_rom(unsigned index);      // 256 entries, 10 bits
  // The value the YM3014B reproduces for an accumulator sum (clamped to 16 bits first).
  static std::int16_t dac_output(std::int32_t sum);

  static constexpr std::size_t kSegmentSamples = 1024;
  static constexpr double kSampleHz = 3579545.0 / 72.0;  // 49715.9 Hz

 private:
  // What an operator reads from the register file: its own five registers and those of its
  // channel. Some slots get their copy of a channel register a sample late (see
  // queue_register()).
  struct OperatorRegs {
    std::uint8_t r20 = 0, r40 = 0, r60 = 0, r80 = 0, re0 = 0;  // AM VIB EGT KSR MULT, ...
    std::uint8_t a0 = 0, b0 = 0, c0 = 0;                       // F-number, key/block, FB/CNT
    // The slot's copies of the registers of the whole chip, as its stages take them: BDh as its
    // envelope and phase generator do (depths, its drum's phase), as its modulation input does
    // (a drum carrier is not modulated, a drum modulator has no feedback), as the sum takes its
    // output (a drum is heard, doubled, and kept out of the feedback history), and as its
    // channel's key logic does; NOTE-SEL (08h bit 6), and test bit 7 as its vibrato sees it.
    std::uint8_t bd = 0, bd_mod = 0, bd_out = 0, bd_key = 0;
    std::uint8_t nts = 0, test = 0;  // 08h (bit 6 used) and 01h (bit 7 used)
  };
  // Which of a slot's copies a write sets: its own five registers (the waveform as 0-3), its
  // channel's three, its copies of BDh, 08h and 01h.
  enum Field : std::uint8_t {
    kR20,
    kR40,
    kR60,
    kR80,
    kRE0,
    kA0,
    kB0,
    kC0,
    kBd,
    kBdMod,
    kBdOut,
    kBdKey,
    kNts,
    kTest,
    kFields
  };

  struct Operator {
    OperatorRegs regs;
    // Decoded at the start of each segment.
    std::uint32_t inc = 0;           // phase increment per sample (vibrato applied)
    std::uint16_t base = 0;          // 4 * TL + key-scale level, in envelope units
    std::uint8_t rate[4] = {};       // rate index per envelope phase: 0 = none, else 4R + RK
    std::uint8_t sustain_level = 0;  // SL, with 15 meaning 31 (93 dB)
    bool key = false;
    bool am = false, deep_am = false;
    std::uint8_t fb_shift = 0;  // 9 - FB for a modulator with feedback, 0 for none
    std::uint8_t wave = 0;
    // State.
    std::uint32_t acc = 0;      // 19-bit phase accumulator
    std::uint16_t level = 511;  // 9-bit envelope attenuation
    EgPhase eg = kRelease;
    std::int16_t out1 = 0, out2 = 0;  // the last two outputs (feedback history)
  };

  // Where an operator's phase index comes from in output_pass: its accumulator alone, plus a
  // modulator's output, or given outright (the rhythm voices). Feedback runs in feedback_lanes.
  enum class PhaseIn { kPlain, kModulated, kGiven };
  struct Lane;  // a feedback modulator in the interleaved loop

  // A write on its way to one slot's copy of a register (reg: its Field), or to a register of
  // the whole chip (slot kWholeChip, reg: the register).
  struct Event {
    std::uint64_t sample;  // lands when this many samples are made
    std::uint8_t slot, reg, value;
    std::uint8_t latch = 0;  // a BDh copy switching the hi-hat on: whose phase it latches
    // Inside the segment being made: the next event of the same slot (kNoEvent for none).
    std::uint32_t next = 0;
  };
  static constexpr std::uint32_t kNoEvent = ~std::uint32_t{0};
  static constexpr std::uint8_t kWholeChip = 0xFF;
  // The copies a write of a register of the whole chip sends to the slots: for each, the slot
  // and the sample it lands at.
  struct SlotCopy {
    Field copy;
    unsigned slot;
    std::uint64_t sample;
  };
  // BDh's: every slot's, four modulation inputs', the sum's of slots 12-15, six key logics'.
  static constexpr std::size_t kMostCopies = 18 + 4 + 4 + 6;
  void queue_global(std::uint8_t reg, std::uint8_t value, std::uint64_t whole_chip,
                    const SlotCopy* copies, std::size_t count, std::uint8_t latch);
  // Whether a write landing inside a segment must end it there: one of the whole chip that
  // changes what the samples are made of (the others land at the segment's end), or a slot's
  // copy of BDh that switches its drum.
  bool ends_segment(const Event& ev) const;
  // The value of each slot's copies last sent (those that change nothing are not sent), and
  // waveform select's enable as the last write of 01h left it (a write of E0h-F5h without it is
  // ignored).
  std::uint8_t copies_sent_[kFields][18] = {};
  bool wse_ = false;
  // A copy of an operator or channel register is sent only where it changes a bit its slot uses
  // (send_copy), unless the last one sent lands later (through an alias, a sample late): where
  // each last one sent lands.
  std::uint64_t copies_land_[kFields][18] = {};
  void send_copy(std::uint64_t sample, unsigned slot, Field field, std::uint8_t value,
                 std::uint8_t used);
  // Bits 2 and 1 read 1 on AdLib-compatible cards; bit 7 is the IRQ (any flag set).
  static std::uint8_t status_byte(std::uint8_t flags) {
    return static_cast<std::uint8_t>((flags & 0x60 ? 0x80 : 0) | flags | 0x06);
  }
  std::uint8_t timers_after(std::uint64_t samples) const;
  void queue_register(std::uint64_t sample, std::uint8_t reg, std::uint8_t value);
  void queue_event(const Event& ev);
  void land_events();
  void land(const Event& ev);
  void decode_operators();
  void decode_slots(std::uint32_t slots);
  void run_segment(std::int16_t* out, std::size_t n);
  void envelope_clock(std::size_t n);
  void run_melodic(std::size_t n, bool listen, unsigned channels, unsigned in_pieces);
  void run_rhythm(std::size_t n, bool listen);
  void rhythm_phases(std::size_t begin, std::size_t end);
  void run_drums_sample(bool listen);
  // Whether the slots of channels 6-8 or the sum play drums (any of them), and whether they
  // do not all agree (for a sample where BDh lands between their moments).
  bool drums() const;
  bool drums_mixed() const;
  enum class Arrays { kNone, kCarrier, kModulator };  // what envelope_pass records
  bool envelope_pass(Operator& op, std::size_t begin, std::size_t end, Arrays arrays,
                     std::uint16_t* att8, std::int16_t* gate) const;
  template <PhaseIn kIn, bool kCarrier, int kMul>
  static void output_pass(Operator& op, std::size_t begin, std::size_t end, std::size_t from,
                          bool restart, const std::uint16_t* att8, const std::int16_t* in,
                          std::int16_t* out, std::int32_t* mix);
  static void silent_feedback(Operator& op, std::size_t begin, std::size_t end, std::int16_t* out);
  struct CarrierLane {
    Operator* op;
    bool restart;
    const std::int16_t* in;  // the modulator's outputs, or none
  };
  template <int kCarriers, int kRow>
  void carrier_lanes(const CarrierLane* lanes, std::size_t n, std::int32_t* target);
  template <int kLanes>
  void feedback_lanes(const Lane* lanes, std::size_t begin, std::size_t end);
  // What a channel's carrier needs from its modulator's piece.
  struct Piece {
    bool additive = false, mod_heard = false;
    std::size_t carrier_from = 0;  // the carrier's outputs are made from here on
    const std::int16_t* mod_out = nullptr;
    bool lane = false, restart = false;  // a feedback lane still to run
  };
  Piece modulator_piece(unsigned c, std::size_t begin, std::size_t end, std::size_t n, bool listen,
                        std::size_t lane_row);
  template <int kMul>
  void carrier_piece(unsigned c, std::size_t begin, std::size_t end, const Piece& piece);
  // The channels written to inside a segment: each operator in pieces from one write to it to
  // the next; the modulators with feedback as rows that run interleaved over the segment.
  void run_channels_in_pieces(unsigned in_pieces, std::size_t n, bool listen);
  const std::int16_t* modulator_in_pieces(unsigned c, std::size_t n, std::size_t& lane_row);
  void carrier_in_pieces(unsigned c, std::size_t n, bool listen, const std::int16_t* mod);
  template <typename F>
  void in_pieces(std::uint32_t slots, std::size_t n, F&& piece);
  // Whether channel c's carrier is heard doubled: the bass drum's, in rhythm mode.
  bool bass_drum_doubled(unsigned c) const { return c == 6 && (op_[15].regs.bd_out & 0x20); }
  template <int kLanes>
  void row_lanes(Operator* const* ops, std::size_t n);

  std::array<Operator, 18> op_{};
  std::vector<Event> events_;  // in the order they land, from events_head_ on
  std::size_t events_head_ = 0;
  // The first event of each slot that lands inside the segment being made (kNoEvent for none),
  // the others linked from it in order.
  std::uint32_t first_event_[18] = {};
  std::uint64_t last_write_ = 0;  // where the last data write lands
  std::size_t timer_writes_ = 0;  // of the events, writes to 01h-04h

  std::uint8_t address_ = 0;
  std::uint8_t test_ = 0;     // 01h: bit 5 WSE, the rest LSI test bits
  std::uint8_t csm_nts_ = 0;  // 08h
  bool rhythm_out_ = false;   // BDh's rhythm bit as the sum takes the late carriers
  struct Timers {
    std::uint8_t preset[2] = {}, count[2] = {};
    bool on[2] = {};
    // Stopped in the sample about to be made, whose tick it still takes.
    bool stopping[2] = {};
    // Overflowed at the end of the last sample made: the count reloads from the preset as it
    // is in the next one.
    bool reload[2] = {};
    std::uint8_t ctl = 0;     // 04h bits 6, 5 (masks) and 1, 0 (start)
    std::uint8_t status = 0;  // bits 6, 5: the flags
    bool fast = false;        // 01h bit 1: counting on each of the sample's 18 slot clocks
    std::uint64_t t1_overflows = 0;
    // Whether a timer counts (or takes one more tick) from here on.
    bool running() const { return (ctl & 3) || stopping[0] || stopping[1]; }
    void write(std::uint8_t reg, std::uint8_t value);     // 01h-04h
    void advance(std::uint64_t sample, std::uint64_t n);  // over n samples from `sample` on
    // The samples to make from `sample` on up to and with the one at whose end timer 1
    // overflows, if that is within `most`; else `most`.
    std::size_t samples_to_overflow(std::uint64_t sample, std::size_t most) const;

   private:
    void count_on(unsigned t, std::uint64_t sample, std::uint64_t n);
  };
  Timers timers_;
  bool csm_key_ = false;    // the one-sample key-on of composite sine mode
  bool csm_start_ = false;  // timer 1 started in composite sine mode: the next sample keys on

  // Which slots' decoded values are stale, and for which vibrato position and CSM key-on the
  // others were decoded.
  static constexpr std::uint32_t kAllSlots = (1u << 18) - 1;
  std::uint32_t stale_ = kAllSlots;
  std::uint8_t decoded_vib_ = 0;
  bool decoded_csm_key_ = false;

  std::uint64_t sample_ = 0;  // samples made since reset: drives LFOs, EG and timers
  // The LFO counter: the samples since reset or since test bit 7 last let it go (0 while the
  // bit holds it). The vibrato steps every 1024 counts, the tremolo one count after every 64 (it
  // reaches the operators a sample late); test bit 3 steps both every sample, and the steps that
  // the counter does not make are kept apart.
  std::uint64_t lfo_zero_ = 0;
  std::uint8_t vib_extra_ = 0;
  unsigned trem_extra_ = 0;
  std::uint64_t lfo_count(std::uint64_t sample) const {
    return test_ & 0x80 ? 0 : sample - lfo_zero_;
  }
  static std::uint64_t tremolo_steps(std::uint64_t count) {
    return count == 0 ? 0 : (count - 1) >> 6;
  }
  unsigned vibrato_position() const {
    return static_cast<unsigned>((lfo_count(sample_) >> 10) + vib_extra_) & 7;
  }
  unsigned tremolo_position(std::uint64_t sample) const {  // 0..209
    return static_cast<unsigned>((tremolo_steps(lfo_count(sample)) + trem_extra_) % 210);
  }
  // Where test bit 7 last took hold, and the tremolo position and noise that sample still sees,
  // and the vibrato position that slots not yet held still see.
  std::uint64_t hold_at_ = ~std::uint64_t{0};
  std::uint8_t trem_at_hold_ = 0, vib_at_hold_ = 0;
  std::uint32_t noise_at_hold_ = 0;
  std::uint32_t noise_ = 1;  // 23-bit noise LFSR, as it was at noise_sample_
  std::uint64_t noise_sample_ = 0;
  std::uint16_t cymbal_bits_ = 0;  // the cymbal's phase as the hi-hat sees it (bits 3, 5)
  // The carriers of channels 6-8 of the last sample, not yet output: those of channels 7 and 8
  // (not doubled), and channel 6's (as made).
  std::int32_t late_carry_ = 0, carry6_ = 0;

  // The rows a segment works in (pc/opl2/segment.h): nothing in them outlasts the segment, so
  // a copy of the chip makes rows of its own, and an assignment keeps them (a chip moved from
  // still has its rows).
  struct Scratch;
  class ScratchRows {
   public:
    ScratchRows();
    ~ScratchRows();
    ScratchRows(const ScratchRows&) : ScratchRows() {}
    ScratchRows& operator=(const ScratchRows&) { return *this; }
    Scratch& operator*() const { return *rows_; }

   private:
    std::unique_ptr<Scratch> rows_;
  };
  ScratchRows scratch_;
};

}  // namespace pc
