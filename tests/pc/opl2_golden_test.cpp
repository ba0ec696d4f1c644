// The chip against the YM3812 itself: each register stream and bus trace of
// tests/pc/opl2_golden/ played through our chip must give, sample for sample, what the
// gate-level simulation of the die gives (see the README there).
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "pc/opl2.h"

namespace {

const std::string kDir = std::string(TEST_SOURCE_DIR) + "/tests/pc/opl2_golden/";

struct Trace {
  struct Write {
    std::uint64_t sample;
    std::uint8_t reg, value;
  };
  std::vector<Write> writes;
  std::size_t samples = 0;
};

// NAME.bus: "T a VAL", "T d VAL" and "T r VAL" lines (T in cycles of the chip's clock), then
// "END N".
struct BusTrace {
  struct Access {
    std::uint64_t clock;
    char kind;  // 'a' address, 'd' data, 'r' status read
    std::uint8_t value;
  };
  std::vector<Access> accesses;
  std::size_t samples = 0;
};

BusTrace read_bus_trace(const std::string& path) {
  std::ifstream in(path);
  BusTrace t;
  std::string line;
  while (std::getline(in, line)) {
    unsigned long clock = 0;
    char kind = 0;
    unsigned value = 0;
    if (std::sscanf(line.c_str(), "END %lu", &clock) == 1) {
      t.samples = clock;
      return t;
    }
    if (std::sscanf(line.c_str(), "%lu %c %x", &clock, &kind, &value) != 3) break;
    t.accesses.push_back({clock, kind, static_cast<std::uint8_t>(value)});
  }
  ADD_FAILURE() << path << ": no END line";
  return t;
}

// NAME.txt: "S REG VAL" lines, then "END N".
Trace read_trace(const std::string& path) {
  std::ifstream in(path);
  Trace t;
  std::string line;
  while (std::getline(in, line)) {
    unsigned long sample = 0;
    unsigned reg = 0, value = 0;
    if (std::sscanf(line.c_str(), "END %lu", &sample) == 1) {
      t.samples = sample;
      return t;
    }
    if (std::sscanf(line.c_str(), "%lu %x %x", &sample, &reg, &value) != 3) break;
    t.writes.push_back({sample, static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(value)});
  }
  ADD_FAILURE() << path << ": no END line";
  return t;
}

// Each write made once its sample is reached, as the register log's player does.
std::vector<std::int16_t> render_as_made(const Trace& t) {
  pc::Opl2 opl;
  opl.reset();
  std::vector<std::int16_t> out;
  auto make_until = [&](std::size_t sample) {
    // In uneven pieces, so that the way samples are asked for is exercised as well.
    while (out.size() < sample) {
      const std::size_t n = std::min<std::size_t>(sample - out.size(), 1000 + out.size() % 37);
      out.resize(out.size() + n);
      opl.generate(out.data() + out.size() - n, n);
    }
  };
  for (const Trace::Write& w : t.writes) {
    make_until(w.sample);
    opl.write(0, w.reg);
    opl.write(1, w.value);
  }
  make_until(t.samples);
  return out;
}

// Every write handed over ahead, with the sample it lands at, then all samples in one go.
std::vector<std::int16_t> render_handed_ahead(const Trace& t) {
  pc::Opl2 opl;
  opl.reset();
  for (const Trace::Write& w : t.writes) {
    opl.write(0, w.reg);
    opl.write(1, w.value, w.sample);
  }
  std::vector<std::int16_t> out(t.samples);
  opl.generate(out.data(), out.size());
  return out;
}

// The bus trace's accesses made as a PC makes them, the samples before each one's sample made
// first, in uneven pieces; or all handed over ahead, then the samples.
std::vector<std::int16_t> render_bus(const BusTrace& t, bool ahead) {
  pc::Opl2 opl;
  opl.reset();
  std::vector<std::int16_t> out;
  auto make_until = [&](std::size_t sample) {
    while (out.size() < sample) {
      const std::size_t n = std::min<std::size_t>(sample - out.size(), 700 + out.size() % 29);
      out.resize(out.size() + n);
      opl.generate(out.data() + out.size() - n, n);
    }
  };
  for (const BusTrace::Access& a : t.accesses) {
    if (!ahead) make_until(std::min<std::size_t>(t.samples, a.clock / pc::Opl2::kClocksPerSample));
    if (a.kind != 'r') opl.write_at(a.kind == 'a' ? 0 : 1, a.value, a.clock);
  }
  make_until(t.samples);
  return out;
}

std::vector<std::int16_t> read_die_samples(const std::string& path) {
  std::vector<std::int16_t> samples;
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) {
    ADD_FAILURE() << "cannot read " << path;
    return samples;
  }
  unsigned char buf[8192];
  int got = 0;
  std::string bytes;
  while ((got = gzread(f, buf, sizeof buf)) > 0) bytes.append(reinterpret_cast<char*>(buf), got);
  gzclose(f);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    samples.push_back(static_cast<std::int16_t>(static_cast<unsigned char>(bytes[i]) |
                                                static_cast<unsigned char>(bytes[i + 1]) << 8));
  return samples;
}

// Samples of ours that differ from the die's, and the first of them.
struct Difference {
  std::size_t samples = 0, first = 0;
};

Difference compare(const std::vector<std::int16_t>& ours, const std::vector<std::int16_t>& die) {
  Difference d;
  for (std::size_t i = 0; i < die.size() && i < ours.size(); ++i)
    if (ours[i] != die[i] && d.samples++ == 0) d.first = i;
  return d;
}

std::string describe(const Difference& d, bool ahead, const std::vector<std::int16_t>& ours,
                     const std::vector<std::int16_t>& die) {
  return std::string(ahead ? "writes handed over ahead: " : "writes made in time: ") +
         std::to_string(d.samples) + " of " + std::to_string(die.size()) +
         " samples differ, the first at " + std::to_string(d.first) + ": die " +
         std::to_string(die[d.first]) + ", ours " + std::to_string(ours[d.first]);
}

class Opl2Golden : public testing::TestWithParam<const char*> {};

TEST_P(Opl2Golden, EverySampleAsTheDieMakesIt) {
  const std::string name = GetParam();
  const std::vector<std::int16_t> die = read_die_samples(kDir + name + ".die.s16.gz");
  const Trace trace = read_trace(kDir + name + ".txt");
  ASSERT_FALSE(die.empty());
  for (bool ahead : {false, true}) {
    const std::vector<std::int16_t> ours =
        ahead ? render_handed_ahead(trace) : render_as_made(trace);
    ASSERT_EQ(ours.size(), die.size());
    const Difference d = compare(ours, die);
    EXPECT_EQ(d.samples, 0u) << describe(d, ahead, ours, die);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Traces, Opl2Golden,
    testing::Values("additive_release", "feedback_live", "lfo_depths", "pitch_alias", "random_11",
                    "random_12", "random_13", "rates_nts", "rhythm_switch", "wse_toggle",
                    "set2_counter_wrap", "set2_music_long", "set2_csm_timer", "set2_test_bits",
                    "set2_same_sample", "set3_timer1_stop_at_tick",
                    "set3_timer1_preset_after_overflow", "set3_wrap_attack_rate46",
                    "set3_wrap_decay_rate50", "set3_test_bit7_vibrato", "set3_test_bit1_csm"),
    [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// The bus traces: every write lands where the die's slots take it inside its sample.
class Opl2GoldenBus : public testing::TestWithParam<const char*> {};

TEST_P(Opl2GoldenBus, EverySampleAsTheDieMakesIt) {
  const std::string name = GetParam();
  const std::vector<std::int16_t> die = read_die_samples(kDir + name + ".die.s16.gz");
  const BusTrace trace = read_bus_trace(kDir + name + ".bus");
  ASSERT_FALSE(die.empty());
  for (bool ahead : {false, true}) {
    const std::vector<std::int16_t> ours = render_bus(trace, ahead);
    ASSERT_EQ(ours.size(), die.size());
    const Difference d = compare(ours, die);
    EXPECT_EQ(d.samples, 0u) << describe(d, ahead, ours, die);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Traces, Opl2GoldenBus,
    testing::Values("set4_sweep_tl", "set4_sweep_mult", "set4_sweep_rates", "set4_sweep_waves",
                    "set4_sweep_channels", "set4_sweep_keys", "set4_sweep_globals",
                    "set4_random_bus_0", "set4_random_bus_1", "set4_random_bus_2",
                    "set4_random_globals_0", "set4_random_globals_1", "set4_program_loops"),
    [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
