// The loader's embedded tune: the block that the build makes from assets/tune.score, walked
// byte by byte against its stated structure, then read as music (levels, held notes).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "assets/tune.h"
#include "rad/module.h"

namespace {

constexpr int kPatterns = 7;
constexpr int kChannels = 9;

struct PatternShape {
  std::uint16_t offset;
  int lines;
  int last_line;
  int events;
};

// Where the patterns lie and what they store.
constexpr std::array<PatternShape, kPatterns> kShapes = {{
    {364, 41, 62, 127},
    {786, 52, 63, 171},
    {1351, 64, 63, 290},
    {2285, 64, 63, 267},
    {3150, 22, 63, 78},
    {3406, 57, 63, 222},
    {4129, 6, 5, 45},
}};

constexpr std::array<std::uint8_t, 23> kOrder = {0, 1, 2, 2, 3, 3, 2, 2, 4, 3, 3, 2,
                                                 2, 3, 3, 5, 5, 2, 2, 4, 3, 3, 6};

std::uint16_t word_at(std::size_t offset) {
  return static_cast<std::uint16_t>(TuneModule[offset] | TuneModule[offset + 1] << 8);
}

// One channel event as stored: 3 bytes, or 4 with an effect.
struct Event {
  int line;
  int channel;
  int note;  // 0 none, 1-12, 15 key-off
  int octave;
  int instrument;
  int effect;
};

struct WalkedPattern {
  std::vector<int> line_numbers;
  std::vector<Event> events;
  std::size_t end;  // the offset after the last event
};

// Reads a pattern from its first line header to the line that carries the last-line bit.
WalkedPattern walk_pattern(std::size_t pos) {
  WalkedPattern p;
  bool last_line = false;
  while (!last_line && pos < TuneModuleBytes) {
    const int header = TuneModule[pos++];
    last_line = header & 0x80;
    p.line_numbers.push_back(header & 0x7F);
    bool last_event = false;
    while (!last_event && pos + 2 < TuneModuleBytes) {
      const int channel = TuneModule[pos], note = TuneModule[pos + 1], ie = TuneModule[pos + 2];
      pos += 3;
      last_event = channel & 0x80;
      Event e{
          header & 0x7F, channel & 0x7F, note & 0x0F, (note >> 4) & 7, (note & 0x80) >> 3 | ie >> 4,
          ie & 0x0F};
      if (e.effect != 0) ++pos;
      p.events.push_back(e);
    }
  }
  p.end = pos;
  return p;
}

TEST(TuneModule, HeaderAndDescription) {
  ASSERT_EQ(TuneModuleBytes, 4271);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(TuneModule), 4), "RAD ");
  EXPECT_EQ(TuneModule[16], 0x10);
  EXPECT_EQ(TuneModule[17], 0xC2) << "a description, the slow timer, speed 2";

  // 121 text bytes at 18-138 with five line breaks, then the description's 0 at 139.
  int breaks = 0;
  for (std::size_t i = 18; i <= 138; ++i) {
    ASSERT_NE(TuneModule[i], 0) << "offset " << i;
    if (TuneModule[i] == 1) {
      ++breaks;
    } else {
      EXPECT_GE(TuneModule[i], 0x20) << "offset " << i;
      EXPECT_LT(TuneModule[i], 0x7F) << "offset " << i;
    }
  }
  EXPECT_EQ(breaks, 5);
  EXPECT_EQ(TuneModule[139], 0);
}

TEST(TuneModule, InstrumentsOrderListAndPatternTable) {
  for (int n = 1; n <= 9; ++n) {
    EXPECT_EQ(TuneModule[128 + 12 * n], n) << "the number byte before instrument " << n;
  }
  EXPECT_EQ(TuneModule[248], 0) << "the instrument list's end";
  EXPECT_EQ(TuneModule[249], 50) << "order length";
  for (std::size_t i = 0; i < 50; ++i) {
    const int expected = i < kOrder.size() ? kOrder[i] : 0x80;
    EXPECT_EQ(TuneModule[250 + i], expected) << "order position " << i;
  }
  for (int p = 0; p < 32; ++p) {
    const int expected = p < kPatterns ? kShapes[p].offset : 0;
    EXPECT_EQ(word_at(300 + 2 * p), expected) << "pattern table entry " << p;
  }
}

// The player's own walk finds the same directory.
TEST(TuneModule, PlayersWalkFindsTheDirectory) {
  const RadModule module{TuneModule, TuneModuleBytes};
  EXPECT_EQ(module_check(module), 0);
  ModuleIndex index;
  module_walk(module, index);
  EXPECT_EQ(index.initial_speed, 2);
  EXPECT_EQ(index.slow_timer, 1);
  for (int n = 1; n <= 31; ++n) {
    EXPECT_EQ(index.instrument[n - 1], n <= 9 ? 129 + 12 * n : 0) << "instrument " << n;
  }
  EXPECT_EQ(index.order_length, 50);
  EXPECT_EQ(index.order_list, 250);
  EXPECT_EQ(index.pattern_table, 300);
}

TEST(TuneModule, PatternsStoreTheirLinesEventsAndNotes) {
  std::set<int> notes;
  std::size_t expected_start = 364;  // the patterns follow each other without gaps
  for (int p = 0; p < kPatterns; ++p) {
    SCOPED_TRACE("pattern " + std::to_string(p));
    const PatternShape& shape = kShapes[p];
    EXPECT_EQ(shape.offset, expected_start);
    const WalkedPattern w = walk_pattern(shape.offset);
    EXPECT_EQ(static_cast<int>(w.line_numbers.size()), shape.lines);
    EXPECT_EQ(w.line_numbers.back(), shape.last_line);
    EXPECT_EQ(static_cast<int>(w.events.size()), shape.events);
    EXPECT_EQ(w.end - shape.offset, static_cast<std::size_t>(shape.lines + 3 * shape.events))
        << "3 bytes an event: no effect parameters";
    for (std::size_t i = 1; i < w.line_numbers.size(); ++i) {
      EXPECT_LT(w.line_numbers[i - 1], w.line_numbers[i]);
    }
    for (const Event& e : w.events) {
      EXPECT_LT(e.channel, kChannels);
      EXPECT_EQ(e.effect, 0) << "line " << e.line << " channel " << e.channel;
      EXPECT_NE(e.note, 0) << "an event without a note does nothing here";
      if (e.note != 15) {
        EXPECT_GE(e.instrument, 1);
        EXPECT_LE(e.instrument, 9);
      }
      notes.insert(e.note);
    }
    expected_start = w.end;
  }
  EXPECT_EQ(expected_start, 4270u);
  EXPECT_EQ(TuneModule[4270], 0) << "the closing byte, part of no pattern";
  EXPECT_EQ(notes, (std::set<int>{2, 3, 5, 7, 8, 9, 10, 11, 12, 15}));
}

// The build also puts the module beside the programs, for any RAD player.
TEST(TuneModule, ModuleFileHoldsTheSameBytes) {
  std::ifstream f(TEST_BINARY_DIR "/bin/tune.rad", std::ios::binary);
  ASSERT_TRUE(f) << "tune.rad is not in the build tree";
  const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(f)),
                                       std::istreambuf_iterator<char>());
  EXPECT_EQ(file, std::vector<std::uint8_t>(TuneModule, TuneModule + TuneModuleBytes));
}

// --- The block read as music. ---

// A RadInstrument of the tune: byte 0 the carrier's 20h value, byte 2 its 40h value.
const std::uint8_t* instrument(int n) { return TuneModule + 129 + 12 * n; }
bool sustained(int n) { return instrument(n)[0] & 0x20; }
bool additive(int n) { return instrument(n)[8] & 1; }
int carrier_attenuation(int n) { return instrument(n)[2] & 0x3F; }
int modulator_attenuation(int n) { return instrument(n)[3] & 0x3F; }

// The chip's peak output of one operator at an attenuation of tl (0.75 dB steps), from its
// full scale of 4084.
double operator_peak(int tl) { return 4084.0 * std::pow(10.0, -0.75 * tl / 20.0); }

// Every voice at the loudest instrument its channel ever plays, all peaking together, stays
// inside the 16-bit mix.
TEST(TuneModule, NineVoicesAtTheirPeaksCannotClip) {
  std::array<double, kChannels> loudest{};
  for (int p = 0; p < kPatterns; ++p) {
    for (const Event& e : walk_pattern(kShapes[p].offset).events) {
      if (e.note == 15 || e.instrument == 0) continue;
      double peak = operator_peak(carrier_attenuation(e.instrument));
      if (additive(e.instrument)) peak += operator_peak(modulator_attenuation(e.instrument));
      loudest[e.channel] = std::max(loudest[e.channel], peak);
    }
  }
  double sum = 0;
  for (double peak : loudest) sum += peak;
  EXPECT_LT(sum, 32767.0);
}

// A note on a sustained instrument holds until the channel's next event; over the whole loop
// (the order list from position 0 to its jump back, played twice) none holds longer than
// two bars. Instruments that decay by themselves may ring on.
TEST(TuneModule, NoSustainedNoteHangs) {
  constexpr int kLongestHoldLines = 32;
  std::array<long, kChannels> held_since{};
  std::array<int, kChannels> held_instrument{};  // 0: nothing held
  std::array<int, kChannels> loaded{};           // the channel's instrument
  long line = 0;
  for (int pass = 0; pass < 2; ++pass) {
    for (std::uint8_t pattern : kOrder) {
      const WalkedPattern w = walk_pattern(kShapes[pattern].offset);
      for (const Event& e : w.events) {
        const long at = line + e.line;
        int& held = held_instrument[e.channel];
        if (held != 0) {
          EXPECT_LE(at - held_since[e.channel], kLongestHoldLines)
              << "channel " << e.channel << " holds instrument " << held << " from line "
              << held_since[e.channel] << " of the loop";
        }
        if (e.instrument != 0) loaded[e.channel] = e.instrument;
        const int playing = loaded[e.channel];
        held = e.note != 15 && playing != 0 && sustained(playing) ? playing : 0;
        held_since[e.channel] = at;
      }
      line += 64;
    }
  }
}

}  // namespace
