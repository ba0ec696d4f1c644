// Chip access, called directly inside a program on the emulated PC: the register stream that
// reaches the chip is what is checked.
#include <gtest/gtest.h>

#include "rad/player.h"
#include "tests/rad/module_builder.h"
#include "tests/rad/player_run.h"

using namespace radtest;

namespace {

std::string text_of(const std::vector<Write>& writes, std::size_t from = 0) {
  std::string text;
  for (std::size_t i = from; i < writes.size(); ++i) {
    char item[8];
    std::snprintf(item, sizeof item, "%s%02X=%02X", text.empty() ? "" : " ", writes[i].reg,
                  writes[i].value);
    text += item;
  }
  return text;
}

// Runs the body with interrupts off, after making the module current as rad_play would.
std::string writes_of(std::function<void()> body, const Module& module = {}) {
  static std::vector<std::uint8_t> bytes;
  bytes = module.bytes();
  ProgramRun run = run_program([body] {
    pc::cli();
    rad_player.module = {bytes.data(), static_cast<std::uint16_t>(bytes.size())};
    module_walk(rad_player.module, rad_player.index);
    body();
  });
  return text_of(run.writes);
}

TEST(OplWrite, CostsTheFixedReadBackDelays) {
  // 2 port writes and 6 + 22 reads, 6 + 35 while probing, about 1 us each.
  pc::Time port = 0, write_cycles = 0, probe_cycles = 0;
  run_program([&] {
    pc::cli();
    pc::Time t = pc::now();
    pc::in8(OplBase);
    port = pc::now() - t;
    t = pc::now();
    opl_write(0x20, 0x01);
    write_cycles = pc::now() - t;
    t = pc::now();
    opl_probe_write(0x04, 0x60);
    probe_cycles = pc::now() - t;
  });
  EXPECT_EQ(write_cycles, 30 * port);
  EXPECT_EQ(probe_cycles, 43 * port);
}

TEST(OplReset, WritesEveryRegisterFrom20hInAscendingOrder) {
  ProgramRun run = run_program([] { opl_reset(); });
  ASSERT_EQ(run.writes.size(), 0xF5u - 0x20u + 1);
  for (std::size_t i = 0; i < run.writes.size(); ++i) {
    const int reg = 0x20 + static_cast<int>(i);
    EXPECT_EQ(run.writes[i].reg, reg);
    EXPECT_EQ(run.writes[i].value, reg >= 0x43 && reg <= 0x54 ? 0x3F : 0x00) << std::hex << reg;
  }
}

TEST(OplLoadInstrument, WritesModulatorThenCarrierPerGroupThenC0) {
  const Module m{.instruments = {{1, kOrgan}}};
  // Channel 4: operator base 29h.
  EXPECT_EQ(writes_of([] { opl_load_instrument(4, 1); }, m),
            "29=02 2C=01 49=10 4C=4A 69=F2 6C=F1 89=74 8C=53 E9=00 EC=01 C4=06");
}

TEST(OplLoadInstrument, MissingInstrumentWritesNothingAndKeepsTheLevel) {
  // Instrument 2 is not listed: the refresh afterwards still uses instrument 1's level, 4Ah.
  const Module m{.instruments = {{1, kOrgan}}};
  EXPECT_EQ(writes_of(
                [] {
                  opl_load_instrument(0, 1);
                  opl_load_instrument(0, 2);
                  opl_refresh_volume(0);
                },
                m),
            "20=02 23=01 40=10 43=4A 60=F2 63=F1 80=74 83=53 E0=00 E3=01 C0=06 43=4A");
}

TEST(OplPitch, NoteStartWritesA0ThenB0AndReadsBackAsLinearPitch) {
  LinearPitch a4 = 0, c3 = 0;
  const std::string writes = writes_of([&] {
    opl_start_note(0, 10, 4);  // A#, F-number 611
    a4 = opl_get_pitch(0);
    opl_start_note(1, 12, 3);  // the C at the top of octave 3, F-number 686
    c3 = opl_get_pitch(1);
    opl_set_pitch(1, c3);
  });
  EXPECT_EQ(a4, 1645);  // 4 * 344 + 611 - 342
  EXPECT_EQ(c3, 1376);  // 4 * 344: the start of block 4
  // 611 = 263h; 686 = 2AEh; rewritten as block 4, F 342 = 156h, B0h before A0h.
  EXPECT_EQ(writes, "A0=63 B0=32 A1=AE B1=2E B1=31 A1=56");
}

TEST(OplPitch, WritingBackTheReadPitchRewritesTheSameRegisters) {
  // Notes 1-11 have F-numbers inside 342-685; note 12 (686) moves to the next block.
  for (int octave = 0; octave < 8; ++octave) {
    for (int note = 1; note <= 11; ++note) {
      ProgramRun run = run_program([=] {
        opl_start_note(2, static_cast<std::uint8_t>(note), static_cast<std::uint8_t>(octave));
        opl_set_pitch(2, opl_get_pitch(2));
      });
      ASSERT_EQ(run.writes.size(), 4u);
      EXPECT_EQ(run.writes[2].value, run.writes[1].value) << note << " " << octave;  // B2h
      EXPECT_EQ(run.writes[3].value, run.writes[0].value) << note << " " << octave;  // A2h
    }
  }
}

TEST(OplPitch, SetPitchKeepsTheKeyBitAndHoldsTheRange) {
  struct Case {
    const char* name;
    LinearPitch pitch;
    bool keyed;
    const char* writes;
  };
  const Case cases[] = {
      {"lowest", 0, true, "B0=21 A0=56"},           // block 0, F 342 = 156h
      {"highest", 2751, true, "B0=3E A0=AD"},       // block 7, F 685 = 2ADh
      {"past the top", 2752, true, "B0=3E A0=AD"},  // held at 2751
      {"wrapped below 0", 0xFFF0, true, "B0=21 A0=56"},
      {"keyed off", 1000, false, "B0=0A A0=8E"},  // block 2, F 654 = 28Eh, key bit stays off
  };
  for (const Case& c : cases) {
    const std::string writes = writes_of([c] {
      opl_start_note(0, 1, 0);
      if (!c.keyed) opl_key_off(0);
      opl_set_pitch(0, c.pitch);
    });
    const std::string prefix = c.keyed ? "A0=6B B0=21 " : "A0=6B B0=21 B0=01 ";
    EXPECT_EQ(writes, prefix + c.writes) << c.name;
  }
}

TEST(OplVolume, InvertsTheLevelIntoAttenuationKeepingKeyScaleBits) {
  const Module m{.instruments = {{1, kOrgan}}};  // carrier level 4Ah: key-scale 40h
  struct Case {
    std::uint8_t volume;
    const char* write;
  };
  const Case cases[] = {{0, "43=7F"},  {1, "43=7E"},  {62, "43=41"}, {63, "43=40"},
                        {64, "43=40"}, {99, "43=40"}, {255, "43=40"}};
  for (const Case& c : cases) {
    const std::string writes = writes_of(
        [c] {
          opl_load_instrument(0, 1);
          opl_set_volume(0, c.volume);
        },
        m);
    EXPECT_EQ(writes.substr(writes.rfind(' ') + 1), c.write) << int{c.volume};
  }
}

}  // namespace
