// The timer driver and the player's lifecycle on the emulated PC: the chip test, the results of
// rad_play, the timer rate, the BIOS clock, and every way a program ends.
#include <gtest/gtest.h>

#include "rad/player.h"
#include "tests/rad/module_builder.h"
#include "tests/rad/player_run.h"

using namespace radtest;

namespace {

// Nine channels start a note on line 0, so the first tick is long (about 4 ms of writes).
Module module_with_flags(std::uint8_t flags) {
  Module m{.flags = flags, .instruments = {{1, kOrgan}}, .orders = {0, 1}};
  Line line{0, {}};
  for (int c = 0; c < 9; ++c) line.events.push_back(ev(c, A4, 1));
  m.patterns = {{0, {line, {8, {ev(0, B4)}}}}, {1, {{0, {ev(0, C4)}}}}};
  return m;
}
const std::vector<std::uint8_t> kFast = module_with_flags(0x02).bytes();  // 50 Hz
const std::vector<std::uint8_t> kSlow = module_with_flags(0x42).bytes();  // 18.2 Hz

RadModule as_module(const std::vector<std::uint8_t>& bytes) {
  return RadModule{bytes.data(), static_cast<std::uint16_t>(bytes.size())};
}

pc::FarPtr timer_vector() { return {pc::peek16(0x20), pc::peek16(0x22)}; }
pc::FarPtr timer_vector_after_run() {
  const std::uint8_t* m = pc::memory();
  return {static_cast<std::uint16_t>(m[0x20] | m[0x21] << 8),
          static_cast<std::uint16_t>(m[0x22] | m[0x23] << 8)};
}
std::uint32_t bios_ticks() { return pc::peek16(0x46C) | std::uint32_t{pc::peek16(0x46E)} << 16; }

std::string text_of(const std::vector<Write>& writes, std::size_t from, std::size_t to) {
  std::string text;
  for (std::size_t i = from; i < to && i < writes.size(); ++i) {
    char item[8];
    std::snprintf(item, sizeof item, "%s%02X=%02X", text.empty() ? "" : " ", writes[i].reg,
                  writes[i].value);
    text += item;
  }
  return text;
}

// A full reset ends with F3h, F4h, F5h <- 0 in a row; no instrument load writes them so.
int resets(const std::vector<Write>& writes, std::size_t from = 0) {
  int n = 0;
  for (std::size_t i = from + 2; i < writes.size(); ++i) {
    n += writes[i - 2].reg == 0xF3 && writes[i - 1].reg == 0xF4 && writes[i].reg == 0xF5 &&
         (writes[i - 2].value | writes[i - 1].value | writes[i].value) == 0;
  }
  return n;
}

TEST(ChipTest, FindsTheEmulatedChipThroughTimer1) {
  RadStatus status = 0xFF;
  const ProgramRun run = run_program([&] {
    rad_install();
    status = rad_play(as_module(kFast));
  });
  EXPECT_EQ(status, 0);
  ASSERT_GE(run.writes.size(), 6u);
  EXPECT_EQ(text_of(run.writes, 0, 6), "04=60 04=80 02=FF 04=21 04=60 04=80");
  // The 80 ms wait between starting timer 1 and reading the status.
  EXPECT_GE(run.writes[4].sample - run.writes[3].sample, 80u * pc::kOplSampleHz / 1000);
  EXPECT_EQ(resets(run.writes), 1 + 1 + 1);  // the chip test's, rad_play's, the exit hook's
}

TEST(ChipTest, FailsWithoutAChip) {
  pc::Config no_chip;
  no_chip.sound_chip = false;
  RadStatus status = 0xFF;
  const ProgramRun run = run_program(
      [&] {
        rad_install();
        status = rad_play(as_module(kFast));
      },
      no_chip);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(run.exit_code, 0);
}

TEST(RadPlay, ResultsAndWhatTheyLeaveBehind) {
  struct Case {
    const char* name;
    std::function<RadStatus()> call;  // runs after a tune has played for a while, or not
    RadStatus status;
    const char* writes;  // what rad_play wrote, "reset" standing for the 214 writes of a reset
  };
  static std::vector<std::uint8_t> bad_signature = kFast, bad_version = kFast;
  bad_signature[2] = 'd';
  bad_version[16] = 0x11;
  const Case cases[] = {
      {"before rad_install", [] { return rad_play(as_module(kFast)); }, 1, ""},
      {"after rad_remove",
       [] {
         rad_install();
         rad_remove();
         const std::size_t before = recorder->writes.size();
         const RadStatus s = rad_play(as_module(kFast));
         EXPECT_EQ(recorder->writes.size(), before);
         return s;
       },
       2, ""},
      {"bad signature",
       [] {
         rad_install();
         rad_play(as_module(kFast));
         wait_ms(100);
         return rad_play(as_module(bad_signature));
       },
       3, "reset 01=20 08=00 BD=00"},
      {"bad version",
       [] {
         rad_install();
         rad_play(as_module(kFast));
         wait_ms(100);
         return rad_play(as_module(bad_version));
       },
       4, "reset 01=20 08=00 BD=00"},
  };
  for (const Case& c : cases) {
    RadStatus status = 0xFF;
    std::size_t from = 0, to = 0;
    const ProgramRun run = run_program([&] {
      status = c.call();
      to = recorder->writes.size();
      wait_ms(500);  // nothing plays: no writes until the exit hook
      EXPECT_EQ(recorder->writes.size(), to) << c.name;
    });
    EXPECT_EQ(status, c.status) << c.name;
    if (c.status >= 3) {
      // The writes of the failed rad_play: the last 217 before it returned.
      from = to - 217;
      EXPECT_EQ(resets(run.writes, from), 1 + 1) << c.name;  // its own, then the exit hook's
      EXPECT_EQ(text_of(run.writes, to - 3, to), "01=20 08=00 BD=00") << c.name;
      EXPECT_EQ(run.writes[from].reg, 0x20) << c.name;
    }
  }
}

TEST(RadInstall, ASecondCallChangesNothing) {
  pc::FarPtr bios{}, hooked{}, hooked_again{}, chain{}, chain_again{};
  std::size_t writes = 0, writes_again = 0;
  const ProgramRun run = run_program([&] {
    bios = timer_vector();
    rad_install();
    hooked = timer_vector();
    chain = pc::exit_proc();
    writes = recorder->writes.size();
    rad_install();
    hooked_again = timer_vector();
    chain_again = pc::exit_proc();
    writes_again = recorder->writes.size();
  });
  EXPECT_NE(hooked, bios);
  EXPECT_EQ(hooked_again, hooked);
  EXPECT_EQ(chain_again, chain);
  EXPECT_EQ(writes_again, writes) << "no second chip test";
  // Had the second call saved the player's own handler, the exit would put it back.
  EXPECT_EQ(timer_vector_after_run(), bios);
}

TEST(TimerRate, SlowTunesKeepTheStandardRateAndFastTunesSet50Hz) {
  std::vector<std::uint16_t> divisors;
  run_program([&] {
    rad_install();
    divisors.push_back(pc::pit_divisor());
    rad_play(as_module(kSlow));
    divisors.push_back(pc::pit_divisor());
    rad_play(as_module(kFast));
    divisors.push_back(pc::pit_divisor());
    rad_play(as_module(kFast));
    divisors.push_back(pc::pit_divisor());
    rad_play(as_module(kSlow));
    divisors.push_back(pc::pit_divisor());
    rad_play(as_module(kFast));
  });
  // 0 counts 65536: 18.2065 Hz. 1193080 / 50 = 23861.
  EXPECT_EQ(divisors, (std::vector<std::uint16_t>{0, 0, 23861, 23861, 0}));
  EXPECT_EQ(pc::pit_divisor(), 0) << "the exit hook restores the standard rate";
}

TEST(TimerRate, TheBiosClockKeepsItsRateWhileA50HzTunePlays) {
  std::uint64_t irqs = 0;
  std::uint32_t clock_ticks = 0;
  std::vector<std::uint64_t> gaps;  // player ticks between two entries of the BIOS handler
  run_program([&] {
    rad_install();
    rad_play(as_module(kFast));
    const std::uint64_t irq0 = pc::irq0_count();
    const std::uint32_t clock0 = bios_ticks();
    std::uint64_t last_irq = 0;
    std::uint32_t last_clock = clock0;
    for (int ms = 0; ms < 10000; ++ms) {
      delay_ms(1);
      if (bios_ticks() != last_clock) {
        if (last_irq != 0) gaps.push_back(pc::irq0_count() - last_irq);
        last_irq = pc::irq0_count();
        last_clock = bios_ticks();
      }
    }
    irqs = pc::irq0_count() - irq0;
    clock_ticks = bios_ticks() - clock0;
  });
  EXPECT_NEAR(static_cast<double>(irqs), 10 * 50.0055, 1.0);
  EXPECT_NEAR(static_cast<double>(clock_ticks), 10 * 18.2065, 1.0);
  ASSERT_FALSE(gaps.empty());
  for (std::uint64_t g : gaps) EXPECT_TRUE(g == 2 || g == 3) << g;
}

TEST(RadStop, LeavesTheHandlerAndTheRateAndTheTicksDoNothing) {
  pc::FarPtr before{}, after{};
  std::uint16_t divisor = 0;
  std::size_t writes = 0, writes_later = 0;
  std::uint64_t irqs = 0;
  run_program([&] {
    rad_install();
    rad_play(as_module(kFast));
    wait_ms(200);
    before = timer_vector();
    rad_stop();
    writes = recorder->writes.size();
    const std::uint64_t irq0 = pc::irq0_count();
    wait_ms(1000);
    irqs = pc::irq0_count() - irq0;
    writes_later = recorder->writes.size();
    after = timer_vector();
    divisor = pc::pit_divisor();
  });
  EXPECT_EQ(after, before);
  EXPECT_EQ(divisor, 23861);
  EXPECT_NEAR(static_cast<double>(irqs), 50, 1);
  EXPECT_EQ(writes_later, writes);
}

TEST(RadPlay, ASecondPlayRestartsFromOrderPosition0Line0) {
  Play second;
  const ProgramRun run = run_program([&] {
    rad_install();
    rad_play(as_module(kFast));
    wait_ms(3000);  // past pattern 0 into pattern 1
    second.status = rad_play(as_module(kFast));
    second.irq_at_play = pc::irq0_count();
    wait_ms(100);
  });
  second.writes = run.writes;
  EXPECT_EQ(second.status, 0);
  // Line 0 of pattern 0 (A4 on all nine channels) at the first tick after the second rad_play.
  for (int c = 0; c < 9; ++c) EXPECT_EQ(second.note_starts(c), std::vector<int>{1}) << c;
}

// Every way a program ends, at any time after rad_install: the exit hook runs once, resets the
// chip last, puts back the vector and the standard rate, and the chain goes on.
std::vector<std::string> chain_log;
std::size_t writes_at_test_exit = 0;
void test_exit_proc() {
  chain_log.push_back("test exit proc");
  writes_at_test_exit = recorder->writes.size();
}

TEST(Termination, RunsTheExitHookOnceAndRestoresThePc) {
  struct Case {
    std::string name;
    std::function<void()> end;
    int exit_code;
    pc::Time halt_at = 0;  // ended by the host (like Ctrl-C) at this emulated time
  };
  std::vector<Case> cases = {
      {"normal end", [] {}, 0},
      {"heap exhaustion",
       [] {
         for (;;) pc::heap_alloc(64000);
       },
       203},
      {"run-time error", [] { pc::halt(200); }, 200},
  };
  // From the host, at each millisecond around the first tick of nine note starts (about 4 ms
  // of writes), so that some land inside the handler.
  const Play calibration = play(kFast, 100);
  pc::Time first_tick = 0;
  for (const Write& w : calibration.writes) {
    if (w.irq == calibration.irq_at_play + 1) {
      first_tick = w.sample * pc::kOplSampleCycles;
      break;
    }
  }
  ASSERT_NE(first_tick, 0u);
  for (int ms = -2; ms <= 6; ++ms) {
    // Emulated time is unsigned: the times before the tick are taken off it.
    const pc::Time at = ms < 0 ? first_tick - pc::ms_to_time(-ms) : first_tick + pc::ms_to_time(ms);
    cases.push_back(
        {"host halt at first tick " + std::to_string(ms) + " ms", [] { wait_ms(5000); }, 255, at});
  }
  bool some_halt_inside_the_handler = false;
  for (const Case& c : cases) {
    static pc::FarPtr bios;
    chain_log.clear();
    const ProgramRun run = run_program(
        [&] {
          bios = timer_vector();
          pc::set_exit_proc(pc::far_proc(test_exit_proc));
          rad_install();
          rad_play(as_module(kFast));
          wait_ms(60);
          c.end();
        },
        {}, c.halt_at, 255);
    some_halt_inside_the_handler |= run.halt_inside_interrupt;
    EXPECT_EQ(run.exit_code, c.exit_code) << c.name;
    EXPECT_EQ(chain_log, std::vector<std::string>{"test exit proc"}) << c.name;
    EXPECT_EQ(writes_at_test_exit, run.writes.size()) << c.name << ": the hook ran first";
    EXPECT_EQ(resets(run.writes), 3) << c.name << ": chip test, rad_play, exit hook";
    ASSERT_FALSE(run.writes.empty());
    EXPECT_EQ(run.writes.back().reg, 0xF5) << c.name << ": the reset is the last write";
    EXPECT_EQ(timer_vector_after_run(), bios) << c.name;
    EXPECT_EQ(pc::pit_divisor(), 0) << c.name;
  }
  EXPECT_TRUE(some_halt_inside_the_handler);
}

}  // namespace
