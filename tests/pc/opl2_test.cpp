// The YM3812 on its own: ROMs, operator levels, the DAC, envelopes, timers and status, the
// channel skews, rhythm mode, and that the way samples are asked for never changes them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "pc/opl2.h"

namespace {

constexpr double kSampleHz = 3579545.0 / 72.0;

struct Chip {
  pc::Opl2 opl;
  Chip() { opl.reset(); }
  void w(unsigned reg, unsigned value) {
    opl.write(0, static_cast<std::uint8_t>(reg));
    opl.write(1, static_cast<std::uint8_t>(value));
  }
  std::vector<std::int16_t> render(std::size_t n) {
    std::vector<std::int16_t> v(n);
    opl.generate(v.data(), n);
    return v;
  }
  void skip(std::size_t n) { opl.generate(nullptr, n); }
  unsigned status() const { return opl.read(0); }
};

// Register offsets of a channel's two operators.
unsigned mod_offset(unsigned ch) { return ch % 3 + 8 * (ch / 3); }
unsigned car_offset(unsigned ch) { return mod_offset(ch) + 3; }
unsigned car_slot(unsigned ch) { return ch % 3 + 6 * (ch / 3) + 3; }

// The test note: an FM tone at 309.511 Hz, modulator at TL 10h.
void test_note(Chip& c, unsigned ch, unsigned mod_tl = 0x10) {
  const unsigned m = mod_offset(ch), k = car_offset(ch);
  c.w(0x20 + m, 0x01);
  c.w(0x20 + k, 0x01);
  c.w(0x40 + m, mod_tl);
  c.w(0x40 + k, 0x00);
  c.w(0x60 + m, 0xF0);
  c.w(0x60 + k, 0xF0);
  c.w(0x80 + m, 0x77);
  c.w(0x80 + k, 0x77);
  c.w(0xA0 + ch, 0x98);
  c.w(0xB0 + ch, 0x31);
}

// A lone carrier: additive channel whose modulator never attacks (AR 0), so only op2 sounds.
// An attacking envelope is heard even at its quietest level (as 0 or -1), so the modulator
// gets the half-sine, whose 0 has no sign: this leaves waveform select enabled.
void lone_carrier(Chip& c, unsigned ch, unsigned f, unsigned block, unsigned tl = 0,
                  unsigned ksl = 0) {
  const unsigned k = car_offset(ch);
  c.w(0x01, 0x20);
  c.w(0xE0 + mod_offset(ch), 0x01);
  c.w(0xC0 + ch, 0x01);
  c.w(0x60 + mod_offset(ch), 0x00);
  c.w(0x20 + k, 0x21);  // EGT, MULT 1
  c.w(0x40 + k, ksl << 6 | tl);
  c.w(0x60 + k, 0xF0);
  c.w(0x80 + k, 0x00);
  c.w(0xA0 + ch, f & 0xFF);
  c.w(0xB0 + ch, 0x20 | block << 2 | f >> 8);
}

// The highest positive sample (the negative half-wave is one larger in magnitude).
int peak(const std::vector<std::int16_t>& v) {
  int p = 0;
  for (int s : v) p = std::max(p, s);
  return p;
}

// What one operator gives at the top of its sine for a total attenuation of e envelope units,
// worked out from the exponent ROM, then through the DAC.
int peak_for_attenuation(unsigned e) {
  const unsigned a = 8 * e;
  return pc::Opl2::dac_output(((1024 + pc::Opl2::exp_rom(255 - (a & 255))) * 2) >> (a >> 8));
}

TEST(Opl2Roms, LogSinAndExponentCheckValues) {
  const std::pair<unsigned, unsigned> log_sin[] = {{0, 2137},  {1, 1731}, {2, 1543}, {64, 352},
                                                   {128, 127}, {192, 29}, {255, 0}};
  for (auto [x, v] : log_sin) EXPECT_EQ(pc::Opl2::log_sin_rom(x), v) << "log-sin " << x;
  const std::pair<unsigned, unsigned> exp[] = {{0, 0}, {1, 3}, {128, 424}, {192, 698}, {255, 1018}};
  for (auto [x, v] : exp) EXPECT_EQ(pc::Opl2::exp_rom(x), v) << "exp " << x;
}

TEST(Opl2Dac, FloatingPointFormatLosesLowBitsAbove511) {
  const std::pair<int, int> cases[] = {
      {511, 511},     {513, 512},       {1023, 1022},   {2049, 2048},   {4084, 4080},
      {-513, -514},   {-4085, -4088},   {32767, 32704}, {-1, -1},       {0, 0},
      {40000, 32704}, {-40000, -32768}, {-512, -512},   {16383, 16352}, {-32768, -32768}};
  for (auto [in, out] : cases) EXPECT_EQ(pc::Opl2::dac_output(in), out) << "in " << in;
}

TEST(Opl2Output, TestNoteFirstSamplesAsTheYm3812MakesThem) {
  Chip c;
  test_note(c, 0);
  const std::vector<std::int16_t> expected = {0,    162,  1292, 2296, 3192, 3752, 4048,  4024,
                                              3704, 3048, 2256, 1340, 188,  -810, -1764, -2680};
  EXPECT_EQ(c.render(16), expected);

  Chip quiet;  // modulator at TL 3Fh: its +-17 still bends the carrier's phase
  test_note(quiet, 0, 0x3F);
  const std::vector<std::int16_t> quiet_expected = {0, 162, 312, 512, 686};
  EXPECT_EQ(quiet.render(5), quiet_expected);
}

// The modulators of channels 0-2 take channel-register writes one sample late and the carriers of
// channels 6-8 reach the output one sample late; channels 3-5 have neither skew, and so give
// what a chip without skews gives (through the DAC).
TEST(Opl2Output, ChannelGroupsHaveTheirOwnOneSampleSkews) {
  const std::vector<std::int16_t> unskewed = {0,    1148, 2152, 3096, 3696, 4016,  4048,  3776,
                                              3144, 2384, 1504, 338,  -664, -1600, -2568, -3216};
  for (unsigned ch = 3; ch < 6; ++ch) {
    Chip c;
    test_note(c, ch);
    EXPECT_EQ(c.render(16), unskewed) << "channel " << ch;
  }
  for (unsigned ch = 6; ch < 9; ++ch) {
    Chip c;
    test_note(c, ch);
    std::vector<std::int16_t> late = {0};
    late.insert(late.end(), unskewed.begin(), unskewed.end() - 1);
    EXPECT_EQ(c.render(16), late) << "channel " << ch;
  }
  for (unsigned ch = 0; ch < 3; ++ch) {
    Chip c;
    test_note(c, ch);
    EXPECT_EQ(c.render(4)[2], 1292) << "channel " << ch;
  }
}

TEST(Opl2Output, TestNoteSwingsToTheDacLimitsOfTheSheet) {
  Chip c;
  test_note(c, 0);
  const auto v = c.render(49716);
  EXPECT_EQ(*std::max_element(v.begin(), v.end()), 4080);
  EXPECT_EQ(*std::min_element(v.begin(), v.end()), -4088);
}

TEST(Opl2Output, SingleOperatorPeakPerTotalLevel) {
  // Peak values before the DAC: TL 0 -> 4084, 1 -> 3746, ... 63 -> 17.
  const std::pair<unsigned, int> cases[] = {{0, 4084},  {1, 3746}, {2, 3434}, {4, 2888}, {8, 2042},
                                            {16, 1021}, {32, 255}, {48, 63},  {63, 17}};
  for (auto [tl, raw] : cases) {
    Chip c;
    lone_carrier(c, 3, 0x100, 1, tl);
    EXPECT_EQ(peak(c.render(4096)), pc::Opl2::dac_output(raw)) << "TL " << tl;
  }
}

TEST(Opl2Output, KeyScaleLevelAttenuatesPerOctave) {
  // KB = max(0, K[F >> 6] - 8 (8 - BLOCK)); KSL 1 applies 2 KB, 2 applies KB, 3 applies 4 KB.
  struct Case {
    unsigned f, block, kb;
  };
  const Case cases[] = {{408, 4, 21}, {1023, 7, 56}, {580, 5, 34}, {1023, 0, 0}, {512, 7, 48}};
  const unsigned factor[4] = {0, 2, 1, 4};
  for (const Case& cs : cases)
    for (unsigned ksl = 0; ksl < 4; ++ksl) {
      Chip c;
      lone_carrier(c, 4, cs.f, cs.block, 0, ksl);
      EXPECT_EQ(peak(c.render(8192 + 16)), peak_for_attenuation(factor[ksl] * cs.kb))
          << "F " << cs.f << " block " << cs.block << " KSL " << ksl;
    }
}

TEST(Opl2Output, IdleChipIsSilentThoughPhasesRun) {
  // Keyed-off operators add nothing, not even the -1 of a negative half-wave.
  Chip c;
  for (unsigned ch = 0; ch < 9; ++ch) {
    c.w(0xA0 + ch, 0x44);
    c.w(0xB0 + ch, 0x12);  // block 4, no key
  }
  for (std::int16_t s : c.render(20000)) ASSERT_EQ(s, 0);
}

// Samples counted from a key-on at sample 100 after reset until the envelope reaches 0
// (attack) or passes into "off" (decay).
long samples_until(pc::Opl2& opl, const std::function<bool(const pc::Opl2&)>& reached) {
  long n = 0;
  for (;;) {  // coarse steps on a copy, then single samples
    pc::Opl2 ahead = opl;
    ahead.generate(nullptr, 256);
    if (reached(ahead)) break;
    opl = ahead;
    n += 256;
  }
  while (!reached(opl)) {
    opl.generate(nullptr, 1);
    ++n;
  }
  return n;
}

TEST(Opl2Envelope, AttackAndDecayTimesPerRate) {
  struct Case {
    unsigned rate;
    long attack, decay;
  };
  // Rate 1's decay runs past three wraps of the envelope counter, each of which skips a count
  // (two samples): a counter that never wraps would take 2062240 samples.
  const Case cases[] = {{1, 141215, 2062234}, {4, 17567, 257696}, {8, 1103, 16112},
                        {10, 275, 4028},      {11, 137, 2018},    {12, 69, 1010},
                        {13, 35, 507},        {14, 19, 255},      {15, 0, 129}};
  const unsigned slot = car_slot(0);
  for (const Case& cs : cases) {
    Chip a;
    a.w(0x63, cs.rate << 4);
    a.w(0x23, 0x21);
    a.skip(100);
    a.w(0xB0, 0x20);
    // The key-on sample itself is not counted: an attack of rate 15 takes no time.
    EXPECT_EQ(
        samples_until(a.opl, [&](const pc::Opl2& o) { return o.envelope_level(slot) == 0; }) - 1,
        cs.attack)
        << "attack rate " << cs.rate;

    Chip d;  // instant attack, then decay at the rate to SL 15, then the same rate (EGT = 0)
    d.w(0x63, 0xF0 | cs.rate);
    d.w(0x83, 0xF0 | cs.rate);
    d.w(0x23, 0x01);
    d.skip(100);
    d.w(0xB0, 0x20);
    d.skip(1);  // the key-on sample: the level is 0 after it
    ASSERT_EQ(d.opl.envelope_level(slot), 0u);
    EXPECT_EQ(
        1 + samples_until(d.opl, [&](const pc::Opl2& o) { return o.envelope_level(slot) >= 504; }),
        cs.decay)
        << "decay rate " << cs.rate;
  }
}

TEST(Opl2Envelope, FirstEnvelopeStepAfterResetIsAtSample3) {
  // Attack rate 12 steps on the EG samples only, L - ceil((L + 1) / 8) each: struck at sample 0,
  // the envelope first moves in sample 3 (sample 1 is no EG sample), then in sample 5.
  Chip c;
  const unsigned slot = car_slot(3);
  c.w(0x6B, 0xC0);
  c.w(0xB3, 0x20);
  std::vector<unsigned> levels;
  for (int i = 0; i < 6; ++i) {
    c.skip(1);
    levels.push_back(c.opl.envelope_level(slot));
  }
  EXPECT_EQ(levels, (std::vector<unsigned>{511, 511, 511, 447, 447, 391}));
}

TEST(Opl2Envelope, SustainedEnvelopeHoldsAtSustainLevelUntilKeyOff) {
  Chip c;
  const unsigned slot = car_slot(3);
  c.w(0x2B, 0x21);  // EGT: sustained
  c.w(0x6B, 0xFC);  // AR 15, DR 12
  c.w(0x8B, 0x5F);  // SL 5 (15 dB), RR 15
  c.w(0xB3, 0x20);
  c.skip(5000);
  EXPECT_EQ(c.opl.envelope_phase(slot), pc::Opl2::kSustain);
  EXPECT_EQ(c.opl.envelope_level(slot), 5 * 16);
  c.w(0xB3, 0x00);
  c.skip(1);
  EXPECT_EQ(c.opl.envelope_phase(slot), pc::Opl2::kRelease);
  c.skip(200);
  EXPECT_EQ(c.opl.envelope_level(slot), 511);

  Chip p;  // EGT = 0: percussive, keeps decaying at RR in sustain although the key is held
  p.w(0x2B, 0x01);
  p.w(0x6B, 0xFC);
  p.w(0x8B, 0x5F);
  p.w(0xB3, 0x20);
  p.skip(5000);
  EXPECT_EQ(p.opl.envelope_level(slot), 511);
}

TEST(Opl2Envelope, KeyOnInReleaseAttacksFromCurrentLevelAndRestartsPhase) {
  Chip c;
  const unsigned slot = car_slot(3);
  lone_carrier(c, 3, 408, 4);
  c.w(0x8B, 0x08);  // RR 8: a slow release
  c.skip(1000);
  c.w(0xB3, 0x11);  // key off
  c.skip(500);
  const unsigned level = c.opl.envelope_level(slot);
  EXPECT_GT(level, 0u);
  EXPECT_LT(level, 504u);
  c.w(0x6B, 0x40);  // AR 4: slow attack, so the level is seen to start from where it was
  c.w(0xB3, 0x31);
  c.skip(1);
  EXPECT_EQ(c.opl.phase_accumulator(slot), 3264u);  // restarted: one increment
  EXPECT_EQ(c.opl.envelope_phase(slot), pc::Opl2::kAttack);
  EXPECT_EQ(c.opl.envelope_level(slot), level);
  c.skip(100);
  const std::uint32_t acc = c.opl.phase_accumulator(slot);
  c.w(0xB3, 0x31);  // key-on again while on: nothing happens
  c.skip(1);
  EXPECT_EQ(c.opl.phase_accumulator(slot), (acc + 3264) & 0x7FFFF);
}

TEST(Opl2Phase, NoteFrequencyMeasuredFromZeroCrossings) {
  struct Case {
    unsigned f, block, mult;
  };
  const Case cases[] = {{408, 4, 1}, {580, 4, 1}, {686, 2, 1}, {363, 6, 1},
                        {580, 3, 2}, {300, 5, 0}, {512, 1, 15}};
  for (const Case& cs : cases) {
    Chip c;
    lone_carrier(c, 5, cs.f, cs.block);
    c.w(0x20 + car_offset(5), 0x20 | cs.mult);
    const auto v = c.render(49716);
    long first = -1, last = -1, crossings = 0;
    for (std::size_t i = 1; i < v.size(); ++i)
      if (v[i - 1] < 0 && v[i] >= 0) {
        if (first < 0) first = static_cast<long>(i);
        last = static_cast<long>(i);
        ++crossings;
      }
    ASSERT_GT(crossings, 10);
    const double measured = (crossings - 1) * kSampleHz / static_cast<double>(last - first);
    const double mult = cs.mult == 0 ? 0.5 : cs.mult;
    const double expected = cs.f * std::exp2(cs.block) * mult * kSampleHz / (1 << 20);
    EXPECT_NEAR(measured, expected, expected * 5e-4) << "F " << cs.f << " block " << cs.block;
  }
  EXPECT_NEAR(408 * 16 * kSampleHz / (1 << 20), 309.511, 1e-3);
  EXPECT_NEAR(580 * 16 * kSampleHz / (1 << 20), 439.99, 1e-2);
}

TEST(Opl2Phase, VibratoMovesTheFNumberByItsTopBits) {
  // F = 512 (d = 4) block 4: offsets over the eight positions of 1024 samples, DVB 1 and 0.
  const int deep[8] = {0, 2, 4, 2, 0, -2, -4, -2};
  for (bool dvb : {true, false}) {
    Chip c;
    c.w(0xBD, dvb ? 0x40 : 0x00);
    c.w(0x20 + car_offset(3), 0x41);  // VIB, MULT 1
    c.w(0xA3, 0x00);
    c.w(0xB3, 0x12);  // block 4, F = 512; no key needed: the accumulator always runs
    for (int pos = 0; pos < 8; ++pos) {
      c.skip(pos == 0 ? 500 : 1024);
      const std::uint32_t a = c.opl.phase_accumulator(car_slot(3));
      c.skip(1);
      const std::uint32_t inc = (c.opl.phase_accumulator(car_slot(3)) - a) & 0x7FFFF;
      const int off = dvb ? deep[pos] : deep[pos] / 2;
      EXPECT_EQ(inc, static_cast<std::uint32_t>(((512 + off) << 4) >> 1))
          << "position " << pos << " DVB " << dvb;
    }
  }
}

TEST(Opl2Lfo, TremoloDepthsOf4p8And1dB) {
  for (bool dam : {true, false}) {
    Chip c;
    c.w(0xBD, dam ? 0x80 : 0x00);
    lone_carrier(c, 3, 0x100, 4);  // one cycle every 256 samples, the peak hit in each
    c.w(0x2B, 0xA1);               // AM, EGT, MULT 1
    const auto v = c.render(13440 * 2);
    int lo = 1 << 20, hi = 0;
    for (std::size_t start = 0; start + 256 <= v.size(); start += 256) {
      const int p = peak(std::vector<std::int16_t>(v.begin() + start, v.begin() + start + 256));
      lo = std::min(lo, p);
      hi = std::max(hi, p);
    }
    EXPECT_EQ(hi, peak_for_attenuation(0));
    // The deepest trough is near the triangle's top: 26 (DAM 1) or 6 units (DAM 0).
    EXPECT_LE(lo, peak_for_attenuation(dam ? 25 : 6));
    EXPECT_GE(lo, peak_for_attenuation(dam ? 26 : 6));
  }
}

TEST(Opl2Waveform, SelectionNeedsWaveformSelectEnable) {
  auto has_negative = [](const std::vector<std::int16_t>& v) {
    return std::any_of(v.begin(), v.end(), [](std::int16_t s) { return s < 0; });
  };
  Chip c;
  lone_carrier(c, 3, 0x100, 1);
  c.w(0x01, 0x00);
  c.w(0xEB, 0x01);  // half-sine, but WSE is 0: ignored
  EXPECT_TRUE(has_negative(c.render(4096)));
  c.w(0x01, 0x20);
  c.w(0xEB, 0x01);
  EXPECT_FALSE(has_negative(c.render(4096)));
  c.w(0x01, 0x00);  // the stored waveform stays in effect, later writes are ignored
  c.w(0xEB, 0x00);
  EXPECT_FALSE(has_negative(c.render(4096)));

  // The four waveforms over one cycle: sine, half-sine, abs-sine, quarter pulses.
  for (unsigned ws = 0; ws < 4; ++ws) {
    Chip d;
    d.w(0x01, 0x20);
    lone_carrier(d, 3, 0x100, 1);
    d.w(0xEB, ws);
    const auto v = d.render(2048 + 2);
    long positive = 0, negative = 0, zero = 0;
    for (std::size_t i = 2; i < v.size(); ++i) (v[i] > 0 ? positive : v[i] < 0 ? negative : zero)++;
    const long expected_zero[4] = {0, 1024, 0, 1024};
    EXPECT_NEAR(zero, expected_zero[ws], 8) << "WS " << ws;
    EXPECT_EQ(negative > 0, ws == 0) << "WS " << ws;
    EXPECT_GT(positive, 900) << "WS " << ws;
  }
}

TEST(Opl2Feedback, ModulatorFeedsBackTheSumOfItsLastTwoOutputs) {
  // Channel 3 additive, the modulator alone with FB 7: its phase is offset by (o1 + o2) >> 2.
  Chip c;
  const unsigned m = mod_offset(3);
  c.w(0xC3, 0x0F);  // FB 7, CNT 1
  c.w(0x20 + m, 0x21);
  c.w(0x60 + m, 0xF0);
  c.w(0x60 + car_offset(3), 0x00);
  c.w(0xA3, 0x98);
  c.w(0xB3, 0x31);
  const auto v = c.render(6);
  // Work the first samples out by hand from the ROMs: index = acc >> 9 plus the feedback.
  auto op = [](unsigned p) {
    const unsigned q = (p & 256) ? 255 - (p & 255) : (p & 255);
    const unsigned a = pc::Opl2::log_sin_rom(q);
    const int mag = ((1024 + pc::Opl2::exp_rom(255 - (a & 255))) * 2) >> (a >> 8);
    return (p & 512) ? ~mag : mag;
  };
  int o1 = 0, o2 = 0;
  for (unsigned i = 1; i < 6; ++i) {
    const unsigned p = ((3264 * i) >> 9) + static_cast<unsigned>((o1 + o2) >> 2);
    const int o = op(p & 1023);
    EXPECT_EQ(v[i], pc::Opl2::dac_output(o)) << "sample " << i;
    o2 = o1;
    o1 = o;
  }
}

TEST(Opl2Rhythm, EachOfTheFiveVoicesSounds) {
  auto setup = [](Chip& c) {
    for (unsigned ch = 6; ch < 9; ++ch) {
      for (unsigned off : {mod_offset(ch), car_offset(ch)}) {
        c.w(0x20 + off, 0x01);
        c.w(0x40 + off, 0x00);
        c.w(0x60 + off, 0xF4);
        c.w(0x80 + off, 0x04);
      }
      c.w(0xA0 + ch, 0x57);
      c.w(0xB0 + ch, 0x09);  // block 2, key bit off: rhythm bits key the voices
    }
  };
  const char* names[5] = {"HH", "TC", "TOM", "SD", "BD"};
  for (unsigned bit = 0; bit < 5; ++bit) {
    Chip c;
    setup(c);
    c.w(0xBD, 0x20 | 1u << bit);
    const auto v = c.render(4000);
    double energy = 0;
    for (std::int16_t s : v) energy += static_cast<double>(s) * s;
    EXPECT_GT(std::sqrt(energy / v.size()), 300.0) << names[bit];

    Chip off;  // the same key bit without rhythm mode keys nothing
    setup(off);
    off.w(0xBD, 1u << bit);
    for (std::int16_t s : off.render(4000)) ASSERT_EQ(s, 0) << names[bit];
  }
}

TEST(Opl2Timers, DetectionSequenceReadsAsOnAnAdlib) {
  Chip c;
  EXPECT_EQ(c.status(), 0x06u);
  c.w(0x04, 0x60);
  c.w(0x04, 0x80);
  EXPECT_EQ(c.status() & 0xE0, 0x00u);
  c.w(0x02, 0xFF);
  c.w(0x04, 0x21);
  c.skip(static_cast<std::size_t>(0.080 * kSampleHz));
  EXPECT_EQ(c.status() & 0xE0, 0xC0u);
  EXPECT_EQ(c.status(), 0xC6u);
  c.w(0x04, 0x60);
  c.w(0x04, 0x80);
  EXPECT_EQ(c.status(), 0x06u);
  EXPECT_EQ(c.opl.read(1), 0xFFu);
}

TEST(Opl2Timers, FirstOverflowFollowsTheFreeRunningTickGrid) {
  // Timer 1 ticks after samples 3, 7, 11, ..., timer 2 after samples 15, 31, ..., on a grid
  // that does not start with the timer: a preset of FFh overflows on the first tick, FEh on the
  // second. The start loads the preset during the sample it lands in, so a tick at the end of
  // that sample is not counted: the flag comes 2 to 5 samples after the start.
  for (unsigned phase = 0; phase < 16; ++phase) {
    Chip c;
    c.skip(phase);
    c.w(0x02, 0xFF);
    c.w(0x04, 0x21);
    long n = 0;
    while ((c.status() & 0x40) == 0) c.skip(1), ++n;
    EXPECT_EQ(n, static_cast<long>(((3 - (phase + 1) % 4) & 3) + 2)) << "phase " << phase;

    Chip t2;
    t2.skip(phase);
    t2.w(0x03, 0xFE);
    t2.w(0x04, 0x42);  // start timer 2, timer 1 masked
    n = 0;
    while ((t2.status() & 0x20) == 0) t2.skip(1), ++n;
    EXPECT_EQ(n, static_cast<long>(((15 - (phase + 1) % 16) & 15) + 18)) << "phase " << phase;
    EXPECT_EQ(t2.status(), 0xA6u);
  }
}

TEST(Opl2Timers, PeriodsReloadTheCurrentPreset) {
  Chip c;
  c.w(0x02, 0x00);  // 256 ticks of 4 samples
  c.w(0x04, 0x01);
  auto next_overflow = [&] {
    long n = 0;
    while ((c.status() & 0x40) == 0) c.skip(1), ++n;
    c.w(0x04, 0x80);
    return n;
  };
  next_overflow();
  EXPECT_EQ(next_overflow(), 1024);
  // A preset written later than the sample after an overflow changes the period after the next
  // one; written in that sample, it is the one the overflow reloads from.
  c.skip(1);
  c.w(0x02, 0xF0);
  EXPECT_EQ(next_overflow(), 1023);
  EXPECT_EQ(next_overflow(), 64);
  c.w(0x02, 0x00);
  EXPECT_EQ(next_overflow(), 1024);

  // A stop and a start in one sample begin the period again.
  c.w(0x02, 0x00);
  c.skip(500);
  c.w(0x04, 0x00);
  c.w(0x04, 0x01);
  c.w(0x04, 0x80);
  const long restarted = next_overflow();
  EXPECT_GE(restarted, 1024);
  EXPECT_LE(restarted, 1028);

  Chip t2;
  t2.w(0x03, 0x00);  // 256 ticks of 16 samples: 82.4 ms
  t2.w(0x04, 0x02);
  long n = 0;
  while ((t2.status() & 0x20) == 0) t2.skip(1);
  t2.w(0x04, 0x80);
  n = 0;
  while ((t2.status() & 0x20) == 0) t2.skip(1), ++n;
  EXPECT_EQ(n, 4096);
}

TEST(Opl2Timers, AStopComesTooLateForTheTickAtTheEndOfItsSample) {
  // Timer 1 at FFh overflows at every tick, at the end of each sample 3 mod 4. A stop in the
  // sample of a tick still lets it overflow; one a sample earlier does not. The status foreseen
  // before the samples are made says the same.
  for (const bool in_tick_sample : {false, true}) {
    Chip c;
    c.w(0x02, 0xFF);
    c.w(0x04, 0x01);
    while ((c.status() & 0x40) == 0) c.skip(1);  // the sample after an overflow: 0 mod 4
    c.w(0x04, 0x80);
    c.skip(in_tick_sample ? 3 : 2);
    c.w(0x04, 0x00);
    const unsigned foreseen = c.opl.status_after(8) & 0x40;
    c.skip(8);
    EXPECT_EQ(c.status() & 0x40, in_tick_sample ? 0x40u : 0u) << in_tick_sample;
    EXPECT_EQ(foreseen, c.status() & 0x40);
  }
}

TEST(Opl2Timers, MasksHoldFlagsAtZeroAndResetIgnoresTheOtherBits) {
  Chip c;
  c.w(0x02, 0xFF);
  c.w(0x04, 0x41);  // timer 1 runs masked
  c.skip(100);
  EXPECT_EQ(c.status(), 0x06u);
  c.w(0x04, 0x01);  // unmasked: the next overflow raises the flag and IRQ
  c.skip(8);
  EXPECT_EQ(c.status(), 0xC6u);
  c.w(0x04, 0x41);  // setting the mask clears a set flag
  EXPECT_EQ(c.status(), 0x06u);

  Chip r;
  r.w(0x03, 0xFF);
  r.w(0x04, 0x02);
  r.skip(40);
  EXPECT_EQ(r.status(), 0xA6u);
  r.w(0x04, 0xC0);  // IRQ-RESET: clears the flags; the mask bit in it is ignored
  EXPECT_EQ(r.status(), 0x06u);
  r.skip(40);
  EXPECT_EQ(r.status(), 0xA6u);  // timer 2 still running and unmasked

  Chip s;  // a stopped timer keeps its flag and starts afresh from the preset
  s.w(0x02, 0xFE);
  s.w(0x04, 0x01);
  s.skip(20);
  s.w(0x04, 0x00);
  EXPECT_EQ(s.status(), 0xC6u);
  s.w(0x04, 0x80);
  s.skip(100);
  EXPECT_EQ(s.status(), 0x06u);
}

TEST(Opl2Timers, CompositeSineModeKeysEveryChannelOnOverflow) {
  Chip c;
  test_note(c, 4);
  c.w(0xB4, 0x11);  // key off: only CSM keys it
  c.skip(2000);
  c.w(0x08, 0x80);
  c.w(0x02, 0x00);
  c.w(0x04, 0x41);  // timer 1, flag masked: CSM works without the flag
  const auto v = c.render(1100);
  EXPECT_GT(peak(v), 1000);
  EXPECT_EQ(c.opl.envelope_phase(car_slot(4)), pc::Opl2::kRelease);  // keyed for one sample
}

TEST(Opl2Timers, CompositeSineModeKeysEveryChannelOnWhenTimer1Starts) {
  // Starting timer 1 in composite sine mode keys on as an overflow does, on the next sample;
  // the first overflow then comes on the timer's grid (256 ticks of 4 samples with preset 0).
  for (unsigned phase = 0; phase < 4; ++phase) {
    Chip c;
    test_note(c, 4);
    c.w(0xB4, 0x11);  // key off: only CSM keys it
    c.skip(2000 + phase);
    c.w(0x08, 0x80);
    c.w(0x02, 0x00);
    c.w(0x04, 0x41);
    c.skip(1);
    EXPECT_EQ(c.opl.envelope_phase(car_slot(4)), pc::Opl2::kRelease) << "phase " << phase;
    c.skip(1);
    EXPECT_NE(c.opl.envelope_phase(car_slot(4)), pc::Opl2::kRelease) << "phase " << phase;
    c.skip(1);
    EXPECT_EQ(c.opl.envelope_phase(car_slot(4)), pc::Opl2::kRelease) << "phase " << phase;
    c.w(0x04, 0x41);  // already running: no key-on
    c.skip(2);
    EXPECT_EQ(c.opl.envelope_phase(car_slot(4)), pc::Opl2::kRelease) << "phase " << phase;
  }
}

TEST(Opl2Output, WritesAtOneSampleTakeEffectInTheirOrder) {
  // A write through an alias reaches its channel a sample late; a later write of the same sample
  // through the channel's own address still wins: the note is played as written last.
  Chip c;
  c.w(0xB9, 0x00);
  c.w(0x63, 0xF0);
  c.w(0xB0, 0x2D);
  const std::vector<std::int16_t> expected = {0, 37, 62, 87, 112};
  EXPECT_EQ(c.render(5), expected);
}

TEST(Opl2Output, AWriteAfterTheSameThroughAnAliasLandsAtOnce) {
  // The alias's copy would reach the carrier a sample late; the same value written next through
  // the channel's own address reaches it at once, as that write alone does. Writes that change
  // only bits nobody uses (B0h bits 7-6, C0h bits 7-4) change nothing.
  Chip aliased, alone, unused;
  for (Chip* chip : {&aliased, &alone, &unused}) chip->w(0x63, 0xF0);
  aliased.w(0xB9, 0x2D);
  aliased.w(0xB0, 0x2D);
  alone.w(0xB0, 0x2D);
  unused.w(0xB0, 0x2D);
  const auto expected = alone.render(10);
  EXPECT_EQ(aliased.render(10), expected);
  auto v = unused.render(5);
  unused.w(0xB0, 0xED);
  unused.w(0xC0, 0xF0);
  const auto rest = unused.render(5);
  v.insert(v.end(), rest.begin(), rest.end());
  EXPECT_EQ(v, expected);
}

TEST(Opl2TestRegister, BitsActOnLevelPhaseAndLfos) {
  // Bit 0 forces every attenuation to 0: a note at TL 63 sounds at full level.
  Chip muted;
  test_note(muted, 3, 0x3F);
  muted.w(0x40 + car_offset(3), 0x3F);
  EXPECT_LT(peak(muted.render(2000)), 40);
  muted.w(0x01, 0x21);
  EXPECT_GE(peak(muted.render(2000)), 4000);

  // Bit 2 holds the phase accumulators at 0: after the sample it lands in, each sample sees
  // one increment, so the output stands still; let go, the note runs on from there.
  Chip held;
  lone_carrier(held, 3, 0x200, 7);
  held.skip(1000);
  held.w(0x01, 0x24);
  const auto v = held.render(200);
  for (std::size_t i = 2; i < v.size(); ++i) ASSERT_EQ(v[i], v[1]) << i;
  EXPECT_EQ(held.opl.phase_accumulator(car_slot(3)), 0x200u << 7 >> 1);
  held.w(0x01, 0x20);
  EXPECT_GT(peak(held.render(200)), 3000);

  // Bit 7 holds the LFOs at their first position: vibrato and tremolo at 0, so a note with both
  // gives what the same note without them gives, a sample after the bit lands.
  Chip lfo, plain;
  for (Chip* chip : {&lfo, &plain}) {
    chip->w(0xBD, 0xC0);
    lone_carrier(*chip, 3, 0x200, 4);
    chip->w(0x01, 0xA0);
  }
  lfo.w(0x20 + car_offset(3), 0xE1);  // AM, VIB, EGT, MULT 1
  EXPECT_EQ(lfo.render(20000), plain.render(20000));
  // Let go, the LFOs start again from the beginning of their cycles.
  lfo.w(0x01, 0x20);
  plain.w(0x01, 0x20);
  EXPECT_NE(lfo.render(20000), plain.render(20000));
}

// A register stream with writes at random moments, driven from a seed.
struct Write {
  std::size_t at;
  std::uint8_t reg, value;
};

std::vector<Write> random_stream(unsigned seed, std::size_t samples, bool rhythm) {
  std::mt19937 rng(seed);
  std::vector<Write> writes;
  std::size_t at = 0;
  auto add = [&](unsigned reg, unsigned value) {
    writes.push_back({at, static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(value)});
  };
  add(0x01, 0x20);
  if (rhythm) add(0xBD, 0xE0);
  while (at < samples) {
    const unsigned r = rng() % 13;
    const unsigned ch = rng() % 9;
    const unsigned off = rng() % 2 ? mod_offset(ch) : car_offset(ch);
    switch (r) {
      case 0:
        add(0x20 + off, rng() & 0xFF);
        break;
      case 1:
        add(0x40 + off, rng() & 0xFF);
        break;
      case 2:
        add(0x60 + off, rng() & 0xFF);
        break;
      case 3:
        add(0x80 + off, rng() & 0xFF);
        break;
      case 4:
        add(0xE0 + off, rng() & 3);
        break;
      case 5:
        add(0xC0 + ch, rng() & 0x0F);
        break;
      case 6:  // sometimes through the alias addresses of channels 0-2
        add((ch < 3 && rng() % 4 == 0 ? 0xA9 : 0xA0) + ch, rng() & 0xFF);
        break;
      case 7:
      case 8:
        add((ch < 3 && rng() % 4 == 0 ? 0xB9 : 0xB0) + ch, rng() & 0x3F);
        break;
      case 9:  // in a rhythm stream, rhythm mode now and then switched off for a while
        add(0xBD, (rng() & 0xDF) | (rhythm && rng() % 8 ? 0x20 : 0));
        break;
      case 10:
        add(0x08, rng() & 0xC0);
        add(0x02, rng() & 0xFF);
        add(0x04, rng() & 0x03);
        break;
      case 11:  // now and then the test bits, for a short while
        if (rng() % 8 == 0) add(0x01, 0x20 | (rng() % 4 ? 0 : rng() & 0x8F));
        break;
      default:  // a pause, or the next write a sample or two later
        at += rng() % 2 ? rng() % 3000 : 1 + rng() % 2;
        break;
    }
  }
  return writes;
}

// Renders in pieces of at most max_chunk samples, nobody listening for the first silent_prefix
// samples. Each write is made when its sample is reached, or all handed over ahead with the
// sample they land at.
std::vector<std::int16_t> render_stream(const std::vector<Write>& writes, std::size_t samples,
                                        std::size_t max_chunk, std::size_t silent_prefix = 0,
                                        bool ahead = false) {
  pc::Opl2 opl;
  opl.reset();
  if (ahead)
    for (const Write& w : writes) {
      opl.write(0, w.reg);
      opl.write(1, w.value, w.at);
    }
  std::vector<std::int16_t> out(samples);
  std::size_t done = 0, next = 0;
  std::mt19937 rng(7);
  auto advance_to = [&](std::size_t target) {
    while (done < target) {
      std::size_t n = std::min<std::size_t>(target - done, 1 + rng() % max_chunk);
      if (done < silent_prefix) n = std::min(n, silent_prefix - done);
      opl.generate(done < silent_prefix ? nullptr : out.data() + done, n);
      done += n;
    }
  };
  for (; !ahead && next < writes.size(); ++next) {
    advance_to(std::min(writes[next].at, samples));
    opl.write(0, writes[next].reg);
    opl.write(1, writes[next].value);
  }
  advance_to(samples);
  return out;
}

TEST(Opl2Determinism, SamplesDoNotDependOnHowTheyAreAskedFor) {
  // The same register stream rendered in one call per write gap, in small random pieces,
  // sample by sample, with nobody listening at first, and with the writes handed over ahead
  // gives the same samples.
  constexpr std::size_t kSamples = 60000;
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    const bool rhythm = seed % 2 == 0;
    const auto writes = random_stream(seed, kSamples, rhythm);
    const auto whole = render_stream(writes, kSamples, kSamples);
    double energy = 0;
    for (std::int16_t s : whole) energy += static_cast<double>(s) * s;
    ASSERT_GT(energy, 0) << "seed " << seed;
    EXPECT_EQ(render_stream(writes, kSamples, kSamples), whole) << "seed " << seed;
    EXPECT_EQ(render_stream(writes, kSamples, 37), whole) << "seed " << seed;
    EXPECT_EQ(render_stream(writes, kSamples, 1), whole) << "seed " << seed;
    EXPECT_EQ(render_stream(writes, kSamples, kSamples, 0, true), whole) << "seed " << seed;
    EXPECT_EQ(render_stream(writes, kSamples, 1, 0, true), whole) << "seed " << seed;
    for (bool ahead : {false, true}) {
      auto tail = render_stream(writes, kSamples, 500, kSamples / 2, ahead);
      EXPECT_TRUE(std::equal(tail.begin() + kSamples / 2, tail.end(), whole.begin() + kSamples / 2))
          << "seed " << seed << (ahead ? ", handed over ahead" : "");
    }
  }
}

TEST(Opl2Determinism, LateCarrierMadeUnheardReachesTheFirstHeardSample) {
  // The carriers of channels 6-8 reach the output a sample late: the last sample made while
  // nobody listens is the first one heard, also when a write lands in the same segment.
  constexpr std::size_t kSilent = 1000;
  for (unsigned ch = 6; ch < 9; ++ch) {
    auto render = [&](bool listen_all) {
      Chip c;
      test_note(c, ch);
      c.opl.write(0, 0x40 + car_offset(ch));
      c.opl.write(1, 0x08, kSilent - 3);
      std::vector<std::int16_t> v(kSilent + 8);
      c.opl.generate(listen_all ? v.data() : nullptr, kSilent);
      c.opl.generate(v.data() + kSilent, 8);
      return std::vector<std::int16_t>(v.begin() + kSilent, v.end());
    };
    EXPECT_EQ(render(false), render(true)) << "channel " << ch;
  }
}

TEST(Opl2Determinism, ResetGivesThePowerOnState) {
  Chip c;
  test_note(c, 2);
  c.w(0x04, 0x01);
  c.skip(5000);
  c.opl.reset();
  EXPECT_EQ(c.status(), 0x06u);
  EXPECT_EQ(c.opl.samples_made(), 0u);
  Chip fresh;
  test_note(c, 0);
  test_note(fresh, 0);
  EXPECT_EQ(c.render(3000), fresh.render(3000));
}

}  // namespace
