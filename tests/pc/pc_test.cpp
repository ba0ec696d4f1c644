// The emulated PC: its devices, its interrupt, its runtime.
#include <gtest/gtest.h>

#include "pc/host.h"
#include "pc/pc.h"
#include "tests/support/pc_test_host.h"

namespace {

using test::RecordingHost;

// The programs given to test::run capture nothing, so they pass their results out through this
// global. It is not cleared between tests: a check means something only for a field that its own
// test has written.
struct Observed {
  std::uint8_t bytes[16];
  std::uint64_t count;
  pc::Time time;
} seen;

TEST(Ports, DacKeepsSixBitsWithSeparateReadAndWriteIndices) {
  test::run([] {
    pc::out8(0x3C8, 10);
    pc::out8(0x3C7, 200);  // the read index does not disturb the write index
    pc::out8(0x3C9, 70);
    pc::out8(0x3C9, 63);
    pc::out8(0x3C9, 64);
    pc::out8(0x3C9, 1);              // entry 11 begins: the write index advanced
    seen.bytes[0] = pc::in8(0x3C9);  // entry 200 red, untouched by the writes
    pc::out8(0x3C7, 10);
    // Three reads take red, green and blue of entry 10, and the fourth must come from entry 11,
    // whose red was written as 1.
    for (int i = 0; i < 4; ++i) seen.bytes[1 + i] = pc::in8(0x3C9);
  });
  EXPECT_EQ(seen.bytes[0], 0);
  EXPECT_EQ(seen.bytes[1], 6);  // 70 mod 64
  EXPECT_EQ(seen.bytes[2], 63);
  EXPECT_EQ(seen.bytes[3], 0);  // 64 mod 64
  EXPECT_EQ(seen.bytes[4], 1);  // the read index runs on into entry 11
}

TEST(Ports, EmptyPortsReadFFhAndAMissingChipFailsItsPorts) {
  // Reads at the chip's ports must then look like those of the unused port 2F8h, and a write there
  // must do no harm.
  pc::Config no_chip;
  no_chip.sound_chip = false;
  test::run(
      [] {
        seen.bytes[0] = pc::in8(0x2F8);
        seen.bytes[1] = pc::in8(0x388);
        pc::out8(0x388, 0x04);
        seen.bytes[2] = pc::in8(0x389);
      },
      no_chip);
  EXPECT_EQ(seen.bytes[0], 0xFF);
  EXPECT_EQ(seen.bytes[1], 0xFF);
  EXPECT_EQ(seen.bytes[2], 0xFF);
}

TEST(Timer, StandardRateAndTheBiosTick) {
  test::run([] { pc::busy_wait_us(10'000'000); });
  // 65536 / 1193181.67 Hz = 18.2065 interrupts a second.
  EXPECT_EQ(pc::irq0_count(), 182u);
  // Only the low byte of the tick count is compared, which is enough because 182 fits in it.
  EXPECT_EQ(pc::memory()[0x46C], 182);  // the BIOS's own handler counted them
}

TEST(Timer, ReprogrammedRate) {
  test::run([] {
    // Mode byte 36h selects channel 0 with the divisor sent low byte first: 23861 is 5D35h, so 35h
    // goes out and then 5Dh.
    pc::out8(0x43, 0x36);
    pc::out8(0x40, 23861 & 0xFF);
    pc::out8(0x40, 23861 >> 8);
    // The count is taken as a difference, so interrupts from before the new rate do not matter.
    // Two seconds at 50.0055 Hz hold 100 whole periods.
    seen.count = pc::irq0_count();
    pc::busy_wait_us(2'000'000);
    seen.count = pc::irq0_count() - seen.count;
  });
  EXPECT_EQ(pc::pit_divisor(), 23861);
  EXPECT_EQ(seen.count, 100u);  // 50.0055 Hz
}

// A handler of our own on interrupt 8 that counts and sends the end of interrupt.
int handled;
// Records the interrupt flag as the handler sees it, then sends the end of interrupt to port 20h,
// without which the timer could not interrupt again.
void counting_handler() {
  ++handled;
  seen.bytes[0] = pc::interrupts_enabled();
  pc::out8(0x20, 0x20);
}

TEST(Interrupts, TakenOnlyWhileTheFlagIsSetAndHandlersRunWithItClear) {
  handled = 0;
  test::run([] {
    const pc::FarPtr h = pc::far_proc(counting_handler);
    // The vector is written as two separate words, so interrupts stay off until both are in place;
    // a tick in between would jump through half of the old address. Memory address 20h is vector 8
    // times 4 bytes, not the controller's port 20h.
    pc::cli();
    pc::poke16(0x20, h.offset);
    pc::poke16(0x22, h.segment);
    pc::busy_wait_us(200'000);  // several periods pass with the flag clear
    seen.count = handled;
    pc::sti();  // the one latched request is taken at once
    // Read directly after the flag is set: about 3.6 timer periods went by in 200 ms, yet requests
    // do not queue up, so the handler has run once and not three times.
    seen.bytes[1] = static_cast<std::uint8_t>(handled);
  });
  EXPECT_EQ(seen.count, 0u);
  EXPECT_EQ(seen.bytes[1], 1);
  EXPECT_EQ(seen.bytes[0], 0);
}

void no_eoi_handler() { ++handled; }

TEST(Interrupts, WithoutEndOfInterruptNoFurtherTimerInterrupt) {
  handled = 0;
  test::run([] {
    const pc::FarPtr h = pc::far_proc(no_eoi_handler);
    pc::cli();
    pc::poke16(0x20, h.offset);
    pc::poke16(0x22, h.segment);
    pc::sti();
    // About 18 timer periods pass here, but the first interrupt is still in service, so none of
    // the later ones gets through.
    pc::busy_wait_us(1'000'000);
  });
  EXPECT_EQ(handled, 1);
}

TEST(Display, RetraceAt70HzWithRisingEdgesCounted) {
  test::run([] {
    std::uint64_t edges = 0;
    bool was = false;
    const pc::Time end = pc::now() + pc::kClockHz;
    while (pc::now() < end) {
      // Bit 3 is set during vertical retrace. Comparing it with the previous reading counts a
      // retrace once, however many reads fall inside it.
      const bool in = pc::in8(0x3DA) & 8;
      if (in && !was) ++edges;
      was = in;
    }
    seen.count = edges;
  });
  EXPECT_EQ(seen.count, 70u);  // 70.086 Hz
}

TEST(Display, RefreshesCarryTheScannedOutPageAndPalette) {
  RecordingHost host;
  host.keep_frames = true;
  test::run(
      [] {
        pc::bios_set_mode(0x13);
        pc::fill(pc::kVgaPage, 5, 64000);
        // At some 14.3 ms a refresh, 40 ms leaves room for the two frames the period is measured
        // from, and for a last one scanned out after the fill.
        pc::busy_wait_us(40'000);
      },
      host);
  ASSERT_GE(host.frames.size(), 2u);
  EXPECT_EQ(host.frames.back()[0], 5);
  EXPECT_EQ(host.frames.back()[63999], 5);
  const double period =
      static_cast<double>(host.frame_times[1] - host.frame_times[0]) / pc::kClockHz;
  EXPECT_NEAR(1.0 / period, 70.086, 0.001);
}

TEST(Bios, ModeSwitchClearsTheModesMemoryAndLoadsItsPalette) {
  test::run([] {
    // A mark left before the switch, so that reading 0 afterwards shows the switch cleared it.
    pc::poke8(pc::kVgaPage + 100, 9);
    pc::bios_set_mode(0x13);
    seen.bytes[0] = pc::peek8(pc::kVgaPage + 100);
    std::uint8_t dac[768];
    pc::read_dac(dac);
    std::memcpy(seen.bytes + 1, dac + 3 * 1, 3);   // dark blue
    std::memcpy(seen.bytes + 4, dac + 3 * 32, 3);  // the first hue, bright blue
    std::memcpy(seen.bytes + 7, dac + 3 * 31, 3);  // the top of the grey ramp
    pc::bios_set_mode(0x03);
    seen.bytes[10] = pc::peek8(pc::kTextScreen);
    seen.bytes[11] = pc::peek8(pc::kTextScreen + 1);
    pc::read_dac(dac);
    // The DAC dump has three bytes an entry, red first, so this is byte 61, the green of entry 20.
    seen.bytes[12] = dac[3 * 20 + 1];  // brown's green, in the text palette
  });
  EXPECT_EQ(seen.bytes[0], 0);
  EXPECT_EQ(std::vector<int>(seen.bytes + 1, seen.bytes + 4), (std::vector<int>{0, 0, 42}));
  EXPECT_EQ(std::vector<int>(seen.bytes + 4, seen.bytes + 7), (std::vector<int>{0, 0, 63}));
  EXPECT_EQ(std::vector<int>(seen.bytes + 7, seen.bytes + 10), (std::vector<int>{63, 63, 63}));
  EXPECT_EQ(seen.bytes[10], ' ');
  EXPECT_EQ(seen.bytes[11], 0x07);
  EXPECT_EQ(seen.bytes[12], 21);
}

TEST(Bios, KeyboardStatusDoesNotRemoveTheKey) {
  RecordingHost host;
  host.tick = [](pc::Time t) {
    if (t >= pc::ms_to_time(5) && t < pc::ms_to_time(6)) pc::push_key(0x1C, 0x0D);
  };
  test::run(
      [] {
        seen.bytes[0] = pc::bios_key_waiting();
        pc::busy_wait_us(10'000);
        seen.bytes[1] = pc::bios_key_waiting();
        seen.bytes[2] = pc::bios_key_waiting();
      },
      host);
  EXPECT_EQ(seen.bytes[0], 0);
  EXPECT_EQ(seen.bytes[1], 1);
  EXPECT_EQ(seen.bytes[2], 1);
  const std::uint8_t* bda = pc::memory() + 0x400;
  // The words at 1Ah and 1Ch are the buffer's head and tail; equal would mean empty. The key
  // itself is stored with its character first and its scan code second.
  EXPECT_NE(bda[0x1A], bda[0x1C]);  // still in the buffer after the program ended
  EXPECT_EQ(bda[0x1E], 0x0D);
  EXPECT_EQ(bda[0x1F], 0x1C);
}

std::vector<int> exit_order;
pc::FarPtr saved_exit;
void first_exit() { exit_order.push_back(1); }
// Installed last, so it runs first; putting the saved procedure back is what lets first_exit run
// after it.
void second_exit() {
  exit_order.push_back(2);
  pc::set_exit_proc(saved_exit);  // gives the chain back to the procedure it found
}

TEST(Runtime, HeapExhaustionStopsWith203AndTheExitChainRuns) {
  exit_order.clear();
  pc::Config small;
  small.heap_bytes = 100000;
  const int code = test::run(
      [] {
        pc::set_exit_proc(pc::far_proc(first_exit));
        saved_exit = pc::exit_proc();
        pc::set_exit_proc(pc::far_proc(second_exit));
        // The first block leaves 36000 of the 100000 bytes, so the second request cannot be met.
        pc::heap_alloc(64000);
        pc::heap_alloc(64000);
        exit_order.push_back(99);  // never reached
      },
      small);
  EXPECT_EQ(code, 203);
  EXPECT_EQ(exit_order, (std::vector<int>{2, 1}));
}

TEST(Runtime, HeapBlocksAreReusedAfterFree) {
  test::run([] {
    const pc::Addr a = pc::heap_alloc(64000);
    const pc::Addr b = pc::heap_alloc(1000);
    pc::heap_free(a, 64000);
    // The 60000 bytes must come from the start of the freed 64000. The 4000 left over and the
    // later freed b count as free again in the total below.
    seen.bytes[0] = pc::heap_alloc(60000) == a;
    pc::heap_free(b, 1000);
    seen.count = pc::heap_free_bytes();
  });
  EXPECT_EQ(seen.bytes[0], 1);
  EXPECT_EQ(seen.count, 512000u - 60000u);
}

TEST(Runtime, FreeingABlockTwiceIsARunTimeError) {
  const int code = test::run([] {
    const pc::Addr a = pc::heap_alloc(100);
    pc::heap_free(a, 100);
    pc::heap_free(a, 100);
  });
  EXPECT_EQ(code, 204);
}

TEST(Runtime, HaltCodePassesThroughAndARequestedHaltEndsAtOnce) {
  EXPECT_EQ(test::run([] { pc::halt(7); }), 7);
  RecordingHost host;
  host.tick = [](pc::Time t) {
    if (t >= pc::ms_to_time(100)) pc::request_halt(130);
  };
  EXPECT_EQ(test::run(
                [] {
                  // The loop does nothing but read a port, so the requested halt has to take hold
                  // there.
                  for (;;) pc::in8(0x3DA);
                },
                host),
            130);
  EXPECT_LT(pc::time_to_seconds(pc::now()), 0.11);
}

TEST(Clock, VideoWritesCostBusTimeAndRamWritesNone) {
  test::run([] {
    const pc::Time t0 = pc::now();
    pc::fill(0x20000, 1, 64000);
    const pc::Time t1 = pc::now();
    pc::fill(pc::kVgaPage, 1, 64000);
    seen.time = pc::now() - t1;
    seen.count = t1 - t0;
  });
  EXPECT_EQ(seen.count, 0u);
  // About 0.21 microseconds for each of the 64000 bytes.
  EXPECT_NEAR(pc::time_to_seconds(seen.time), 0.0134, 0.0005);
}

}  // namespace

namespace {

int chain_steps;
// Spends 50 ms of emulated time, so that the host's ticks go on asking for a halt while the chain
// is running.
void slow_exit_proc() {
  for (int i = 0; i < 50; ++i) {
    pc::busy_wait_us(1000);
    ++chain_steps;
  }
}

TEST(Runtime, AHaltRequestedWhileTheExitChainRunsDoesNotCutItShort) {
  chain_steps = 0;
  test::RecordingHost host;
  host.tick = [](pc::Time t) {
    if (t >= pc::ms_to_time(10)) pc::request_halt(130);  // asked on every tick from 10 ms on
  };
  const int code = test::run(
      [] {
        pc::set_exit_proc(pc::far_proc(slow_exit_proc));
        for (;;) pc::busy_wait_us(100);
      },
      host);
  EXPECT_EQ(code, 130);
  // Exactly 50 steps: the procedure was neither cut off by the repeated requests nor started a
  // second time.
  EXPECT_EQ(chain_steps, 50);
}

}  // namespace
