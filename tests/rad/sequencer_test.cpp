// The tick sequencer, driven by the timer interrupt: small modules played on the emulated PC,
// checked through the writes that reach the chip in each tick.
#include <gtest/gtest.h>

#include "tests/rad/module_builder.h"
#include "tests/rad/player_run.h"

using namespace radtest;

namespace {

// Instrument 1 (kOrgan) loaded into channel 0, as a note start with an instrument writes it.
const std::string kOrganOn0 = "20=02 23=01 40=10 43=4A 60=F2 63=F1 80=74 83=53 E0=00 E3=01 C0=06";

// Key off, instrument 1, volume refresh (63 - 10), then A0h and B0h of the note.
std::string start_on_0(const std::string& frequency) {
  return "B0=00 " + kOrganOn0 + " 43=4A " + frequency;
}

// A 50 Hz module with one pattern: ticks come 50 a second.
Play play_lines(std::vector<Line> lines, std::uint8_t flags = 0x02, std::uint32_t ms = 400) {
  return play(
      Module{.flags = flags, .instruments = {{1, kOrgan}}, .patterns = {{0, lines}}}.bytes(), ms);
}

TEST(Sequencer, OneLineEffectsOnAStartedNote) {
  // Line 0 starts A4 (F 577 = 241h, block 4, LinearPitch 1611) with an effect; line 1 is empty
  // and clears the slides.
  struct Case {
    const char* name;
    Event event;
    const char* rest_of_tick_1;
    const char* tick_2;
  };
  const Case cases[] = {
      {"pitch up 10", ev(0, A4, 1, 1, 10), " B0=32 A0=4B", "B0=32 A0=55"},
      {"pitch down 10", ev(0, A4, 1, 2, 10), " B0=32 A0=37", "B0=32 A0=2D"},
      {"pitch up 200 is down 56", ev(0, A4, 1, 1, 200), " B0=32 A0=09", "B0=31 A0=D1"},
      {"volume slide 50 does nothing", ev(0, A4, 1, 10, 50), "", ""},
      {"softer by 5", ev(0, A4, 1, 10, 5), " 43=4F", "43=54"},
      {"softer by 49 down to 0", ev(0, A4, 1, 10, 49), " 43=7B", "43=7F"},
      {"louder by 10 up to 63", ev(0, A4, 1, 10, 60), " 43=40", "43=40"},
      {"volume slide 200 is softer by 106", ev(0, A4, 1, 10, 200), " 43=7F", "43=7F"},
      {"set volume 20", ev(0, A4, 1, 12, 20), " 43=6B", ""},
      {"set volume 99 is 63", ev(0, A4, 1, 12, 99), " 43=40", ""},
      {"effect 4 does nothing", ev(0, A4, 1, 4, 30), "", ""},
      {"effect 9 does nothing", ev(0, A4, 1, 9, 30), "", ""},
      {"effect 11 does nothing", ev(0, A4, 1, 11, 30), "", ""},
      {"effect 14 does nothing", ev(0, A4, 1, 14, 30), "", ""},
  };
  for (const Case& c : cases) {
    const Play p = play_lines({{0, {c.event}}, {1, {}}}, 0x02, 100);
    ASSERT_EQ(p.status, 0) << c.name;
    EXPECT_EQ(p.tick(1), start_on_0("A0=41 B0=32") + c.rest_of_tick_1) << c.name;
    EXPECT_EQ(p.tick(2), c.tick_2) << c.name;
    EXPECT_EQ(p.tick(3), "") << c.name << ": the next line clears the slides";
  }
}

TEST(Sequencer, PitchSlidesAcrossBlocksAndAtTheEndsOfTheRange) {
  struct Case {
    const char* name;
    Event event;
    const char* note;  // A0h and B0h of the note start
    const char* rest_of_tick_1;
    const char* tick_2;
  };
  const Case cases[] = {
      // C3 (F 686, block 3) reads as 1376; one step up is block 4, F 343.
      {"up from C3 into block 4", ev(0, C3, 1, 1, 1), "A0=AE B0=2E", " B0=31 A0=57", "B0=31 A0=58"},
      // B7 is 2713: the slide stops at 2751, block 7, F 685.
      {"up past the top", ev(0, B7, 1, 1, 99), "A0=87 B0=3E", " B0=3E A0=AD", "B0=3E A0=AD"},
      // C#0 is 21: the slide stops at 0, block 0, F 342.
      {"down past 0", ev(0, Cs0, 1, 2, 99), "A0=6B B0=21", " B0=21 A0=56", "B0=21 A0=56"},
  };
  for (const Case& c : cases) {
    const Play p = play_lines({{0, {c.event}}, {1, {}}}, 0x02, 100);
    EXPECT_EQ(p.tick(1), start_on_0(c.note) + c.rest_of_tick_1) << c.name;
    EXPECT_EQ(p.tick(2), c.tick_2) << c.name;
  }
}

TEST(Sequencer, ToneSlideMovesTowardsItsTargetAndStopsExactlyOnIt) {
  // A4 is 1611; B4 (F 647) is 1681. Steps of 20: 1631, 1651, 1671, then 1681, not 1691.
  const Play p = play_lines({
      {0, {ev(0, A4, 1)}},
      {1, {ev(0, B4, 0, 3, 20)}},  // target and speed: no key off, no note start
      {2, {fx(0, 3, 0)}},          // goes on; parameter 0 keeps the speed
      {3, {fx(0, 3, 0)}},          // already on target: written once more, then it stops
  });
  EXPECT_EQ(p.tick(3), "B0=32 A0=55");
  EXPECT_EQ(p.tick(4), "B0=32 A0=69");
  EXPECT_EQ(p.tick(5), "B0=32 A0=7D");
  EXPECT_EQ(p.tick(6), "B0=32 A0=87");
  EXPECT_EQ(p.tick(7), "B0=32 A0=87");
  EXPECT_EQ(p.tick(8), "");
}

TEST(Sequencer, ToneSlideWithAKeyOffNoteDoesNothingAtAll) {
  const Play p = play_lines({
      {0, {ev(0, A4, 1)}},
      {1, {ev(0, B4, 0, 3, 20)}},
      {2, {ev(0, OFF, 0, 3, 50)}},  // no key off, no new speed, and the slide has stopped
      {3, {fx(0, 3, 0)}},           // resumes at the speed of line 1
  });
  EXPECT_EQ(p.tick(4), "B0=32 A0=69");
  EXPECT_EQ(p.tick(5), "");
  EXPECT_EQ(p.tick(6), "");
  EXPECT_EQ(p.tick(7), "B0=32 A0=7D");
}

TEST(Sequencer, Effect5StartsTheNoteThenResumesTheToneSlideWithAVolumeSlide) {
  const Play p = play_lines({
      {0, {ev(0, A4, 1)}},
      {1, {ev(0, B4, 0, 3, 20)}},  // target 1681
      {2, {ev(0, G4, 0, 5, 2)}},   // G4 (F 514 = 202h) is 1548; softer by 2 a tick
  });
  // Key off (32h without bit 5), refresh, note start, then volume 53 - 2 and pitch 1568.
  EXPECT_EQ(p.tick(5), "B0=12 43=4A A0=02 B0=32 43=4C B0=32 A0=16");
  EXPECT_EQ(p.tick(6), "43=4E B0=32 A0=2A");
}

TEST(Sequencer, InstrumentZeroKeepsTheVolumeOfTheLevelShadow) {
  const Play p = play_lines({
      {0, {ev(0, A4, 1, 12, 20)}},  // volume 20: attenuation 43 = 2Bh
      {1, {ev(0, B4)}},             // no instrument: the refresh keeps volume 20
      {2, {ev(0, B4, 1)}},          // instrument 1 again: its own level
  });
  EXPECT_EQ(p.tick(3), "B0=12 43=6B A0=87 B0=32");
  EXPECT_EQ(p.tick(5), "B0=12 " + kOrganOn0 + " 43=4A A0=87 B0=32");
}

TEST(Sequencer, NotesThatStartNothing) {
  struct Case {
    const char* name;
    Event event;
    const char* tick_1;
  };
  const std::string load = "B0=00 " + kOrganOn0;
  const Case cases[] = {
      {"key off with an instrument loads it", ev(0, OFF, 1), ""},
      {"note 13", raw(0, 0x4D, 0x10), ""},
      {"note 14", raw(0, 0x4E, 0x10), ""},
      {"note field 0 with an octave", raw(0, 0x40, 0x10), ""},
  };
  for (const Case& c : cases) {
    const Play p = play_lines({{0, {c.event}}}, 0x02, 100);
    EXPECT_EQ(p.tick(1), load + c.tick_1) << c.name;
  }
  // Note byte 0: the instrument field is ignored, only the effect applies.
  const Play p = play_lines({{0, {ev(0, A4, 1)}}, {1, {raw(0, 0x00, 0x1C, 20)}}}, 0x02, 100);
  EXPECT_EQ(p.tick(3), "43=6B");
}

// The ticks at which the notes on channel 0 start.
std::vector<int> starts(const Module& m, std::uint32_t ms = 400) {
  const Play p = play(m.bytes(), ms);
  EXPECT_EQ(p.status, 0);
  return p.note_starts(0);
}

TEST(Sequencer, LineTiming) {
  struct Case {
    const char* name;
    Module module;
    std::vector<int> ticks;
  };
  const std::vector<Instrument> organ = {{1, kOrgan}};
  const Case cases[] = {
      {"speed 2",
       {.flags = 0x02,
        .instruments = organ,
        .patterns = {{0, {{0, {ev(0, A4, 1)}}, {1, {ev(0, B4)}}, {2, {ev(0, A4)}}}}}},
       {1, 3, 5}},
      {"speed 1",
       {.flags = 0x01,
        .instruments = organ,
        .patterns = {{0, {{0, {ev(0, A4, 1)}}, {1, {ev(0, B4)}}, {3, {ev(0, A4)}}}}}},
       {1, 2, 4, 65, 66, 68}},  // 64 ticks a pattern, then the order wraps
      {"speed 3 from effect 15 governs its own line",
       {.flags = 0x02,
        .instruments = organ,
        .patterns = {{0, {{0, {ev(0, A4, 1, 15, 3)}}, {1, {ev(0, B4)}}, {2, {ev(0, A4)}}}}}},
       {1, 4, 7}},
      {"a line with a break lasts speed + 1",
       {.flags = 0x02,
        .instruments = organ,
        .orders = {0, 1},
        .patterns = {{0, {{0, {ev(0, A4, 1), fx(1, 13, 0)}}}}, {1, {{0, {ev(0, B4)}}}}}},
       {1, 4}},
      {"speed 0 with a break lasts 1 tick",
       {.flags = 0x02,
        .instruments = organ,
        .orders = {0, 1},
        .patterns = {{0, {{0, {ev(0, A4, 1), fx(1, 15, 0), fx(2, 13, 0)}}}},
                     {1, {{0, {ev(0, B4, 0, 15, 2)}}, {1, {ev(0, A4)}}}}}},
       {1, 2, 4}},
      // The last stored line (bit 7) ends the pattern: pattern 1's bytes that follow it are
      // not read as pattern 0's line 5.
      {"after its last stored line a pattern stays empty",
       {.flags = 0x01,
        .instruments = organ,
        .orders = {0, 1},
        .patterns = {{0, {{0, {ev(0, A4, 1)}}}}, {1, {{5, {ev(0, B4)}}}}}},
       {1, 70}},
  };
  for (const Case& c : cases) EXPECT_EQ(starts(c.module, 2000), c.ticks) << c.name;
}

TEST(Sequencer, Speed0MakesALineLast256Ticks) {
  const Module m{.instruments = {{1, kOrgan}},
                 .patterns = {{0, {{0, {ev(0, A4, 1, 15, 0)}}, {1, {ev(0, B4)}}}}}};
  EXPECT_EQ(starts(m, 5400), (std::vector<int>{1, 257}));
}

TEST(Sequencer, PatternBreak) {
  const std::vector<Instrument> organ = {{1, kOrgan}};
  // Pattern 1 stores lines 3, 6 and 8.
  const Pattern second = {1, {{3, {ev(0, C4)}}, {6, {ev(0, D4)}}, {8, {ev(0, E4)}}}};
  struct Case {
    const char* name;
    std::vector<Event> line_0;
    std::vector<int> channel_0, channel_2;
  };
  const Case cases[] = {
      // Break to 5: countdown 2 (ticks 2, 3), line 5 at tick 4 is not stored, line 6 at 6.
      {"to line 5 plays from stored line 6, the rest of the line is skipped",
       {ev(0, A4, 1), fx(1, 13, 5), ev(2, A4, 1)},
       {1, 6, 10, 122},
       {}},
      // Break to 10: pattern 1 has no such line and starts nothing; pattern 2 starts at the
      // first tick of its line 0: 4 + 2 * 54.
      {"to a line the next pattern lacks", {ev(0, A4, 1), fx(1, 13, 10)}, {1, 112}, {}},
      {"a parameter of 64 or more is ignored",
       {ev(0, A4, 1), fx(1, 13, 64), ev(2, A4, 1)},
       {1, 7},
       {1}},
  };
  for (const Case& c : cases) {
    const Module m{
        .instruments = organ,
        .orders = {0, 1, 2},
        .patterns = {{0, {{0, c.line_0}, {3, {ev(0, B4)}}}}, second, {2, {{0, {ev(0, Cs4)}}}}}};
    const Play p = play(m.bytes(), 2500);
    EXPECT_EQ(p.note_starts(0), c.channel_0) << c.name;
    EXPECT_EQ(p.note_starts(2), c.channel_2) << c.name;
  }
}

// The F-number low bytes of the notes started on channel 0, in order.
std::string notes_played(const Module& m, std::uint32_t ms) {
  const Play p = play(m.bytes(), ms);
  std::string text;
  for (std::size_t i = 1; i < p.writes.size(); ++i) {
    const Write& w = p.writes[i];
    if (w.irq > p.irq_at_play && w.reg == 0xB0 && (w.value & 0x20) && p.writes[i - 1].reg == 0xA0) {
      char item[4];
      std::snprintf(item, sizeof item, "%02X", p.writes[i - 1].value);
      text += text.empty() ? "" : " ";
      text += item;
    }
  }
  return text;
}

// Pattern p plays a note (C#4 6Bh, D4 81h, D#4 98h, E4 B0h for patterns 0-3) and breaks to the
// next pattern after 3 ticks.
Module order_module(std::vector<std::uint8_t> orders) {
  const Tone notes[] = {Cs4, D4, Ds4, E4};
  Module m{.instruments = {{1, kOrgan}}, .orders = std::move(orders)};
  for (std::uint8_t p = 0; p < 4; ++p) {
    m.patterns.push_back({p, {{0, {ev(0, notes[p], 1), fx(1, 13, 0)}}}});
  }
  return m;
}

TEST(Sequencer, OrderListJumpsAndWraps) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> orders;
    const char* notes;
  };
  const Case cases[] = {
      {"plays in order and wraps to 0", {0, 1, 2}, "6B 81 98 6B 81 98"},
      {"a jump marker continues at its target", {0, 1, 0x84, 2, 3}, "6B 81 B0 6B 81 B0"},
      {"a jump to a jump marker is followed", {0, 0x83, 2, 0x80 | 4, 3}, "6B B0 6B B0 6B B0"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(notes_played(order_module(c.orders), 340), c.notes) << c.name;
}

}  // namespace
